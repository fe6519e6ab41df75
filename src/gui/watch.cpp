// Watch: a timer on the window thread runs one sync cycle per interval.
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_toggle_watch() {}

void CompanionApp::_start_watch() {}

void CompanionApp::_restart_watch() {
    if (_watch_job) _stop_watch(true);
    _start_watch();
}

void CompanionApp::_stop_watch(bool quiet) { (void)quiet; }

void CompanionApp::_watch_session_expired() {}

}  // namespace kx::gui
