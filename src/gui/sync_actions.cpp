// What the Sync page's actions do, and the step lanes' state.
#include <QTime>

#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

void CompanionApp::_on_sync_step(const std::string& lane, const std::string& key,
                                 const std::string& status, const std::string& detail) {
    post([this, lane, key, status, detail] { _apply_step(lane, key, status, detail); });
}

void CompanionApp::_apply_step(const std::string& lane, const std::string& key,
                               const std::string& status, const std::string& detail) {
    (void)lane, (void)key, (void)status, (void)detail;
}

void CompanionApp::_reset_steps() {}

void CompanionApp::_mark_last_pull() {
    // The clock is read on the calling thread; only the text is posted.
    const std::string stamp = QTime::currentTime().toString("HH:mm:ss").toStdString();
    post([this, stamp] {
        vars.watch_last.set(i18n::t("watch_last", {{"time", stamp}}));
    });
}

void CompanionApp::_force_push() {}

void CompanionApp::_run(const std::string& action) { (void)action; }

}  // namespace kx::gui
