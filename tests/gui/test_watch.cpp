// Watch from the window against the stand-in site.
#include <functional>

#include "core/flows/sv_watch.hpp"
#include "site_window.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;
namespace fs = std::filesystem;

namespace {

// The tick timers waiting for their interval (30 s at the least).
int waiting_ticks(QObject* app) {
    int n = 0;
    for (QTimer* t : app->findChildren<QTimer*>()) n += t->isActive() && t->interval() >= 30000;
    return n;
}

}  // namespace

struct WatchAtLogin : SiteWindowTest {
    void seed(kx::Config& cfg) override { cfg["start_watch_on_launch"] = true; }
};

// The setting's own promise: a login starts the watch, once.
TEST_F(WatchAtLogin, LoginStartsTheWatchWithOneChain) {
    open();
    login();
    ASSERT_TRUE(wait_for([this] { return app_->form().watch_status.get() == "Watch ON"; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(waiting_ticks(app_.get()), 1);
    EXPECT_TRUE(app_->form().watch_last.get().rfind("Last sync: ", 0) == 0);
}

TEST_F(SiteWindowTest, WatchRunsAtOnceAndAStopAndStartLeaveOneChain) {
    open();
    login();
    type("entry_interval", "45");
    click("btn_watch");
    // The first cycle starts at once.
    EXPECT_TRUE(app_->busy());
    EXPECT_EQ(app_->form().watch_status.get(), "Watch ON");
    drain();
    // The log pane reads a no-break space back as a plain one.
    EXPECT_NE(log_text().indexOf("Watch started (every 45 s)"), -1);

    // Stop and start again while that cycle still runs.
    click("btn_watch");
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    click("btn_watch");
    EXPECT_EQ(app_->form().watch_status.get(), "Watch ON");
    ASSERT_TRUE(idle());
    drain();
    // The old cycle's end scheduled nothing; the new run's busy first tick
    // waits one interval: exactly one chain.
    EXPECT_EQ(waiting_ticks(app_.get()), 1);
    EXPECT_TRUE(app_->form().watch_last.get().rfind("Last sync: ", 0) == 0);

    click("btn_watch");
    drain();
    EXPECT_EQ(waiting_ticks(app_.get()), 0);
    EXPECT_TRUE(log_text().endsWith("Watch stopped\n"));
}

// Forty days are more milliseconds than one timer counts: the wait is
// chained, never a wrapped interval that ticks at once or not at all.
TEST_F(SiteWindowTest, AWatchIntervalOfWeeksWaitsItsWholeLength) {
    open();
    login();
    const long long seconds = 40LL * 86400;
    type("entry_interval", std::to_string(seconds));
    click("btn_watch");
    ASSERT_TRUE(idle());
    drain();
    EXPECT_EQ(waiting_ticks(app_.get()), 1);
    const std::string state = app_->state_report();
    const size_t at = state.find("next_tick_ms=");
    ASSERT_NE(at, std::string::npos) << state;
    const long long left = std::stoll(state.substr(at + 13));
    EXPECT_GT(left, (seconds - 60) * 1000) << state;
    // A coarse timer may end up to 5% of its day late.
    EXPECT_LE(left, seconds * 1000 + 86'400'000 / 20) << state;
}

TEST_F(SiteWindowTest, BetweenTicksOnlyTheTickWaitsAndAGameSaveStillSyncsAtOnce) {
    const fs::path sv = wow_ / "WTF" / "Account" / "ACC" / "SavedVariables" / "KorvaneGuildTool.lua";
    fs::create_directories(sv.parent_path());
    std::ofstream(sv) << "KorvaneGuildToolDB = {\n}\n";
    open();
    login();
    click("btn_watch");
    ASSERT_TRUE(idle());
    drain();
    // A window idle in the tray: no timer but the next tick's, so nothing
    // wakes it before then.
    auto sooner_than_a_tick = [this] {
        int n = 0;
        for (QTimer* t : app_->findChildren<QTimer*>()) n += t->isActive() && t->interval() < 30000;
        return n;
    };
    EXPECT_EQ(sooner_than_a_tick(), 0);
    EXPECT_EQ(waiting_ticks(app_.get()), 1);

    // The game saves, once in place and once by replacing the file: each
    // is synced long before the interval is up, and then the window rests
    // again.
    const fs::path replacement = sv.string() + ".new";
    const std::function<void()> saves[] = {
        [&] { std::ofstream(sv, std::ios::app) << "-- saved in place\n"; },
        [&] {
            std::ofstream(replacement) << "KorvaneGuildToolDB = {\n\t[\"lastScan\"] = 2,\n}\n";
            fs::rename(replacement, sv);
        },
    };
    for (const auto& save : saves) {
        const qsizetype before = log_text().count("SavedVariables changed");
        // Two early ticks are at least 15 s apart.
        if (before > 0) QTest::qWait(static_cast<int>(kx::SavedVariablesWatch::MIN_GAP_SEC * 1000) + 500);
        save();
        ASSERT_TRUE(
            wait_for([&] { return log_text().count("SavedVariables changed") == before + 1; }, 20000));
        ASSERT_TRUE(idle());
        drain();
        EXPECT_EQ(sooner_than_a_tick(), 0);
        EXPECT_EQ(waiting_ticks(app_.get()), 1);
    }
}

TEST_F(SiteWindowTest, AnExpiredSessionDuringWatchEndsItOnSettings) {
    open();
    login();
    // The site forgets the session: the token the window holds is refused.
    app_->form().settings.set(&kx::Settings::api_token, "revoked-token");
    click("btn_watch");
    ASSERT_TRUE(wait_for([this] { return app_->current_page() == "settings"; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(app_->form().status_detail.get(), "Session expired \u2014 log in again");
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    EXPECT_EQ(waiting_ticks(app_.get()), 0);
    EXPECT_EQ(log_text().indexOf("Watch stopped"), -1);
    // The log says it in words, not by the core's code.
    EXPECT_NE(log_text().indexOf("Session expired \u2014 log in again"), -1);
    EXPECT_EQ(log_text().indexOf("SESSION_EXPIRED"), -1);
    EXPECT_EQ(saved()["api_token"], "");
}

TEST_F(SiteWindowTest, WatchRefusesAnInvalidConfigurationAndStaysOff) {
    open();
    click("btn_watch");  // no session, no legacy token
    ASSERT_EQ(desktop_->count(BoxKind::Error), 1);
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    EXPECT_FALSE(app_->busy());
}

TEST_F(SiteWindowTest, LanguageChangeKeepsLanesGuildAndWatch) {
    open();
    login();
    click("btn_pull");
    ASSERT_TRUE(idle());
    const auto lanes = app_->step_state();
    const std::string guild = saved()["guild_id"].dump();
    click("btn_watch");
    ASSERT_TRUE(idle());

    const int italian = find<QComboBox>("lang_combo")->findText("Italiano");
    choose("lang_combo", italian);
    EXPECT_EQ(kx::i18n::current_language(), "it");
    EXPECT_EQ(app_->step_state(), lanes);
    EXPECT_EQ(saved()["guild_id"].dump(), guild);
    EXPECT_EQ(saved()["ui_language"], "it");
    EXPECT_EQ(app_->form().watch_status.get(), kx::i18n::t("watch_on"));
    EXPECT_EQ(waiting_ticks(app_.get()), 1);
    // Guild labels carry the new role words.
    EXPECT_NE(find<QComboBox>("guild_combo")
                  ->currentText()
                  .indexOf(QString::fromStdString(kx::i18n::t("role_officer"))),
              -1);
    EXPECT_TRUE(find<QPushButton>("btn_push")->isVisibleTo(app_.get()));
}
