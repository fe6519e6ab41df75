// Pull, push and calendar push against the local stand-in site.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../tools/devsite/demo.hpp"
#include "core/config/config.hpp"
#include "core/net/request.hpp"
#include "core/roster/roster.hpp"
#include "roster_fixture.hpp"
#include "support/devsite_process.hpp"
#include "support/loopback_server.hpp"
#include "support/run_program.hpp"

using namespace kx;
using namespace kx::test;
namespace demo = kx::devsite::demo;
using kx::testing::DevsiteProcess;

namespace {

// A staged request for guild Alpha at base_revision 42, the revision a fresh site reports. It
// holds three players: one with quoted notes, one with empty notes and one with a class. It also
// deletes Grimtusk.
const std::string STAGED =
    R"({"guild":"Alpha","realm":"Silvermoon","base_revision":42,"players":[)"
    R"({"name":"Nyxara","status":"core","notes":"Trial \"passed\"","attendance":0},)"
    R"({"name":"Zoë","primaryRole":"healer","notes":""},)"
    R"({"name":"Frostveil","primaryRole":"dps","class":"MAGE"}],"deleted":["Grimtusk - Silvermoon"]})";

// Two events with 2 and 1 invitees, so a calendar push reports 3 invitees.
const std::string CALENDAR =
    R"({"exported_at":1,"events":[{"title":"Raid","invitees":["Aeryn","Borin"]},{"title":"M+","invitees":["Vexis"]}]})";

// Tests share this fixture: the site process, a recorder for log lines and steps, and the config
// and folder state of the base fixture.
class RosterSite : public GameFolder {
public:
    std::unique_ptr<DevsiteProcess> site;
    Recorder rec;

    // Assigning a new process replaces any earlier one, and base_url is pointed at it. The
    // switches change how the site answers.
    void start(std::vector<std::string> switches = {}) {
        DevsiteProcess::Options o;
        o.switches = std::move(switches);
        site = std::make_unique<DevsiteProcess>(o);
        cfg["base_url"] = site->base_url();
    }
    // Sets the session fields and empties the legacy token. Guild 7 matches view()'s default,
    // while guild 12 yields another guild's payload.
    void session(int guild = 7) {
        cfg["api_token"] = demo::SESSION_TOKEN;
        cfg["payload_key"] = demo::PAYLOAD_KEY;
        cfg["guild_id"] = guild;
        cfg["token"] = "";
        cfg["expected_guild"] = "Alpha";
        cfg["expected_realm"] = "Silvermoon";
    }
    // The reverse of session(): the session fields are emptied, so only the token is used.
    void legacy(const std::string& token = demo::LEGACY_TOKEN) {
        cfg["api_token"] = "";
        cfg["payload_key"] = "";
        cfg["guild_id"] = 0;
        cfg["token"] = token;
        cfg["expected_guild"] = "Alpha";
    }
    // Reads the roster the site has stored directly from its inspection route, without going
    // through cmd_push or cmd_pull.
    Config view(int guild = 7) {
        Response r = request("GET", site->url("/devsite/roster/" + std::to_string(guild)), "");
        return Config::parse(r.body);
    }
    // The parameter order differs from cmd_push, which takes force, the log, require_pushprep,
    // merge_on_conflict, do_calendar and then the step sink.
    int push(bool force = false, bool require_pushprep = false, bool merge_on_conflict = false,
             bool do_calendar = true) {
        return cmd_push(cfg, cfg_dir, force, rec.log(), require_pushprep, merge_on_conflict, do_calendar, rec.step());
    }
    // True when the file still holds the pushRequestJson key followed by an opening string quote.
    bool sv_still_staged() { return read_text(sv_path("ACC")).find("\"pushRequestJson\"] = \"") != std::string::npos; }
    // Keeps the recorded steps whose text starts with prefix, in the order they were recorded.
    std::vector<std::string> lane(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& s : rec.steps)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

}  // namespace

