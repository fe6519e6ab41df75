// The Sync page: its four actions and the step lanes.
#include <QTimer>
#include <chrono>
#include <ctime>

#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_build_tab_sync(QFrame* parent) {
    // The page frame stays empty until the page is laid out here.
    (void)parent;
}

void CompanionApp::_on_sync_step(const std::string& lane, const std::string& key,
                                 const std::string& status, const std::string& detail) {
    post([this, lane, key, status, detail] { _apply_step(lane, key, status, detail); });
}

void CompanionApp::_apply_step(const std::string& lane, const std::string& key,
                               const std::string& status, const std::string& detail) {
    (void)lane, (void)key, (void)status, (void)detail;
}

void CompanionApp::_reset_steps() {}

void CompanionApp::_ensure_pulse() {}

void CompanionApp::_tick_pulse() {}

void CompanionApp::_draw_steps() {}

void CompanionApp::_mark_last_pull() {
    // The clock is read on the calling thread; only the text is posted.
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    post([this, stamp = std::string(buf)] {
        vars.watch_last.set(i18n::t("watch_last", {{"time", stamp}}));
    });
}

void CompanionApp::_force_push() {}

void CompanionApp::_run(const std::string& action) { (void)action; }

}  // namespace kx::gui
