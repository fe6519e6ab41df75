// A sync tick against a stand-in site that misbehaves the way real networks
// and games do: a game save during the PUT, an answer lost after the PUT was
// applied, a data file that cannot be written, a config.json that cannot be
// saved, a SavedVariables file that cannot be rewritten.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/errors.hpp"
#include "core/flows/sync.hpp"
#include "roster/roster_site_fixture.hpp"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

// S1 carried along with one more edit, as the addon stages it at the next /reload.
const std::string SECOND =
    R"({"guild":"Alpha","realm":"Silvermoon","base_revision":42,"players":[)"
    R"({"name":"Nyxara","status":"core","notes":"Trial \"passed\"","attendance":0},)"
    R"({"name":"Zoë","primaryRole":"healer","notes":""},)"
    R"({"name":"Frostveil","primaryRole":"dps","class":"MAGE"},)"
    R"({"name":"Tessaly","primaryRole":"tank","notes":"second /reload"}],"deleted":["Grimtusk - Silvermoon"]})";

struct SyncFaults : RosterSite {
    SyncTimes times;
    int tick() { return exit_code(watch_once(cfg, cfg_dir, {rec.log(), rec.step()}, times)); }
    std::string staged_hash() {
        auto now = extract_push_request_json(read_text(sv_path("ACC")));
        return now ? pushprep_hash(*now) : std::string();
    }
    static std::string hash_of(const std::string& json_text) {
        return pushprep_hash(Config::parse(json_text));
    }
    Config player(const Config& v, const std::string& name) {
        for (const auto& p : v["players"])
            if (p["name"] == name) return p;
        return Config();
    }
};

TEST_F(SyncFaults, AnEditTheGameSavesDuringThePushStaysStagedAndGoesOutNext) {
    const fs::path hold = root / "hold";
    fs::create_directories(hold);
    start({"roster_put_hold=" + path_text(hold)});
    session();
    put_sv("ACC", sv_file(STAGED));

    int first = -1;
    std::thread sync([&] {
        try {
            first = tick();
        } catch (const std::exception& e) {
            rec.lines.push_back(std::string("thrown: ") + e.what());
        }
    });
    // The site holds the PUT of S1 open; the game saves S1 with S2 meanwhile.
    bool held = false;
    for (int i = 0; i < 3000 && !(held = fs::exists(hold / "held")); ++i) std::this_thread::sleep_for(10ms);
    if (held) put_sv("ACC", sv_file(SECOND));
    write_text(hold / "release", "go");
    sync.join();
    ASSERT_TRUE(held);

    EXPECT_EQ(first, 0) << rec.joined();
    EXPECT_EQ(view()["puts"], 1);
    EXPECT_TRUE(player(view(), "Tessaly").is_null());
    EXPECT_EQ(staged_hash(), hash_of(SECOND)) << "the newer edit was blanked unsent\n" << rec.joined();
    EXPECT_TRUE(rec.has_line("Newer edits are staged in KorvaneGuildTool.lua — they stay for the next push."))
        << rec.joined();
    EXPECT_EQ(cfg.last_push_ack_hash, hash_of(STAGED));

    ASSERT_EQ(tick(), 0) << rec.joined();
    Config v = view();
    EXPECT_EQ(v["puts"], 2);
    EXPECT_EQ(player(v, "Tessaly")["notes"], "second /reload");
    EXPECT_FALSE(sv_still_staged());
    EXPECT_EQ(cfg.last_push_ack_hash, hash_of(SECOND));
}

TEST_F(SyncFaults, APushWhoseAnswerWasLostIsNotAppliedTwice) {
    start({"roster_put_drop=1"});
    session();
    put_sv("ACC", sv_file(STAGED));
    // The site applies the PUT, then the connection closes without an answer.
    EXPECT_THROW(tick(), CompanionError);
    EXPECT_EQ(view()["puts"], 1);
    EXPECT_TRUE(sv_still_staged());

    // The next tick finds its base revision stale, and the site already
    // holding every edit: nothing is sent again.
    rec.lines.clear();
    ASSERT_EQ(tick(), 0) << rec.joined();
    Config v = view();
    EXPECT_EQ(v["puts"], 1) << rec.joined();
    EXPECT_EQ(v["revision"], 43);
    EXPECT_TRUE(rec.has_line("Push: the site already has these edits (revision 43) — nothing to send."))
        << rec.joined();
    EXPECT_FALSE(sv_still_staged());
    EXPECT_EQ(cfg.last_push_ack_hash, hash_of(STAGED));
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_push_ack_hash, hash_of(STAGED));
}

TEST_F(SyncFaults, AForcePushOfEditsTheSiteLacksIsStillSent) {
    // A real conflict (another officer moved the revision): the merge changes
    // the site, so it goes out.
    start({"roster_revision=50"});
    session();
    put_sv("ACC", sv_file(STAGED));
    ASSERT_EQ(tick(), 0) << rec.joined();
    EXPECT_EQ(view()["puts"], 1);
    EXPECT_TRUE(rec.has_line("Force push: merging local edits onto the site (base revision 42 → 50)."))
        << rec.joined();
}

