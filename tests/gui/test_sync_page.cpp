// The Sync page's actions against the stand-in site, and the step lanes.
#include <QDir>
#include <QImage>
#include <thread>
#include <tuple>

#include "core/roster/pull.hpp"
#include "site_window.hpp"

using kx::Lane;
using kx::StepState;
using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

TEST_F(SiteWindowTest, SyncNowAsOfficerFillsBothLanesAndWritesTheDataFile) {
    open();
    login();
    click("btn_now");
    // busy() is checked before any drain, so the click itself must start the run; idle() then
    // waits for it to end.
    EXPECT_TRUE(app_->busy());
    ASSERT_TRUE(idle());
    // Every step that either lane reported has to finish ok or skip; an err, or a step still
    // running, fails with lane/key and state in the message.
    for (Lane lane : {Lane::push, Lane::pull}) {
        for (const auto& [key, status] : app_->step_state().at(lane)) {
            EXPECT_TRUE(status == StepState::ok || status == StepState::skip)
                << kx::lane_name(lane) << "/" << key << " " << kx::step_state_name(status);
        }
    }
    EXPECT_EQ(step(Lane::pull, "roster"), "ok");
    // The data file's path is taken from the settings reloaded from config.json, not from the
    // window's form.
    const auto data = kx::addon_data_path(kx::load_settings(cfg_path_));
    EXPECT_TRUE(std::filesystem::exists(data)) << data;
    EXPECT_NE(log_text().indexOf("\u2014\u2014 SYNC NOW \u2014\u2014"), -1);
    EXPECT_EQ(find<QLabel>("kx_status")->text(), "Sync: done");
    // rfind(prefix, 0) == 0 is a starts-with test; the time written after the prefix differs from
    // run to run.
    EXPECT_TRUE(app_->form().watch_last.get().rfind("Last sync: ", 0) == 0);
    // The caption is the last report, in the lane · step: status form.
    const std::string caption = app_->form().step_caption.get();
    // The caption holds only the latest report, and the pull lane reports last here.
    EXPECT_TRUE(caption.rfind("PULL \u00b7 ", 0) == 0) << caption;
}

TEST_F(SiteWindowTest, PullSkipsThePushLaneAndPushAsMemberOnlySaves) {
    open();
    login();
    click("btn_pull");
    ASSERT_TRUE(idle());
    // A Pull on its own marks each push step skip rather than leaving it idle.
    for (const auto& [key, status] : app_->step_state().at(Lane::push))
        EXPECT_EQ(status, StepState::skip) << key;
    EXPECT_EQ(step(Lane::pull, "roster"), "ok");
    EXPECT_EQ(find<QLabel>("kx_status")->text(), "Pull: done");

    // Member: Push is hidden; asked for anyway it only saves the form.
    const int member = find<QComboBox>("guild_combo")->findText("Beta", Qt::MatchStartsWith);
    choose("guild_combo", member);
    type("entry_account", "DEMOACCOUNT");
    const QString before = log_text();
    // The signal is emitted directly because the member layout hides the Push button; the
    // unchanged log shows nothing ran, while the typed account still reaches the saved file.
    emit find<kx::gui::SyncPage>("page_sync")->action_requested("push");
    drain();
    EXPECT_FALSE(app_->busy());
    EXPECT_EQ(log_text(), before);
    EXPECT_EQ(saved()["account"], "DEMOACCOUNT");
}

// The stand-in site publishes news and class meta data; the user has
// removed both addons (the login installed them), so Pull writes neither.
TEST_F(SiteWindowTest, PullWritesNoDataIntoAddonsThatAreNotInstalled) {
    open();
    login();
    const auto addons = wow_ / "Interface" / "AddOns";
    // The folders are removed after login, since the login puts them in place.
    for (const char* folder : {"KorvaneNews", "KorvaneClassTool", "KorvaneClassTool_Data"})
        std::filesystem::remove_all(addons / folder);
    click("btn_pull");
    ASSERT_TRUE(idle());
    EXPECT_EQ(step(Lane::pull, "roster"), "ok");
    EXPECT_EQ(step(Lane::pull, "news"), "skip");
    EXPECT_EQ(step(Lane::pull, "meta"), "skip");
    // The guild addon stays, so the roster step still lands while news and meta are skipped.
    EXPECT_TRUE(std::filesystem::exists(addons / "KorvaneGuildTool"));
    for (const char* folder : {"KorvaneNews", "KorvaneClassTool", "KorvaneClassTool_Data"})
        EXPECT_FALSE(std::filesystem::exists(addons / folder)) << folder;
}

