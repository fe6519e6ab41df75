// The account, the session view and what the Settings page's controls do.
#include <QLabel>

#include "gui/sidebar.hpp"
#include <system_error>

#include "core/config/config.hpp"
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

Config CompanionApp::_form_cfg() { return Config::object(); }

void CompanionApp::_peek_language() {
    std::string preference = "auto";
    std::error_code ec;
    if (std::filesystem::exists(_cfg_path, ec)) {
        try {
            Config cfg = load_config(_cfg_path, false);
            std::string saved = text_of(field(cfg, "ui_language"));
            if (!saved.empty()) preference = saved;
        } catch (...) {
            // An unreadable file keeps the system's language.
        }
    }
    vars.ui_language.set(preference);
    i18n::set_language(preference);
}

void CompanionApp::_on_language_selected() {}

std::string CompanionApp::_guild_label(const Config& g) {
    (void)g;
    return "";
}

bool CompanionApp::_is_officer() { return false; }

void CompanionApp::_refresh_role_actions() {}

void CompanionApp::_set_connected_ui(bool connected, const std::string& detail) {
    vars.status_dot.set("\u25CF");
    vars.status_title.set(t(connected ? "status_connected" : "status_disconnected"));
    const char* colour = connected ? C_OK : C_ERR;
    if (sidebar_) {
        Kit::_paint_fg(sidebar_->status_dot(), colour);
        Kit::_paint_fg(sidebar_->status_title(), colour);
    }
    vars.status_detail.set(detail);
    _refresh_role_actions();
}

void CompanionApp::_set_watch_ui(bool running) {
    vars.watch_status.set(t(running ? "watch_on" : "watch_off"));
    if (!sidebar_) return;
    Kit::_paint_fg(sidebar_->watch_title(), running ? C_OK : C_MUTED);
    kit_->_set_btn_icon(sidebar_->watch_button(), running ? "stop" : "play");
    kit_->_set_tip(sidebar_->watch_button(), running ? "tip_watch_stop" : "tip_watch_start");
}

void CompanionApp::_restore_session_ui(const Config& cfg) { (void)cfg; }

void CompanionApp::_load_into_form() {}

void CompanionApp::_refresh_me_async() {}

void CompanionApp::_login() {}

void CompanionApp::_bnet_sync() {}

void CompanionApp::_logout() {}

void CompanionApp::_on_guild_selected() {}

void CompanionApp::_browse_wow() {}

void CompanionApp::_save() {}

}  // namespace kx::gui