TEST_F(SyncFaults, TheAcknowledgementIsKeptWhenThePullAfterThePushFails) {
    start();
    session();
    put_sv("ACC", sv_file(STAGED));
    // The guild addon's folder cannot be made: the data file cannot be written.
    write_text(wow / "Interface" / "AddOns" / "KorvaneGuildTool", "a file where the folder should be");

    EXPECT_THROW(tick(), CompanionError);
    EXPECT_EQ(view()["puts"], 1);
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_push_ack_hash, hash_of(STAGED));
    EXPECT_FALSE(sv_still_staged());

    // The game writes the same request back; later runs (new processes,
    // from config.json) never push it again.
    put_sv("ACC", sv_file(STAGED));
    for (int run = 0; run < 3; ++run) {
        cfg = load_settings(cfg_dir / "config.json");
        cfg.is_officer = true;
        rec.lines.clear();
        EXPECT_THROW(tick(), CompanionError);
        EXPECT_TRUE(rec.has_line("The staged edits were already sent (same hash) — pull only."))
            << rec.joined();
    }
    EXPECT_EQ(view()["puts"], 1);
}

TEST_F(SyncFaults, AnUnsavableConfigurationIsSaidOnceAndLeavesTheCalendarUnacknowledged) {
    start();
    session();
    put_sv("ACC", sv_file("", CALENDAR));
    write_text(root / "blocker", "a file where the configuration folder should be");
    const fs::path dir = root / "blocker" / "cfg";

    EXPECT_EQ(try_push_calendar_officer(cfg, dir, {rec.log(), rec.step()}), kx::Result::ok);
    EXPECT_EQ(cfg.last_calendar_ack_hash, "") << "acknowledged although not saved";
    int said = 0;
    for (const auto& l : rec.lines)
        said += l.rfind("Could not save " + path_text(dir / "config.json") + " (", 0) == 0 &&
                l.find("): the calendar will be sent again next time.") != std::string::npos;
    EXPECT_EQ(said, 1) << rec.joined();

    // Saved: acknowledged, and the next run skips it.
    EXPECT_EQ(try_push_calendar_officer(cfg, cfg_dir, {rec.log(), rec.step()}), kx::Result::ok);
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_calendar_ack_hash,
              calendar_push_hash(Config::parse(CALENDAR)));
}

TEST_F(SyncFaults, AConflictWithAReadOnlySavedVariablesSaysItIsNotCleared) {
    start({"roster_conflicts=3"});
    session();
    const fs::path sv = put_sv("ACC", sv_file(STAGED));
    fs::permissions(sv, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(push(false, true, true, false), 2) << rec.joined();
    fs::permissions(sv, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_TRUE(rec.has_line_starting("Could not clear the staged edits in SavedVariables: "))
        << rec.joined();
    EXPECT_FALSE(rec.has_line_starting("The staged edits were cleared.")) << rec.joined();
    EXPECT_TRUE(
        rec.has_line("The staged edits could not be cleared. If you still have local edits: /kx pushprep → "
                     "/reload → Force push."))
        << rec.joined();
    EXPECT_TRUE(sv_still_staged());
}

// `korvane push` (and the window's Push) acknowledges like the sync cycle:
// with SavedVariables that cannot be rewritten the request stays staged,
// and a sync in a later run must not send it a second time.
TEST_F(SyncFaults, APushAcceptedWhileSavedVariablesCannotBeRewrittenIsNotSentAgainBySync) {
    start();
    session();
    const fs::path sv = put_sv("ACC", sv_file(STAGED));
    fs::permissions(sv, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    save_settings(cfg, cfg_dir / "config.json");

    // As the command line calls it: no options but --force.
    EXPECT_EQ(exit_code(cmd_push(cfg, cfg_dir, {}, {rec.log(), rec.step()})), 0) << rec.joined();
    EXPECT_EQ(view()["puts"], 1);
    EXPECT_TRUE(sv_still_staged());
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_push_ack_hash, hash_of(STAGED));
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_push_ack_revision, "43");

    // A later run reads config.json afresh.
    cfg = load_settings(cfg_dir / "config.json");
    cfg.is_officer = true;
    rec = Recorder();
    EXPECT_EQ(tick(), 0) << rec.joined();
    fs::permissions(sv, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(view()["puts"], 1) << rec.joined();
    EXPECT_TRUE(rec.has_line("The staged edits were already sent (same hash) — pull only.")) << rec.joined();

    // A push of the data file (nothing staged) is not an acknowledgement of
    // any staged request.
    put_sv("ACC", sv_file(""));
    EXPECT_EQ(exit_code(cmd_push(cfg, cfg_dir, {}, {rec.log(), rec.step()})), 0) << rec.joined();
    EXPECT_EQ(view()["puts"], 2);
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_push_ack_hash, hash_of(STAGED));
}

}  // namespace
}  // namespace kx::test
