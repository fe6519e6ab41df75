// The account calls against the stand-in site program.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/flows/account.hpp"
#include "support/devsite_process.hpp"
#include "support/expect_error.hpp"
#include "support/temp_home.hpp"

namespace kx {
namespace {

using testing::error_of;

struct DevsiteAccount : ::testing::Test {
    std::vector<std::string> logs, opened;
    LogFn log = [this](const std::string& l) { logs.push_back(l); };
    BrowserOpener saved;
    void SetUp() override {
        saved = set_browser_opener([this](const std::string& u) {
            opened.push_back(u);
            return true;
        });
    }
    void TearDown() override { set_browser_opener(saved); }
    Settings login(const testing::DevsiteProcess& site) {
        Settings cfg;
        cfg.base_url = site.base_url();
        cfg.wow_path = "";
        cmd_login(cfg, "demo@korvane.test", "demo-password", log);
        return cfg;
    }
};

TEST_F(DevsiteAccount, LoginProfileAndBattleNet) {
    testing::DevsiteProcess site;
    Settings cfg = login(site);
    EXPECT_EQ(cfg.guild_id, 7);
    EXPECT_TRUE(cfg.is_officer);
    EXPECT_EQ(cfg.guilds.size(), 2u);
    EXPECT_EQ(logs.at(0),
              "Logged in as demo@korvane.test · Battle.net: Demo#1234 · guilds: 2 (session saved)");

    cfg.battle_tag = "";
    cmd_me(cfg, log);
    EXPECT_EQ(cfg.battle_tag, "Demo#1234");

    cfg.battle_tag = "";
    EXPECT_EQ(cmd_bnet_sync(cfg, log), Result::ok);
    EXPECT_EQ(cfg.battle_tag, "Demo#1234");
    EXPECT_TRUE(opened.empty());
}

TEST_F(DevsiteAccount, LoginFollowUpsWriteTheGameFilesButSaveNoConfiguration) {
    testing::DevsiteProcess site;
    testing::TempDir game;
    namespace fs = std::filesystem;
    const fs::path default_cfg = default_config_path();
    const bool existed = fs::exists(default_cfg);
    const auto stamp = existed ? fs::last_write_time(default_cfg) : fs::file_time_type{};

    // The class tool and the news addon are installed (newer than the
    // site's, so the login's addon update leaves them be): their data is
    // refreshed.
    const fs::path addons = game.path() / "Interface" / "AddOns";
    for (const char* folder : {"KorvaneClassTool", "KorvaneNews"}) {
        fs::create_directories(addons / folder);
        std::ofstream(addons / folder / (std::string(folder) + ".toc")) << "## Version: 99.0.0\n";
    }
    Settings cfg;
    cfg.base_url = site.base_url();
    cfg.wow_path = game.path().string();
    cmd_login(cfg, "demo@korvane.test", "demo-password", log);

    EXPECT_TRUE(fs::exists(addons / "KorvaneClassTool" / "Data" / "MarletData.lua"));
    EXPECT_TRUE(fs::exists(addons / "KorvaneNews" / "Data" / "NewsData.lua"));
    EXPECT_FALSE(cfg.last_meta_hash.empty());
    EXPECT_FALSE(cfg.last_news_hash.empty());
    // The caller saves the session to its own file; nothing lands in the default one.
    EXPECT_EQ(fs::exists(default_cfg), existed);
    if (existed) {
        EXPECT_EQ(fs::last_write_time(default_cfg), stamp);
    }
}

TEST_F(DevsiteAccount, UnlinkedBattleNetOpensTheSitesAddress) {
    testing::DevsiteProcess site({.switches = {"bnet_unlinked=1"}});
    Settings cfg = login(site);
    EXPECT_EQ(cmd_bnet_sync(cfg, log, true), Result::needs_user);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("http://", 0), 0u) << opened[0];
    EXPECT_EQ(cmd_bnet_sync(cfg, log, false), Result::needs_user);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DevsiteAccount, ExpiredSession) {
    testing::DevsiteProcess site({.switches = {"me401=1"}});
    Settings cfg = login(site);
    EXPECT_EQ(error_of([&] { cmd_me(cfg, log); }), "SESSION_EXPIRED");
    EXPECT_EQ(testing::error_outcome_of([&] { cmd_me(cfg, log); }), Result::session_expired);
    cfg.api_token = "someone-elses-token";
    EXPECT_EQ(error_of([&] { cmd_bnet_sync(cfg, log); }), "Session expired — log in to Korvane again.");
    EXPECT_EQ(testing::error_outcome_of([&] { cmd_bnet_sync(cfg, log); }), Result::session_expired);
}

}  // namespace
}  // namespace kx
