// One tick with the real operations against the stand-in site program.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/flows/sv_watch.hpp"
#include "core/flows/sync.hpp"
#include "core/net/request.hpp"
#include "roster/roster_fixture.hpp"
#include "support/devsite_process.hpp"

namespace kx {
namespace {

struct SyncDevsite : test::GameFolder {
    SyncTimes times;
    // An officer of the demo guild signed in to the stand-in site.
    void sign_in(const testing::DevsiteProcess& site) {
        cfg.base_url = site.base_url();
        cfg.api_token = "demo-session-token-7Qm2xV9c";
        cfg.payload_key = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
        cfg.guild_id = 7;
        cfg.bnet_linked = true;
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

TEST_F(SyncDevsite, OfficerTickWithNothingStagedPullsAndRefreshes) {
    testing::DevsiteProcess site;
    sign_in(site);
    cfg.battle_tag = "";
    test::write_text(wow / "Interface" / "AddOns" / "KorvaneNews" / "KorvaneNews.toc", "## Version: 1.0\n");
    test::Recorder rec;
    EXPECT_EQ(exit_code(watch_once(cfg, cfg_dir, {rec.log(), rec.step()}, times)), 0) << rec.joined();

    EXPECT_EQ(rec.lines.at(0), "Battle.net synced: Demo#1234");
    EXPECT_EQ(cfg.battle_tag, "Demo#1234");
    EXPECT_TRUE(has(rec.steps, "push/roster/skip/none")) << rec.joined();
    EXPECT_TRUE(has(rec.lines, "Pulling the site’s data."));
    EXPECT_TRUE(fs::is_regular_file(data_path()));
    // News was written and its hash saved into config.json beside cfg_dir.
    EXPECT_TRUE(has(rec.steps, "pull/news/ok/"));
    const Settings saved = load_settings(cfg_dir / "config.json");
    EXPECT_FALSE(saved.last_news_hash.empty());

    // Two minutes later only the pull runs.
    rec.lines.clear();
    rec.steps.clear();
    times.bnet_at -= 120;
    for (double& began : times.refresh.began) began -= 120;
    EXPECT_EQ(exit_code(watch_once(cfg, cfg_dir, {rec.log(), rec.step()}, times)), 0);
    EXPECT_EQ(rec.lines.at(0), "Pulling the site’s data.");
    EXPECT_TRUE(has(rec.steps, "pull/meta/skip/interval"));
    EXPECT_TRUE(has(rec.steps, "pull/news/skip/interval"));
}

// The news data goes only into an installed news addon: a watch in a game
// without it leaves no KorvaneNews folder behind.
TEST_F(SyncDevsite, WithoutTheNewsAddonTheTickWritesNoNewsFolder) {
    testing::DevsiteProcess site;
    sign_in(site);
    test::Recorder rec;
    EXPECT_EQ(exit_code(cmd_sync(cfg, cfg_dir, {rec.log(), rec.step()})), 0) << rec.joined();
    EXPECT_TRUE(has(rec.steps, "pull/news/skip/addon")) << rec.joined();
    EXPECT_TRUE(fs::is_regular_file(data_path()));
    EXPECT_FALSE(fs::exists(wow / "Interface" / "AddOns" / "KorvaneNews"));
}

// Reach of a game save: from the file's last write to the site's
// acknowledgement, on a virtual clock (every pause of the watch advances it;
// the real work of a tick counts as no time), with the real operations
// against the stand-in site. The timer alone would take up to the interval.
TEST_F(SyncDevsite, AStagedSaveReachesTheSiteWithinSecondsNotAnInterval) {
    testing::DevsiteProcess site;
    sign_in(site);
    cfg.pull_interval_seconds = 120;
    const fs::path sv = put_sv("ACC", test::sv_file(""));
    const std::string staged =
        R"({"guild":"Alpha","realm":"Silvermoon","base_revision":42,"updated_by":"Aeryn",)"
        R"("players":[{"name":"Nyxara","primaryRole":"dps","notes":"saved at /reload"}],"deleted":[]})";

    // The game saves twice in pieces, 30 s into the watch: half a file, then
    // the whole one 1.5 s later (its last write).
    const double start = 1'000'000, first_piece = start + 30, last_write = first_piece + 1.5;
    double clock = start;
    int piece = 0;
    std::vector<double> ticks, acks;
    // The real operations on a virtual clock; the game writes during the pauses.
    struct VirtualClock : SyncOperations {
        double& clock;
        std::function<bool(double)> pause;
        std::vector<double>& ticks;
        std::vector<double>& acks;
        VirtualClock(double& c, std::vector<double>& t, std::vector<double>& a)
            : clock(c), ticks(t), acks(a) {}
        double now() override { return clock; }
        bool wait(double seconds) override { return pause(seconds); }
        bool stop_requested() override { return false; }
        void tick(Settings& c, const fs::path& dir, const Reporter& report, SyncTimes& times) override {
            ticks.push_back(clock);
            watch_once(c, dir, report.lines_only(), times, false, *this);
        }
        void persist_push_ack(Settings& c, const fs::path& dir, const Config& payload,
                              const std::optional<std::string>& rev) override {
            acks.push_back(clock);
            SyncOperations::persist_push_ack(c, dir, payload, rev);
        }
    } ops(clock, ticks, acks);
    ops.pause = [&](double seconds) {
        for (double end = clock + seconds; clock < end;) {
            clock = std::min(end, clock + 0.5);
            if (piece == 0 && clock >= first_piece) {
                test::write_text(sv, test::sv_file(staged).substr(0, 40)), ++piece;
            } else if (piece == 1 && clock >= last_write) {
                test::write_text(sv, test::sv_file(staged)), ++piece;
            }
        }
        return clock >= start + 100;  // long before the timer's next tick
    };
    test::Recorder rec;
    EXPECT_EQ(cmd_watch(cfg, cfg_dir, rec.log(), ops), Result::ok);

    ASSERT_EQ(acks.size(), 1u) << rec.joined();
    EXPECT_LT(acks[0] - last_write, 5.0);
    EXPECT_TRUE(rec.has_line("SavedVariables changed — syncing now")) << rec.joined();
    // The first tick, the early one, and none after: the early tick's own
    // blanking of the request does not start another.
    EXPECT_EQ(ticks.size(), 2u) << rec.joined();
    EXPECT_NE(test::read_text(sv).find("[\"pushRequestJson\"] = nil,"), std::string::npos);
    Response view = request("GET", site.url("/devsite/roster/7"), "");
    EXPECT_EQ(json::parse(view.body)["puts"], 1) << view.body;
}

}  // namespace
}  // namespace kx
