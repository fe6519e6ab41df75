// Watch from the window against the stand-in site.
#include "site_window.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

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