TEST_F(SiteWindowTest, ForcePushAsksFirstAndNoRunsNothing) {
    open();
    login();
    desktop_->answers = {false};
    click("btn_force_push");
    drain();
    ASSERT_EQ(desktop_->count(BoxKind::AskYesNoWarning), 1);
    EXPECT_NE(desktop_->boxes[0].second.find("Continue?"), std::string::npos);
    EXPECT_FALSE(app_->busy());
    EXPECT_EQ(log_text().indexOf("FORCE PUSH"), -1);

    desktop_->answers = {true};
    click("btn_force_push");
    drain();
    // The run's header is logged as soon as the queued events are drained, before the run has
    // ended.
    EXPECT_NE(log_text().indexOf("\u2014\u2014 FORCE PUSH \u2014\u2014"), -1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(step(Lane::pull, "meta"), "skip");
    EXPECT_EQ(step(Lane::pull, "news"), "skip");
}

namespace {

// The lane animation is recognised by its 90 ms interval; a stopped timer with that interval does
// not count.
int pulse_timers(QObject* app) {
    int n = 0;
    for (QTimer* t : app->findChildren<QTimer*>()) n += t->isActive() && t->interval() == 90;
    return n;
}

}  // namespace

TEST_F(SiteWindowTest, LanesFollowStepReportsAndPulseOnlyWhileRunning) {
    open();
    login();
    struct Case {
        Lane lane;
        const char* key;
        StepState status;
        const char *detail, *caption;
    } cases[] = {
        {Lane::push, "events", StepState::ok, "", "PUSH \u00b7 Events: done"},
        {Lane::pull, "roster", StepState::skip, "304", "PULL \u00b7 Roster: skipped \u2014 304"},
        {Lane::pull, "nowhere", StepState::ok, "", "PULL \u00b7 step_nowhere: done"},
        {Lane::pull, "news", StepState::err, "x", "PULL \u00b7 News: error \u2014 x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Reported from a worker, as the core does.
        std::thread([&] { app_->on_sync_step(c.lane, c.key, c.status, c.detail); }).join();
        drain();
        EXPECT_EQ(app_->form().step_caption.get(), c.caption);
    }
    EXPECT_EQ(step(Lane::push, "events"), "ok");
    EXPECT_EQ(step(Lane::pull, "roster"), "skip");
    EXPECT_EQ(step(Lane::pull, "news"), "err");
    // An unknown key still yields a caption, labelled step_nowhere, but step() returns an empty
    // state for it.
    EXPECT_EQ(step(Lane::pull, "nowhere"), "");  // a key the lane does not draw stores nothing

    // A running step animates; the animation stops with the last running step.
    EXPECT_EQ(pulse_timers(app_.get()), 0);
    app_->on_sync_step(Lane::pull, "members", StepState::run, "");
    drain();
    EXPECT_EQ(pulse_timers(app_.get()), 1);
    EXPECT_NE(find("step_canvas")->accessibleDescription().indexOf("Members: running"), -1);
    // 200 ms is more than two 90 ms ticks, so the pulse keeps going until a report ends the step.
    QTest::qWait(200);
    EXPECT_EQ(pulse_timers(app_.get()), 1);
    app_->on_sync_step(Lane::pull, "members", StepState::ok, "");
    drain();
    // members was the only running step, so its ok report stops the single pulse timer.
    EXPECT_EQ(pulse_timers(app_.get()), 0);
}

TEST_F(SiteWindowTest, ShotsOfTheSyncPageMidRunAndTheFilledSettingsPage) {
    open();
    login();
    const QString out = kxtest::shots_dir();
    auto mid_run = [this] {
        // Each tuple is one step report; the push lane shows one step done and one running, the
        // pull lane two idle steps.
        for (auto [lane, key, status] : {std::tuple{Lane::push, "events", StepState::ok},
                                         {Lane::push, "roster", StepState::run},
                                         {Lane::pull, "roster", StepState::idle},
                                         {Lane::pull, "members", StepState::idle}}) {
            app_->on_sync_step(lane, key, status, "");
        }
        drain();
    };
    mid_run();
    // save() returns false if the PNG cannot be written into shots_dir.
    EXPECT_TRUE(app_->grab().save(out + "/sync_officer_mid_run.png"));
    // Switching to the member guild changes the lane layout before the next pull reports are
    // drawn.
    choose("guild_combo", find<QComboBox>("guild_combo")->findText("Beta", Qt::MatchStartsWith));
    app_->on_sync_step(Lane::pull, "roster", StepState::ok, "");
    app_->on_sync_step(Lane::pull, "members", StepState::run, "");
    drain();
    EXPECT_TRUE(app_->grab().save(out + "/sync_member_mid_run.png"));
    // The settings page is opened by its nav button, so the typed account shows in the screenshot.
    QTest::mouseClick(find<QPushButton>("nav_settings"), Qt::LeftButton);
    type("entry_account", "DEMOACCOUNT");
    drain();
    EXPECT_TRUE(app_->grab().save(out + "/settings_filled.png"));
}
