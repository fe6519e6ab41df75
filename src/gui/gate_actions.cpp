// The update gate: an outdated client is held here until it is updated.
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_boot_updates() {}

void CompanionApp::_enter_update_gate(const Config& info, bool auto_start) {
    (void)info, (void)auto_start;
}

bool CompanionApp::_client_outdated() { return _client_blocked; }

void CompanionApp::_apply_client_update_clicked() {}

void CompanionApp::_restart_after_client_update(const std::string& remote) { (void)remote; }

}  // namespace kx::gui
