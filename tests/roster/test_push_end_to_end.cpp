// Push against the stand-in site program, also through the korvane program.
#include <gtest/gtest.h>

#include <algorithm>

#include "roster_site_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/run_program.hpp"

using namespace kx;
using namespace kx::test;

// Stages a roster request and a calendar under a legacy token, then pushes. The site starts at
// revision 42, which matches the staged base_revision, so one accepted PUT moves it to 43, and the
// push then pulls again.
TEST_F(RosterSite, PushSendsTheStagedRequestPullsAndBlanksIt) {
    start();
    legacy();
    put_sv("ACC", sv_file(STAGED, CALENDAR));
    ASSERT_EQ(push(), 0) << rec.joined();
    Config v = view();
    EXPECT_EQ(v["revision"], 43);
    EXPECT_EQ(v["puts"], 1);
    // Returns the first player whose name matches, or an empty Config when none does, so a player
    // missing from the site reads as null.
    auto find = [&](const std::string& name) {
        for (const auto& p : v["players"])
            if (p["name"] == name) return p;
        return Config();
    };
    EXPECT_EQ(find("Nyxara")["notes"], "Trial \"passed\"");
    EXPECT_EQ(find("Frostveil")["class"], "MAGE");
    // Grimtusk appears only in the staged "deleted" list, so a null result shows the deletion
    // reached the site.
    EXPECT_TRUE(find("Grimtusk").is_null());
    EXPECT_FALSE(sv_still_staged());
    // Only the roster request is blanked; the staged calendar entry must still be in the file.
    EXPECT_NE(read_text(sv_path("ACC")).find("calendarPushJson"), std::string::npos) << "calendar left alone";
    // The push ends with a pull, so the local data file now carries the new revision.
    EXPECT_EQ(local_data_revision(cfg), 43);
    EXPECT_TRUE(rec.has_line("Data to push: SavedVariables (KorvaneGuildTool.lua)"));
    EXPECT_TRUE(rec.has_line("Push OK (revision 43). Pulling the fresh data…"));
    EXPECT_TRUE(
        rec.has_line("Cleared the staged edits in KorvaneGuildTool.lua, so they are not pushed again."));
    // Under a legacy token the calendar step ("login") and the members step ("role") are skipped
    // before the roster runs. The order is checked exactly, and n=3 is the staged player count.
    EXPECT_EQ(lane("push/"), (std::vector<std::string>{"push/events/skip/login", "push/members/skip/role",
                                                       "push/roster/run/", "push/roster/ok/rev=43 n=3"}));
    EXPECT_EQ(lane("pull/roster/ok"), std::vector<std::string>{"pull/roster/ok/rev=43"});
}

