// The controllers over a context of their own, without the window: the
// hooks record what they are asked, while the job runner, the form and the
// configuration file are the real ones.
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/net/testing.hpp"
#include "gui/account_controller.hpp"
#include "gui/addon_controller.hpp"
#include "gui/form_config.hpp"
#include "gui/gate_controller.hpp"
#include "gui/sync_controller.hpp"
#include "site_window.hpp"

using kxtest::drain;
using kxtest::wait_for;
namespace fs = std::filesystem;
namespace gui = kx::gui;

namespace {

struct Notice {
    std::string kind, text, page;
    bool operator==(const Notice&) const = default;
};

class ControllerTest : public ::testing::Test {
protected:
    static constexpr const char* DEMO_TOKEN = "demo-session-token-7Qm2xV9c";

    void SetUp() override {
        kx::i18n::set_language("en");
        fs::create_directories(wow_ / "Interface" / "AddOns");
        ctx_.hooks = gui::WindowHooks{
            .may_act =
                [this] {
                    ++gate_asked_;
                    return !held_;
                },
            .held_at_gate = [this] { return held_; },
            .notify =
                [this](const std::string& kind, const std::string& text, const std::string& page) {
                    notices_.push_back({kind, text, page});
                },
            .session_expired = [this] { ++expired_; },
        };
        ctx_.route_runner();
        QObject::connect(&runner_, &gui::JobRunner::log_line, &window_,
                         [this](const QString& line) { log_.push_back(line.toStdString()); });
    }
    void TearDown() override {
        // The controllers go with the fixture, after their work and its follow-ups.
        runner_.wait();
        drain();
        kx::net_testing::reset();
    }

