// What the Addon page's rows and header buttons do.
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

std::string CompanionApp::_format_addon_meta(const Config& row) {
    (void)row;
    return "\u2026";
}

void CompanionApp::_paint_addon_rows() {}

void CompanionApp::_refresh_addon_status(bool auto_update) { (void)auto_update; }

void CompanionApp::_update_outdated() {}

void CompanionApp::_install(const std::string& target, bool reinstall) {
    (void)target, (void)reinstall;
}

void CompanionApp::_reinstall(const std::string& target) { _install(target, true); }

void CompanionApp::_remove_addon(const std::string& target) { (void)target; }

}  // namespace kx::gui