// Pulls with a session and is_officer off. The data file must then equal a direct GET of the same
// URL byte for byte, and the etag header must be stored beside the config.
TEST_F(RosterSite, PullWritesTheSiteBodyByteForByte) {
    start();
    session();
    cfg["is_officer"] = false;
    ASSERT_EQ(cmd_pull(cfg, cfg_dir, true, rec.log(), rec.step()), 0) << rec.joined();
    Response direct = request("GET", api_url(cfg, "lua"), demo::SESSION_TOKEN, {.cfg = &cfg});
    EXPECT_EQ(read_text(data_path()), direct.body);
    EXPECT_EQ(direct.body.find('\r'), std::string::npos);
    EXPECT_EQ(read_text(cfg_dir / ".kx_etag"), direct.header("etag"));
    // The site's x-is-officer answer of 1 turns the officer flag on, though it was false before
    // the pull.
    EXPECT_EQ(cfg["is_officer"], true) << "x-is-officer 1 turns the officer switch on";
    EXPECT_EQ(rec.lines,
              (std::vector<std::string>{
                  "Pull OK -> " + path_text(data_path()) +
                      " (revision=42, scope=user, itemLevel=15 rioScore=14 guild_dump=yes analyzer=no)",
                  "In gioco: /reload per applicare iLvl, score e roster."}));
    // The roster step comes before the members step, and each records a run and an ok entry.
    EXPECT_EQ(rec.steps, (std::vector<std::string>{
                             "pull/roster/run/", "pull/roster/ok/rev=42", "pull/members/run/",
                             "pull/members/ok/itemLevel=15 rioScore=14 guild_dump=yes analyzer=no"}));
}

// Guild 12 returns guild Beta and realm Draenor. Both mismatches are only warnings, and the data
// is still written.
TEST_F(RosterSite, PullOfAnotherGuildWarnsAndStillWrites) {
    start();
    session(12);
    cfg["is_officer"] = true;
    ASSERT_EQ(cmd_pull(cfg, cfg_dir, true, rec.log(), rec.step()), 0);
    EXPECT_EQ(rec.lines.at(0), "WARNING: Guild mismatch: config expected_guild='Alpha' payload='Beta'");
    EXPECT_EQ(rec.lines.at(1), "WARNING: Realm mismatch: config expected_realm='Silvermoon' payload='Draenor'");
    EXPECT_EQ(rec.lines.back(), "Dati scritti nell'addon. Si applicano al prossimo login in gioco.");
    // The answer for guild 12 turns the officer flag off, though it was set true.
    EXPECT_EQ(cfg["is_officer"], false);
    EXPECT_NE(read_text(data_path()).find("guild = \"Beta\""), std::string::npos);
}

// A rejected token returns the HTTP status 401 and an unreachable site returns 1. In both cases
// the earlier data file stays untouched.
TEST_F(RosterSite, PullFailures) {
    start();
    session();
    write_text(data_path(), "old data");
    cfg["api_token"] = "expired-token";
    EXPECT_EQ(cmd_pull(cfg, cfg_dir, true, rec.log(), rec.step()), 401);
    EXPECT_EQ(rec.lines, std::vector<std::string>{R"(Pull failed HTTP 401: b'{"message":"Unauthenticated."}')"});
    // After the roster error the members step is still recorded, with the same status.
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"pull/roster/run/", "pull/roster/err/HTTP 401",
                                                   "pull/members/err/HTTP 401"}));
    EXPECT_EQ(read_text(data_path()), "old data");

    Recorder unreachable;
    // unused_port gives a port with no listener, so the connection fails at the network level.
    cfg["base_url"] = "http://127.0.0.1:" + std::to_string(kx::testing::unused_port());
    EXPECT_EQ(cmd_pull(cfg, cfg_dir, true, unreachable.log(), unreachable.step()), 1);
    ASSERT_EQ(unreachable.lines.size(), 1u);
    EXPECT_TRUE(unreachable.has_line_starting("Pull failed: ")) << unreachable.joined();
    // A network failure is recorded as "net" rather than an HTTP status.
    EXPECT_EQ(unreachable.steps.back(), "pull/members/err/net");
    EXPECT_EQ(read_text(data_path()), "old data");
}

TEST_F(RosterSite, LegacyTokenPullUsesTheTokenPathAndRedactsIt) {
    start();
    legacy();
    // The legacy token goes into the URL path, with format=lua as the query.
    EXPECT_EQ(api_url(cfg), site->base_url() + "/api/v1/kx/roster/" + demo::LEGACY_TOKEN + "?format=lua");
    ASSERT_EQ(cmd_pull(cfg, cfg_dir, true, rec.log(), rec.step()), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line_starting("Pull OK -> ")) << rec.joined();
    EXPECT_NE(rec.lines[0].find("scope=guild"), std::string::npos);
    EXPECT_EQ(local_data_revision(cfg), 42);

    Recorder bad;
    // The bad token starts with the real one, so finding LEGACY_TOKEN in any line would mean it
    // was not hidden.
    cfg["token"] = std::string(demo::LEGACY_TOKEN) + "x";
    EXPECT_EQ(cmd_pull(cfg, cfg_dir, true, bad.log(), bad.step()), 401);
    for (const auto& l : bad.lines) EXPECT_EQ(l.find(demo::LEGACY_TOKEN), std::string::npos) << l;
}