    // A member of the stand-in site's first guild, signed in with the demo
    // session's key and `token`, written to config.json and loaded into the
    // form as the window does at start.
    kx::Settings signed_in(const std::string& base_url, const std::string& token = DEMO_TOKEN) {
        kx::Settings s;
        s.base_url = base_url;
        s.wow_path = kx::path_text(wow_);
        s.ui_language = "en";
        s.email = "demo@korvane.test";
        s.api_token = token;
        s.payload_key = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
        s.guild_id = 7;
        kx::save_settings(s, cfg_path_);
        vars_.settings.load(s);
        return s;
    }
    bool logged(const std::string& text) const {
        for (const auto& line : log_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The log, for a failure's message.
    std::string log_text() const {
        std::string all;
        for (const auto& line : log_) all += line + "\n";
        return all;
    }
    // Waits for every job and the jobs their follow-ups start (an addon
    // change checks the addons again).
    void settle() {
        for (int i = 0; i < 3; ++i) {
            runner_.wait();
            drain();
        }
    }

    QApplication& app_ = kxtest::qt_app();
    kx::testing::TempDir tmp_;
    fs::path cfg_path_ = tmp_.path() / "config.json";
    fs::path wow_ = tmp_.path() / "_retail_";
    QWidget window_;
    gui::Kit kit_{&window_};
    gui::FormVars vars_;
    gui::JobRunner runner_;
    kxtest::ScriptedDesktop desktop_;
    gui::Chrome chrome_;
    gui::WindowContext ctx_{window_, kit_, vars_, runner_, desktop_, chrome_, cfg_path_, tmp_.path()};
    gui::FormConfig form_{ctx_};
    gui::GateController gate_{ctx_, form_};
    gui::AccountController account_{ctx_, form_, std::make_shared<kxtest::FakeGameSearch>(),
                                    std::make_shared<kxtest::FakeAutostart>()};
    gui::AddonController addons_{ctx_, form_};
    gui::SyncController sync_{ctx_, form_};

    bool held_ = false;
    int gate_asked_ = 0;
    int expired_ = 0;
    std::vector<Notice> notices_;
    std::vector<std::string> log_;
};

TEST_F(ControllerTest, RunnerRaisesAnExpiredSessionOnceBeforeTheFollowUp) {
    struct Case {
        const char* what;
        std::function<kx::Result()> work;
        std::vector<std::string> want;  // what happened, in order
    } cases[] = {
        {"returned", [] { return kx::Result::session_expired; }, {"expired", "done"}},
        {"thrown",
         []() -> kx::Result { throw kx::CompanionError("SESSION_EXPIRED", kx::Result::session_expired); },
         {"expired", "done"}},
        {"other error", []() -> kx::Result { throw kx::CompanionError("refused"); }, {"on_error", "done"}},
        {"failed", [] { return kx::Result::failed; }, {"done"}},
        {"busy elsewhere",
         []() -> kx::Result { throw kx::CompanionError("locked", kx::ErrorKind::sync_busy); },
         {"done"}},
    };
    std::vector<std::string> seen;
    ctx_.hooks.session_expired = [&seen] { seen.push_back("expired"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        runner_.run({.work = c.work,
                     .done = [&seen](std::optional<kx::Result>) { seen.push_back("done"); },
                     .on_error = [&seen](const std::string&, kx::Result) { seen.push_back("on_error"); }});
        settle();
        EXPECT_EQ(seen, c.want);
        EXPECT_FALSE(runner_.busy());
        // The core's code never reaches the log.
        EXPECT_FALSE(logged("SESSION_EXPIRED"));
    }
}

TEST_F(ControllerTest, NoJobStartsWhileTheGateHoldsTheClient) {
    // A site nobody answers, tried again without waiting: a job that does
    // start fails fast.
    kx::net_testing::map_host("closed.test", 1);
    kx::net_testing::set_sleep_hook([](double) {});
    signed_in("http://closed.test:1");
    vars_.password.set("demo-password");
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"sync now", [this] { sync_.run("now"); }},      {"pull", [this] { sync_.run("pull"); }},
        {"login", [this] { account_.login(); }},         {"battle.net", [this] { account_.bnet_sync(); }},
        {"install", [this] { addons_.install("all"); }}, {"update", [this] { addons_.update_outdated(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held_ = true;
        gate_asked_ = 0;
        log_.clear();
        c.act();
        EXPECT_EQ(gate_asked_, 1);
        EXPECT_FALSE(runner_.busy());
        drain();
        EXPECT_TRUE(log_.empty());
        // Let go, the same action starts its job at once.
        held_ = false;
        c.act();
        EXPECT_TRUE(runner_.busy());
        settle();
    }
    held_ = true;
    sync_.start_watch();
    EXPECT_FALSE(sync_.watch_on());
    held_ = false;
    sync_.start_watch();
    EXPECT_TRUE(sync_.watch_on());
    sync_.stop_watch(true);
}

TEST_F(ControllerTest, AnExpiredSessionDuringWatchRaisesTheHookOnceAndEndsTheChain) {
    kx::testing::DevsiteProcess site;
    // The site forgets the session: the token is refused.
    signed_in(site.base_url(), "revoked-token");
    sync_.start_watch();
    ASSERT_TRUE(sync_.watch_on());
    ASSERT_TRUE(wait_for([this] { return expired_ > 0 && !runner_.busy(); })) << log_text();
    settle();
    EXPECT_EQ(expired_, 1);
    // The hook here ends nothing, yet the tick schedules no next one.
    EXPECT_EQ(sync_.next_tick_ms(), -1);
    EXPECT_FALSE(logged("SESSION_EXPIRED"));
    EXPECT_TRUE(notices_.empty());
    sync_.stop_watch(true);
}

TEST_F(ControllerTest, AnExpiredProfileAtStartGoesToTheHookAlone) {
    kx::testing::DevsiteProcess site({.switches = {"me401=1"}});
    signed_in(site.base_url());
    account_.load_into_form();
    ASSERT_TRUE(wait_for([this] { return expired_ > 0; })) << log_text();
    settle();
    EXPECT_EQ(expired_, 1);
    EXPECT_FALSE(logged("SESSION_EXPIRED"));
    EXPECT_FALSE(logged(kx::i18n::t("session_expired")));
    EXPECT_TRUE(desktop_.boxes.empty());
    // Ending the session is the handler's, not the refresh's.
    EXPECT_EQ(kx::load_settings(cfg_path_).api_token, DEMO_TOKEN);
}

TEST_F(ControllerTest, TheSessionHandlerClearsShowsSettingsAndTellsOnce) {
    signed_in("http://closed.test:1");
    int endings = 0;
    QObject::connect(&account_, &gui::AccountController::session_ending, [&endings] { ++endings; });
    account_.end_expired_session();
    drain();
    EXPECT_EQ(endings, 1);
    const kx::Settings saved = kx::load_settings(cfg_path_);
    EXPECT_EQ(saved.api_token, "");
    EXPECT_EQ(saved.guild_id, 0);
    EXPECT_EQ(saved.email, "demo@korvane.test");
    EXPECT_EQ(vars_.settings.get().api_token, "");
    EXPECT_EQ(chrome_.current_page, "settings");
    EXPECT_EQ(vars_.status_detail.get(), kx::i18n::t("session_expired"));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), kx::i18n::t("session_expired")), 1);
    EXPECT_EQ(notices_, (std::vector<Notice>{{"session", kx::i18n::t("notify_session"), "settings"}}));
}

TEST_F(ControllerTest, EnteringTheGateNotifiesThroughTheContextAndHoldsActions) {
    int entered = 0;
    QObject::connect(&gate_, &gui::GateController::entering, [&entered] { ++entered; });
    EXPECT_FALSE(gate_.client_outdated());
    gate_.enter_update_gate({{"version", "99.0.0"}});
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(gate_.blocked());
    EXPECT_EQ(notices_,
              (std::vector<Notice>{{"update", kx::i18n::t("notify_update", {{"remote", "99.0.0"}}), ""}}));
    // Held, each try shows the gate again: no start, no busy state.
    EXPECT_TRUE(gate_.client_outdated());
    EXPECT_EQ(entered, 2);
    EXPECT_FALSE(runner_.busy());
}

}  // namespace