// Each case starts its own site with its own switches, so conflict counts and revisions never
// carry over between cases.
TEST_F(RosterSite, ConflictChains) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        // Written into the staged request: 3 is older than the site's 42 and causes a conflict,
        // while 42 matches it.
        int base_revision;
        bool force, merge_on_conflict;
        // result is the expected return of push; accepted_puts is how many PUTs the site recorded.
        int result, accepted_puts;
        std::vector<std::string> lines;  // expected among the log, in order
        // True in every case below, so even a conflict or a failed retry clears the staged
        // request.
        bool blanked;
    };
    // In the third case the forced PUT gets a 409 naming revision 57 and the retry uses 57. A
    // second forced 409 then ends it with result 2 and no accepted PUT. With one forced conflict
    // the retry is accepted and the site goes from 57 to 58.
    const Case cases[] = {
        {"plain push, stale base, merge_on_conflict: one force retry",
         {},
         3,
         false,
         true,
         0,
         1,
         {"Conflict (409) — merging local non-empty fields onto the site (one retry).",
          "Force push: merging local edits onto the site (base revision 3 → 42).",
          "Push OK (revision 43). Pulling the fresh data…"},
         true},
        {"plain push, stale base, no merge: conflict",
         {},
         3,
         false,
         false,
         2,
         0,
         {"Push conflict (409) — the site is newer; pulling the latest roster.",
          "Conflict detail: Roster changed on the site (revision 42). Pull and try again.",
          "The staged edits were cleared. If you still have local edits: /kx pushprep → /reload → Force "
          "push."},
         true},
        {"force push, server_revision 57, then a second 409",
         {"roster_revision=57", "roster_conflicts=2"},
         3,
         true,
         false,
         2,
         0,
         {"Force push: merging local edits onto the site (base revision 3 → 57).",
          "Force push: retrying with the site’s revision 57.",
          "Push conflict (409) — the site is newer; pulling the latest roster."},
         true},
        {"force push, one forced 409: the retry goes through",
         {"roster_revision=57", "roster_conflicts=1"},
         3,
         true,
         false,
         0,
         1,
         {"Force push: retrying with the site’s revision 57.",
          "Push OK (revision 58). Pulling the fresh data…"},
         true},
        {"force push, 409 without conflict: no second PUT",
         {"roster_conflicts=1", "roster_conflict_plain=1"},
         42,
         true,
         false,
         2,
         0,
         {"Push conflict (409) — the site is newer; pulling the latest roster."},
         true},
        {"409 that is not JSON",
         {"roster_conflicts=1", "roster_conflict_html=1"},
         42,
         true,
         false,
         2,
         0,
         {"Push conflict (409) — the site is newer; pulling the latest roster.",
          "The staged edits were cleared. If you still have local edits: /kx pushprep → /reload → Force "
          "push."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that the ordered line search only sees this case's log.
        rec = Recorder();
        start(c.switches);
        legacy();
        Config staged = Config::parse(STAGED);
        staged["base_revision"] = c.base_revision;
        put_sv("ACC", sv_file(staged.dump()));
        // Calendar handling is off, so the log holds only roster lines.
        EXPECT_EQ(push(c.force, false, c.merge_on_conflict, false), c.result) << rec.joined();
        EXPECT_EQ(view()["puts"], c.accepted_puts);
        // Each search starts at the previous match, so the expected lines must appear in the given
        // order, though other lines may sit between them.
        auto it = rec.lines.begin();
        for (const auto& want : c.lines) {
            it = std::find(it, rec.lines.end(), want);
            EXPECT_NE(it, rec.lines.end()) << "missing or out of order: " << want << "\n" << rec.joined();
        }
        EXPECT_EQ(!sv_still_staged(), c.blanked);
        // Every outcome, success or conflict, ends with a pull, so the data file must exist.
        EXPECT_TRUE(fs::exists(data_path())) << "the conflict handling pulls";
        bool detail = std::any_of(rec.lines.begin(), rec.lines.end(),
                                  [](const std::string& l) { return l.rfind("Conflict detail: ", 0) == 0; });
        // Only the HTML 409 is checked for a missing detail line, since it carries no JSON message
        // to show.
        if (std::string(c.name) == "409 that is not JSON") {
            EXPECT_FALSE(detail);
        }
    }
}

// The site starts at revision 50 while the staged base is 42. The force push merges onto the site
// roster and lands at 51 instead of conflicting.
TEST_F(RosterSite, ForcePushMergesOntoTheSiteRoster) {
    start({"roster_revision=50"});
    // This push needs a session login, not the legacy token.
    session();
    put_sv("ACC", sv_file(STAGED));
    ASSERT_EQ(push(true), 0) << rec.joined();
    // Site 12, local 3 and result 12 mean that all 3 staged players already existed on the site
    // and were overlaid.
    EXPECT_TRUE(rec.has_line(
        "Safe force push merge: site 12, local 3, result 12, overlaid 3. Empty local fields keep "
        "the site’s values."))
        << rec.joined();
    Config v = view();
    for (const auto& p : v["players"]) {
        if (p["name"] == "Zoë") {
            // A non-empty staged field, here Zoë's role, must reach the site through the merge.
            EXPECT_EQ(p["primaryRole"], "healer");
        }
        if (p["name"] == "Nyxara") {
            // A staged 0 still counts as a value and overwrites the site's attendance.
            EXPECT_EQ(p["attendance"], 0);
        }
        // The staged deletion still applies under a force push.
        EXPECT_NE(p["name"], "Grimtusk");
    }
    EXPECT_EQ(v["revision"], 51);
}

// No case may get a PUT accepted. The member case returns 0 because a skip is not an error; the
// other cases return 1.
TEST_F(RosterSite, PushRefusalsAndFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        // Runs after legacy() and after is_officer is set to true, so a case can undo either.
        std::function<void(RosterSite&)> setup;
        int result;
        std::string line, roster_step;
    };
    const Case cases[] = {
        {"member: nothing sent",
         {},
         [](RosterSite& t) { t.cfg.is_officer = false; },
         0,
         "Push skipped (officers and GM only).",
         "push/roster/skip/member"},
        {"require_pushprep without a staged request",
         {},
         [](RosterSite& t) {
             // Stages an empty request while the data file holds a valid roster, so only
             // require_pushprep keeps the push from falling back to that file.
             t.put_sv("ACC", sv_file(""));
             write_text(t.data_path(),
                        "KorvaneGuildToolDB_Import = {\n  players = {\n    {\n      name = \"A\",\n      "
                        "status = \"core\",\n    },\n  },\n}\n");
         },
         1,
         "No edits staged in-game. In-game: /kx pushprep, then /reload.",
         "push/roster/err/No edits staged in-game. In-game: /kx pushprep, then /reload."},
        {"another guild is refused",
         {},
         [](RosterSite& t) { t.put_sv("ACC", sv_file(R"({"guild":"Gamma","players":[{"name":"A"}]})")); },
         1,
         "Guild mismatch: the config expects 'Alpha' (expected_guild), the data says 'Gamma'",
         "push/roster/err/Guild mismatch: the config expects 'Alpha' (expected_guild), the data says "
         "'Gamma'"},
        {"site refuses 403",
         {"roster_put_status=403"},
         [](RosterSite& t) { t.put_sv("ACC", sv_file(STAGED)); },
         1,
         "Push refused (site answered 403): an officer token is required.",
         "push/roster/err/HTTP 403"},
        {"site fails 500",
         {"roster_put_status=500"},
         [](RosterSite& t) { t.put_sv("ACC", sv_file(STAGED)); },
         1,
         "Push failed (site answered 500): Forced answer.",
         "push/roster/err/HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec = Recorder();
        start(c.switches);
        legacy();
        cfg.is_officer = true;
        c.setup(*this);
        // Only the case whose name begins with "require" turns require_pushprep on.
        bool require = std::string(c.name).rfind("require", 0) == 0;
        EXPECT_EQ(push(false, require, false, false), c.result) << rec.joined();
        EXPECT_TRUE(rec.has_line(c.line)) << rec.joined();
        EXPECT_NE(std::find(rec.steps.begin(), rec.steps.end(), c.roster_step), rec.steps.end())
            << rec.joined();
        EXPECT_EQ(view()["puts"], 0);
        // The staging check runs only where the file still names pushRequestJson.
        if (fs::exists(sv_path("ACC")) &&
            read_text(sv_path("ACC")).find("pushRequestJson") != std::string::npos) {
            EXPECT_TRUE(sv_still_staged()) << "a failed push leaves the request staged";
        }
    }
}

// The staged "ALPHA" differs from the expected "Alpha" only in case and is accepted. The
// roster_put_bare switch makes the site answer without a revision, which the log and the step show
// as "?".
TEST_F(RosterSite, CaseOnlyGuildDifferenceIsAcceptedAndBareAnswerShowsUnknownRevision) {
    start({"roster_put_bare=1"});
    legacy();
    put_sv("ACC", sv_file(R"({"guild":"ALPHA","base_revision":42,"players":[]})"));
    EXPECT_EQ(push(false, false, false, false), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line("Push OK (revision ?). Pulling the fresh data…"));
    EXPECT_EQ(lane("push/roster/ok"), std::vector<std::string>{"push/roster/ok/rev=? n=0"});
}

// Pulls first, so the data file holds the site's 12 players at revision 42. It then pushes with
// nothing staged, so that file is sent and the site moves to 43.
TEST_F(RosterSite, DataFileFallbackWhenNothingIsStaged) {
    start();
    legacy();
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0);
    // Cleared so that the checks below see only the push's log.
    rec = Recorder();
    EXPECT_EQ(push(false, false, false, false), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line("Data to push: KorvaneGuildTool_Data.lua (no staged edits found)"));
    EXPECT_TRUE(rec.has_line("Push OK (revision 43). Pulling the fresh data…"));
    EXPECT_EQ(lane("push/roster/ok"), std::vector<std::string>{"push/roster/ok/rev=43 n=12"});
}

