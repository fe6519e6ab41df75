// The update gate: an outdated client is held here until it is updated.
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_build_update_gate(QWidget* stack) {
    // Belongs to the stack but stays out of its cell until the gate is entered;
    // entering adds it to cell (0, 0) of the stack's grid, shows and raises it.
    _update_gate = _frame(stack, "#141414");
    _update_gate->setObjectName("update_gate");
    _update_gate->hide();
}

void CompanionApp::_boot_updates() {}

void CompanionApp::_enter_update_gate(const Config& info, bool auto_start) {
    (void)info, (void)auto_start;
}

bool CompanionApp::_client_outdated() { return _client_blocked; }

void CompanionApp::_apply_client_update_clicked() {}

void CompanionApp::_restart_after_client_update(const std::string& remote) { (void)remote; }

}  // namespace kx::gui