// Stages a roster request and a calendar under a legacy token. The push lands at 43, deletes
// Grimtusk, blanks only the roster request and pulls again.
TEST_F(RosterSite, PushSendsTheStagedRequestPullsAndBlanksIt) {
    start();
    legacy();
    put_sv("ACC", sv_file(STAGED, CALENDAR));
    ASSERT_EQ(push(), 0) << rec.joined();
    Config v = view();
    EXPECT_EQ(v["revision"], 43);
    EXPECT_EQ(v["puts"], 1);
    // Returns the first matching player, or an empty Config that reads as null.
    auto find = [&](const std::string& name) {
        for (const auto& p : v["players"])
            if (p["name"] == name) return p;
        return Config();
    };
    EXPECT_EQ(find("Nyxara")["notes"], "Trial \"passed\"");
    EXPECT_EQ(find("Frostveil")["class"], "MAGE");
    EXPECT_TRUE(find("Grimtusk").is_null());
    EXPECT_FALSE(sv_still_staged());
    EXPECT_NE(read_text(sv_path("ACC")).find("calendarPushJson"), std::string::npos) << "calendar left alone";
    EXPECT_EQ(local_data_revision(cfg), 43);
    EXPECT_TRUE(rec.has_line("Push payload from SavedVariables (KorvaneGuildTool.lua)"));
    EXPECT_TRUE(rec.has_line("Push OK (revision=43). Pulling fresh Lua…"));
    EXPECT_TRUE(rec.has_line("Cleared pushRequestJson in KorvaneGuildTool.lua (stop conflict loop)."));
    // A legacy token skips the calendar step ("login") and the members step ("role") before the
    // roster runs; n=3 counts the staged players.
    EXPECT_EQ(lane("push/"), (std::vector<std::string>{"push/events/skip/login", "push/members/skip/role",
                                                        "push/roster/run/", "push/roster/ok/rev=43 n=3"}));
    EXPECT_EQ(lane("pull/roster/ok"), std::vector<std::string>{"pull/roster/ok/rev=43"});
}