// Needs no site: it only writes config.json and reads it back.
TEST_F(RosterSite, PushAcknowledgementIsSaved) {
    Config payload = Config::parse(STAGED);
    persist_push_ack(cfg, cfg_dir, payload, std::string("43"));
    const Settings saved = load_settings(cfg_dir / "config.json");
    EXPECT_EQ(saved.last_push_ack_hash, pushprep_hash(payload));
    EXPECT_EQ(saved.last_push_ack_revision, "43");
    write_text(root / "a_file", "x");
    // The target lies below a regular file, so saving fails. The in-memory revision still changes
    // from "43" to empty for nullopt, and the hash stays the payload's.
    persist_push_ack(cfg, root / "a_file" / "sub", payload, std::nullopt);  // cannot be saved there
    EXPECT_EQ(cfg.last_push_ack_revision, "");
    EXPECT_EQ(cfg.last_push_ack_hash, pushprep_hash(payload));
}

// Runs the built program as its own process, so the config is saved to disk first and points at
// the site's external address.
TEST_F(RosterSite, CommandLinePullAndPush) {
    start();
    legacy();
    cfg.base_url = site->external_base_url();
    put_sv("ACC", sv_file(STAGED));
    save_settings(cfg, cfg_dir / "config.json");
    auto pull =
        kx::testing::run_program(KX_KORVANE_EXE, {"pull", "--config", path_text(cfg_dir / "config.json")});
    EXPECT_EQ(pull.status, 0) << pull.out << pull.err;
    EXPECT_NE(pull.out.find("Pull OK → "), std::string::npos) << pull.out;
    // The legacy token must not appear anywhere in the pull's output.
    EXPECT_EQ(pull.out.find(demo::LEGACY_TOKEN), std::string::npos) << "the token never shows";
    auto push =
        kx::testing::run_program(KX_KORVANE_EXE, {"push", "--config", path_text(cfg_dir / "config.json")});
    EXPECT_EQ(push.status, 0) << push.out << push.err;
    EXPECT_EQ(view()["revision"], 43);
    EXPECT_FALSE(sv_still_staged());
}

