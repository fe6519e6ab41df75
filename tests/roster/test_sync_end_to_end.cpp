// One tick with the real operations against the stand-in site program.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/flows/sync.hpp"
#include "roster/roster_fixture.hpp"
#include "support/devsite_process.hpp"

namespace kx {
namespace {

struct SyncDevsite : test::GameFolder {
    void SetUp() override {
        GameFolder::SetUp();
        _last_bnet_watch_at = 0;
        _last_meta_watch_at = 0;
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

TEST_F(SyncDevsite, OfficerTickWithNothingStagedPullsAndRefreshes) {
    testing::DevsiteProcess site;
    cfg["base_url"] = site.base_url();
    cfg["api_token"] = "demo-session-token-7Qm2xV9c";
    cfg["payload_key"] = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
    cfg["guild_id"] = 7;
    cfg["bnet_linked"] = true;
    cfg["battle_tag"] = "";
    test::Recorder rec;
    EXPECT_EQ(exit_code(cmd_sync(cfg, cfg_dir, rec.log(), rec.step())), 0) << rec.joined();

    EXPECT_EQ(rec.lines.at(0), "Battle.net sincronizzato: Demo#1234");
    EXPECT_EQ(cfg["battle_tag"], "Demo#1234");
    EXPECT_TRUE(has(rec.steps, "push/roster/skip/none")) << rec.joined();
    EXPECT_TRUE(has(rec.lines, "Watch: pull."));
    EXPECT_TRUE(fs::is_regular_file(data_path()));
    // News was written and its hash saved into config.json beside cfg_dir.
    EXPECT_TRUE(has(rec.steps, "pull/news/ok/"));
    Config saved = load_config(cfg_dir / "config.json");
    EXPECT_FALSE(saved["last_news_hash"].get<std::string>().empty());

    // Two minutes later only the pull runs.
    rec.lines.clear();
    rec.steps.clear();
    _last_bnet_watch_at = _last_bnet_watch_at.load() - 120;
    _last_meta_watch_at = _last_meta_watch_at.load() - 120;
    EXPECT_EQ(exit_code(cmd_sync(cfg, cfg_dir, rec.log(), rec.step())), 0);
    EXPECT_EQ(rec.lines.at(0), "Watch: pull.");
    EXPECT_TRUE(has(rec.steps, "pull/meta/skip/interval"));
    EXPECT_TRUE(has(rec.steps, "pull/news/skip/interval"));
}

}  // namespace
}  // namespace kx