// Each case starts its own site. A base of 3 is stale against the site's 42, while a base of 42
// matches it.
TEST_F(RosterSite, ConflictChains) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        int base_revision;
        bool force, merge_on_conflict;
        int result, accepted_puts;
        std::vector<std::string> lines;  // expected among the log, in order
        bool blanked;
    };
    // With merge_on_conflict, a plain push's 409 becomes one force retry onto 42 and lands at 43.
    // With roster_revision=57 the retry uses 57 and lands at 58, unless a second forced conflict
    // ends it with result 2.
    const Case cases[] = {
        {"plain push, stale base, merge_on_conflict: one force retry", {}, 3, false, true, 0, 1,
         {"Conflict 409 — merging local non-empty fields onto server (one retry).",
          "Force push: merge local edits onto server (base_revision 3 → 42).", "Push OK (revision=43). Pulling fresh Lua…"},
         true},
        {"plain push, stale base, no merge: conflict", {}, 3, false, false, 2, 0,
         {"Push conflict 409 — server newer; pulling latest.",
          "Conflict detail: Roster changed on the site (revision 42). Pull and try again.",
          "Stale pushprep cleared. If you still have local edits: /kx pushprep → /reload → Force push."},
         true},
        {"force push, server_revision 57, then a second 409", {"roster_revision=57", "roster_conflicts=2"}, 3, true,
         false, 2, 0,
         {"Force push: merge local edits onto server (base_revision 3 → 57).", "Force push retry with server_revision=57.",
          "Push conflict 409 — server newer; pulling latest."},
         true},
        {"force push, one forced 409: the retry goes through", {"roster_revision=57", "roster_conflicts=1"}, 3, true,
         false, 0, 1, {"Force push retry with server_revision=57.", "Push OK (revision=58). Pulling fresh Lua…"}, true},
        {"force push, 409 without conflict: no second PUT", {"roster_conflicts=1", "roster_conflict_plain=1"}, 42,
         true, false, 2, 0, {"Push conflict 409 — server newer; pulling latest."}, true},
        {"409 that is not JSON", {"roster_conflicts=1", "roster_conflict_html=1"}, 42, true, false, 2, 0,
         {"Push conflict 409 — server newer; pulling latest.",
          "Stale pushprep cleared. If you still have local edits: /kx pushprep → /reload → Force push."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec = Recorder();
        start(c.switches);
        legacy();
        Config staged = Config::parse(STAGED);
        staged["base_revision"] = c.base_revision;
        put_sv("ACC", sv_file(staged.dump()));
        // Calendar handling is off, so only roster lines are logged.
        EXPECT_EQ(push(c.force, false, c.merge_on_conflict, false), c.result) << rec.joined();
        EXPECT_EQ(view()["puts"], c.accepted_puts);
        // Each search starts at the previous match, which enforces the order while allowing other
        // lines in between.
        auto it = rec.lines.begin();
        for (const auto& want : c.lines) {
            it = std::find(it, rec.lines.end(), want);
            EXPECT_NE(it, rec.lines.end()) << "missing or out of order: " << want << "\n" << rec.joined();
        }
        // blanked is true in all six cases, so every outcome clears the staged request.
        EXPECT_EQ(!sv_still_staged(), c.blanked);
        // Conflicts also end in a pull, so the data file exists.
        EXPECT_TRUE(fs::exists(data_path())) << "the conflict handling pulls";
        bool detail = std::any_of(rec.lines.begin(), rec.lines.end(),
                                  [](const std::string& l) { return l.rfind("Conflict detail: ", 0) == 0; });
        // An HTML 409 has no message to show, so no detail line may appear.
        if (std::string(c.name) == "409 that is not JSON") EXPECT_FALSE(detail);
    }
}

// The site is at revision 50 and the staged base is 42. The force push merges and lands at 51.
TEST_F(RosterSite, ForcePushMergesOntoTheSiteRoster) {
    start({"roster_revision=50"});
    session();
    put_sv("ACC", sv_file(STAGED));
    ASSERT_EQ(push(true), 0) << rec.joined();
    // Server 12, local 3 and result 12 mean that all 3 staged players already existed and were
    // overlaid.
    EXPECT_TRUE(rec.has_line(
        "Safe force-push merge: server=12 local=3 result=12 overlaid=3. Empty local fields keep server values."))
        << rec.joined();
    Config v = view();
    for (const auto& p : v["players"]) {
        if (p["name"] == "Zoë") EXPECT_EQ(p["primaryRole"], "healer");
        // A staged 0 counts as a value and overwrites the site's attendance.
        if (p["name"] == "Nyxara") EXPECT_EQ(p["attendance"], 0);
        EXPECT_NE(p["name"], "Grimtusk");
    }
    EXPECT_EQ(v["revision"], 51);
}

// No case may get a PUT accepted, and only the member skip returns 0.
TEST_F(RosterSite, PushRefusalsAndFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::function<void(RosterSite&)> setup;
        int result;
        std::string line, roster_step;
    };
    const Case cases[] = {
        {"member: nothing sent", {}, [](RosterSite& t) { t.cfg["is_officer"] = false; }, 0,
         "Push skipped (officer/GM only).", "push/roster/skip/member"},
        {"require_pushprep without a staged request", {},
         [](RosterSite& t) {
             // Stages an empty request next to a valid data file, so require_pushprep is what
             // makes this an error instead of a fallback.
             t.put_sv("ACC", sv_file(""));
             write_text(t.data_path(), "KorvaneGuildToolDB_Import = {\n  players = {\n    {\n      name = \"A\",\n      status = \"core\",\n    },\n  },\n}\n");
         },
         1, "No pushprep staged. In-game: /kx pushprep then /reload.",
         "push/roster/err/No pushprep staged. In-game: /kx pushprep then /reload."},
        {"another guild is refused", {},
         [](RosterSite& t) { t.put_sv("ACC", sv_file(R"({"guild":"Gamma","players":[{"name":"A"}]})")); }, 1,
         "Guild mismatch: config expected_guild='Alpha' payload='Gamma'",
         "push/roster/err/Guild mismatch: config expected_guild='Alpha' payload='Gamma'"},
        {"site refuses 403", {"roster_put_status=403"}, [](RosterSite& t) { t.put_sv("ACC", sv_file(STAGED)); }, 1,
         "Push forbidden HTTP 403 (officer token required).", "push/roster/err/HTTP 403"},
        {"site fails 500", {"roster_put_status=500"}, [](RosterSite& t) { t.put_sv("ACC", sv_file(STAGED)); }, 1,
         R"(Push failed HTTP 500: b'{"message":"Forced answer."}')", "push/roster/err/HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec = Recorder();
        start(c.switches);
        legacy();
        cfg["is_officer"] = true;
        c.setup(*this);
        // Only the case whose name starts with "require" sets require_pushprep.
        bool require = std::string(c.name).rfind("require", 0) == 0;
        EXPECT_EQ(push(false, require, false, false), c.result) << rec.joined();
        EXPECT_TRUE(rec.has_line(c.line)) << rec.joined();
        EXPECT_NE(std::find(rec.steps.begin(), rec.steps.end(), c.roster_step), rec.steps.end()) << rec.joined();
        EXPECT_EQ(view()["puts"], 0);
        // Cases that never staged a request skip this check.
        if (fs::exists(sv_path("ACC")) && read_text(sv_path("ACC")).find("pushRequestJson") != std::string::npos)
            EXPECT_TRUE(sv_still_staged()) << "a failed push leaves the request staged";
    }
}

// "ALPHA" against the expected "Alpha" is accepted. A bare site answer leaves the revision
// unknown, which shows as "?" in both the log and the step.
TEST_F(RosterSite, CaseOnlyGuildDifferenceIsAcceptedAndBareAnswerShowsUnknownRevision) {
    start({"roster_put_bare=1"});
    legacy();
    put_sv("ACC", sv_file(R"({"guild":"ALPHA","base_revision":42,"players":[]})"));
    EXPECT_EQ(push(false, false, false, false), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line("Push OK (revision=?). Pulling fresh Lua…"));
    EXPECT_EQ(lane("push/roster/ok"), std::vector<std::string>{"push/roster/ok/rev=? n=0"});
}

// The first pull writes the data file with 12 players at 42. With nothing staged, that file is
// pushed and lands at 43.
TEST_F(RosterSite, DataFileFallbackWhenNothingIsStaged) {
    start();
    legacy();
    ASSERT_EQ(cmd_pull(cfg, cfg_dir, true, rec.log(), rec.step()), 0);
    rec = Recorder();
    EXPECT_EQ(push(false, false, false, false), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line("Push payload from KorvaneGuildTool_Data.lua (no pushprep found)"));
    EXPECT_TRUE(rec.has_line("Push OK (revision=43). Pulling fresh Lua…"));
    EXPECT_EQ(lane("push/roster/ok"), std::vector<std::string>{"push/roster/ok/rev=43 n=12"});
}

// Pushes a calendar under a session: 3 invitees across 2 events are sent. The hash is acknowledged
// in memory and in config.json, and the staged file is not rewritten.
TEST_F(RosterSite, CalendarPush) {
    start();
    session();
    auto sv = put_sv("ACC", sv_file("", CALENDAR));
    ASSERT_EQ(try_push_calendar_officer(cfg, cfg_dir, rec.log(), rec.step()), 0) << rec.joined();
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"Staged calendarPushJson — pushing calendar (3 invitees).",
                                                   "Calendar push OK (events=2, invitees=3)."}));
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"push/events/run/3", "push/events/ok/3"}));
    EXPECT_EQ(view()["calendar"]["events"].size(), 2u);
    const std::string ack = calendar_push_hash(Config::parse(CALENDAR));
    EXPECT_EQ(cfg["last_calendar_ack_hash"], ack);
    EXPECT_EQ(load_config(cfg_dir / "config.json")["last_calendar_ack_hash"], ack) << "saved for the next start";
    EXPECT_EQ(read_text(sv), sv_file("", CALENDAR)) << "the staged calendar is never changed";

    struct Case {
        const char* name;
        std::function<void(RosterSite&)> setup;
        std::string step;
    };
    // The fixture is not reset between these cases, so each one inherits the setups before it; for
    // example, "legacy token" runs with is_officer already false.
    const Case skips[] = {
        {"same calendar", [](RosterSite&) {}, "push/events/skip/hash"},
        {"only exported_at changed",
         [](RosterSite& t) {
             // Changing only exported_at still matches the saved ack, so that field does not
             // affect the hash.
             Config c = Config::parse(CALENDAR);
             c["exported_at"] = 99;
             t.put_sv("ACC", sv_file("", c.dump()));
         },
         "push/events/skip/hash"},
        {"no invitees",
         [](RosterSite& t) {
             // The ack is cleared so that a hash match cannot cause this skip.
             t.cfg["last_calendar_ack_hash"] = "";
             // An empty list, a missing list and a non-object entry all count as zero invitees.
             t.put_sv("ACC", sv_file("", R"({"events":[{"title":"x","invitees":[]},{"title":"y"},3]})"));
         },
         "push/events/skip/invitees"},
        {"nothing staged", [](RosterSite& t) { t.put_sv("ACC", sv_file("")); }, "push/events/skip/none"},
        {"member", [](RosterSite& t) { t.cfg["is_officer"] = false; }, "push/events/skip/member"},
        {"legacy token", [](RosterSite& t) { t.legacy(); }, "push/events/skip/login"},
    };
    // Each skip must record exactly one step and log nothing.
    for (const auto& c : skips) {
        SCOPED_TRACE(c.name);
        Recorder r;
        c.setup(*this);
        EXPECT_EQ(try_push_calendar_officer(cfg, cfg_dir, r.log(), r.step()), 0);
        EXPECT_EQ(r.steps, std::vector<std::string>{c.step});
        EXPECT_TRUE(r.lines.empty()) << r.joined();
    }
}