// A guild site on plain HTTP at port 8000 keeps working, and the pull and
// push that carry the session there say so once, in their log.
TEST_F(RosterSite, ASessionOverPlainHttpToAnotherHostIsWarnedOnceInTheLog) {
    start();
    session();
    // Clears earlier host mappings and routes, so only the two below apply.
    net_testing::reset();
    net_testing::map_host("devsite.test", site->port());
    // Sends requests for guild.example on port 8000 to the local site, so the plain-HTTP address
    // answers.
    net_testing::route("guild.example", 8000, site->port());
    cfg.base_url = "http://guild.example:8000";
    put_sv("ACC", sv_file(STAGED));
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0) << rec.joined();
    ASSERT_EQ(push(), 0) << rec.joined();
    EXPECT_EQ(view()["revision"], 43);
    const std::string warning =
        "Warning: the session with http://guild.example:8000 is sent unencrypted — anyone on the same "
        "network "
        "(a café’s Wi-Fi, say) can read it and act as you. Ask the site’s admins for an address that starts "
        "with https.";
    // The pull and the push log into the same recorder, so the warning must appear exactly once
    // across both.
    EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), warning), 1) << rec.joined();

    // The stand-in site's own address (a ".test" name) says nothing.
    net_testing::reset();
    // Only the .test name is mapped this time, and base_url is the site's own address.
    net_testing::map_host("devsite.test", site->port());
    cfg.base_url = site->base_url();
    rec = Recorder();
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0) << rec.joined();
    EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), warning), 0) << rec.joined();
    EXPECT_FALSE(rec.has_line_starting("Warning: the session")) << rec.joined();
}
