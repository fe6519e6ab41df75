// The tray icon, hiding and showing the window, and the one way out.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_apply_window_icon() {}

void CompanionApp::_setup_tray() {}

void CompanionApp::_refresh_tray_menu() {}

void CompanionApp::_show_from_tray() {
    showNormal();
    showMaximized();
    raise();
    activateWindow();
}

void CompanionApp::_hide_to_tray() {
    hide();
    _append_log(i18n::t("minimized_hint"));
    _set_status(i18n::t("minimized_hint"));
}

void CompanionApp::_on_close() {
    // Without a tray icon nothing could bring a hidden window back.
    if (!_tray) {
        _quit_app();
        return;
    }
    _hide_to_tray();
}

void CompanionApp::_stop_tray() {}

void CompanionApp::_quit_app() {
    kit_->_tip_hide();
    _stop_watch();
    _stop_tray();
    hide();
    // Workers are not waited for: the process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace kx::gui