// The site forbids the calendar, yet the roster push still succeeds and one PUT is accepted.
TEST_F(RosterSite, CalendarFailuresDoNotStopTheRosterPush) {
    start({"calendar_status=403"});
    session();
    put_sv("ACC", sv_file(STAGED, CALENDAR));
    ASSERT_EQ(push(), 0) << rec.joined();
    // The calendar message is the second log line.
    EXPECT_EQ(rec.lines.at(1), "Calendar push forbidden HTTP 403.");
    EXPECT_EQ(lane("push/events"), (std::vector<std::string>{"push/events/run/3", "push/events/err/"}));
    // No ack hash is saved for a failed calendar push.
    EXPECT_EQ(text_of(cfg["last_calendar_ack_hash"]), "");
    EXPECT_EQ(view()["puts"], 1);

    Recorder down;
    cfg["base_url"] = "http://127.0.0.1:" + std::to_string(kx::testing::unused_port());
    // An unreachable site makes the calendar push return 1 with two log lines. The step's detail
    // equals the second line's text after "Calendar push: ".
    EXPECT_EQ(try_push_calendar_officer(cfg, cfg_dir, down.log(), down.step()), 1);
    ASSERT_EQ(down.lines.size(), 2u);
    EXPECT_TRUE(down.has_line_starting("Calendar push: ")) << down.joined();
    EXPECT_EQ(down.steps.back(), "push/events/err/" + down.lines[1].substr(std::string("Calendar push: ").size()));
}

// No site is used; only config.json is written and read back.
TEST_F(RosterSite, PushAcknowledgementIsSaved) {
    Config payload = Config::parse(STAGED);
    persist_push_ack(cfg, cfg_dir, payload, std::string("43"));
    Config saved = load_config(cfg_dir / "config.json");
    EXPECT_EQ(saved["last_push_ack_hash"], pushprep_hash(payload));
    EXPECT_EQ(saved["last_push_ack_revision"], "43");
    write_text(root / "a_file", "x");
    // The target lies below a regular file, so saving fails. The in-memory revision still changes
    // from "43" to empty for nullopt, and the hash stays the payload's.
    persist_push_ack(cfg, root / "a_file" / "sub", payload, std::nullopt);  // cannot be saved there
    EXPECT_EQ(cfg["last_push_ack_revision"], "");
    EXPECT_EQ(cfg["last_push_ack_hash"], pushprep_hash(payload));
}

// Runs the built program as its own process, so the config is saved first and uses the site's
// external address.
TEST_F(RosterSite, CommandLinePullAndPush) {
    start();
    legacy();
    cfg["base_url"] = site->external_base_url();
    put_sv("ACC", sv_file(STAGED));
    save_config(cfg, cfg_dir / "config.json");
    auto pull = kx::testing::run_program(KX_KORVANE_EXE, {"pull", "--config", path_text(cfg_dir / "config.json")});
    EXPECT_EQ(pull.status, 0) << pull.out << pull.err;
    EXPECT_NE(pull.out.find("Pull OK -> "), std::string::npos) << pull.out;
    // The legacy token must not appear in the pull's standard output.
    EXPECT_EQ(pull.out.find(demo::LEGACY_TOKEN), std::string::npos) << "the token never shows";
    auto push = kx::testing::run_program(KX_KORVANE_EXE, {"push", "--config", path_text(cfg_dir / "config.json")});
    EXPECT_EQ(push.status, 0) << push.out << push.err;
    EXPECT_EQ(view()["revision"], 43);
    EXPECT_FALSE(sv_still_staged());
}
