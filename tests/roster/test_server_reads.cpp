// The site's roster reads and the pull against a scripted in-process site,
// for answers the stand-in site never gives.
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/config/site_values.hpp"
#include "core/net/envelope.hpp"
#include "core/roster/roster.hpp"
#include "roster_fixture.hpp"
#include "support/loopback_server.hpp"

using namespace kx;
using namespace kx::test;

namespace {

// Used both as cfg.token and as the source of the key that seals every sealed answer, so the
// client and the scripted site work from the same token; changing it in only one place would put
// the two keys apart.
const std::string TOKEN = "kx_ScriptedSiteToken1234567890";

// One scripted reply. With sealed false the body goes out as plain text under its own status,
// which is how the 304, 502 and 401 replies below are sent.
struct Answer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    bool sealed = true;

    // Most answers give only a status and a body; the rest keep their defaults.
    Answer(int s = 200, std::string b = {}, std::map<std::string, std::string> h = {}, bool seal = true)
        : status(s), body(std::move(b)), headers(std::move(h)), sealed(seal) {}
};

// Extends GameFolder with a loopback HTTP server whose roster replies each test picks by assigning
// lua or json_answer before calling the client code.
class ScriptedSite : public GameFolder {
public:
    kx::testing::LoopbackServer<> server;
    // lua answers roster GETs without format=json and json_answer those with it. The handler reads
    // them through the captured this at request time, so a new assignment applies to the next
    // request.
    Answer lua, json_answer;

    // Routes are registered before start(); only then is cfg pointed at the running server's root
    // URL, with the scripted token.
    void SetUp() override {
        GameFolder::SetUp();
        // The pattern takes any single \w+ segment after /roster/, so every roster name reaches
        // this one handler.
        server.srv.Get(R"(/api/v1/kx/roster/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
            // For example, ?format=json gets json_answer, while no format or any other value gets
            // lua.
            const Answer& a = q.get_param_value("format") == "json" ? json_answer : lua;
            r.status = a.status;
            // Headers are copied verbatim; the tests use this for X-Roster-Revision and
            // X-Is-Officer.
            for (const auto& [k, v] : a.headers) r.set_header(k, v);
            // Sealed bodies are wrapped by seal_payload with a text/plain inner type and served as
            // site::ENVELOPE_CONTENT_TYPE.
            if (a.sealed)
                r.set_content(seal_payload(a.body, hkdf_payload_key(TOKEN), std::string("text/plain")),
                              site::ENVELOPE_CONTENT_TYPE);
            else
                r.set_content(a.body, "text/plain");
        });
        // Every PUT is accepted with revision 43. The accepted-push test expects that number in
        // its log line.
        server.srv.Put(R"(/api/v1/kx/roster/(\w+))", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(
                seal_payload(R"({"revision":43})", hkdf_payload_key(TOKEN), std::string("application/json")),
                site::ENVELOPE_CONTENT_TYPE);
        });
        server.start();
        cfg.base_url = server.url("");
        cfg.token = TOKEN;
        cfg.api_token = "";
    }
};

}  // namespace

// A numeric header wins over the body: "57" gives 57 even though the body says 9. A header that is
// not a plain non-negative number ("5a", "-3") is passed over for the body's meta revision, 9. A
// body with no revision gives nothing and logs nothing. A 500 gives nothing and one line with the
// status, even though a valid header is present.
TEST_F(ScriptedSite, ServerRevision) {
    struct Case {
        Answer answer;
        std::optional<long long> want;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{200, "revision = 9", {{"X-Roster-Revision", "57"}}}, 57, {}},
        {{200, "meta = { revision = 9 }", {{"X-Roster-Revision", "5a"}}}, 9, {}},
        {{200, "meta = { revision = 9 }", {{"X-Roster-Revision", "-3"}}}, 9, {}},
        {{200, "no revision here", {}}, std::nullopt, {}},
        {{500, "oops", {{"X-Roster-Revision", "57"}}},
         std::nullopt,
         {"Could not read the site’s revision (site answered 500)"}},
    };
    for (const auto& c : cases) {
        lua = c.answer;
        // A fresh Recorder for each case keeps the lines of earlier cases out of the comparison.
        Recorder rec;
        EXPECT_EQ(fetch_server_revision(cfg, rec.log()), c.want) << c.answer.body;
        EXPECT_EQ(rec.lines, c.lines);
    }
}

// Only a JSON object counts. "[1,2]" parses but gives no value and no line; text that is not JSON
// logs one line; a 404 logs its status.
TEST_F(ScriptedSite, ServerRoster) {
    struct Case {
        Answer answer;
        bool object;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{200, R"({"roster":{"players":[]}})"}, true, {}},
        {{200, "[1,2]"}, false, {}},
        {{200, "<html>not json</html>"}, false, {"The site’s roster is not valid JSON."}},
        {{404, "{}"}, false, {"Could not read the site’s roster (site answered 404)"}},
    };
    for (const auto& c : cases) {
        json_answer = c.answer;
        Recorder rec;
        EXPECT_EQ(fetch_server_roster_json(cfg, rec.log()).has_value(), c.object) << c.answer.body;
        EXPECT_EQ(rec.lines, c.lines);
    }
}

// The staged ACC request gives the push something to send. In the first run the revision (9)
// reads, but the roster is an array, so the stop comes at the merge step. In the second run the
// revision read fails first. steps.back() names the stage that stopped.
TEST_F(ScriptedSite, ForcePushStopsWhenTheSiteRosterIsNotAnObject) {
    put_sv("ACC", sv_file(R"({"players":[{"name":"A"}],"base_revision":1})"));
    lua = {200, "revision = 9"};
    json_answer = {200, R"(["not","an","object"])"};
    Recorder rec;
    EXPECT_EQ(
        exit_code(cmd_push(cfg, cfg_dir, {.force = true, .do_calendar = false}, {rec.log(), rec.step()})), 1);
    EXPECT_TRUE(rec.has_line("Force push stopped: could not read the site’s roster to merge safely."))
        << rec.joined();
    EXPECT_EQ(rec.steps.back(), "push/roster/err/merge");

    lua = {503, "down"};
    Recorder rec2;
    EXPECT_EQ(
        exit_code(cmd_push(cfg, cfg_dir, {.force = true, .do_calendar = false}, {rec2.log(), rec2.step()})),
        1);
    EXPECT_TRUE(rec2.has_line("Force push stopped: could not read the site’s revision.")) << rec2.joined();
    EXPECT_EQ(rec2.steps.back(), "push/roster/err/revision");
}

TEST_F(ScriptedSite, PullRefusalsLeaveTheDataFileAlone) {
    // The data file is seeded with "old" so that each refusal can be shown to leave it unwritten.
    write_text(data_path(), "old");
    struct Case {
        Answer answer;
        int result;
        std::string line, step;
    };
    // Each case exits 1 with exactly one line. For 502, the newline becomes a space, \x01 stays,
    // and \xff becomes U+FFFD. The message keeps 180 characters of the body: the 13 before the x
    // run plus 167 x. A 200 body that is not UTF-8 is refused before anything is written.
    const std::vector<Case> cases = {
        {{304, "", {}, false},
         1,
         "Pull: not modified (304) — iLvl/score not refreshed.",
         "pull/members/skip/304"},
        {{502, std::string("it's \"bad\"\n\x01\xff") + std::string(400, 'x'), {}, false},
         1,
         "Pull failed (site answered 502): it's \"bad\" \x01\xEF\xBF\xBD" + std::string(167, 'x'),
         "pull/members/err/HTTP 502"},
        {{200, "guild = \"Alpha\"\n\xff\xfe", {}},
         1,
         "Pull failed: the roster data from the site is not valid UTF-8 text.",
         "pull/members/err/utf8"},
    };
    for (const auto& c : cases) {
        lua = c.answer;
        Recorder rec;
        EXPECT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), c.result);
        EXPECT_EQ(rec.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(rec.steps.back(), c.step);
        EXPECT_EQ(read_text(data_path()), "old");
    }
}

// Revision and scope come from the meta table of the pulled Lua text (42, "guild"). Without an
// X-Is-Officer header, cfg.is_officer keeps its value. Without an ETag, no .kx_etag file is made.
TEST_F(ScriptedSite, PullReportsRevisionFromTheFileAndLeavesOfficerAlone) {
    lua = {200, "KorvaneGuildToolDB_Import = {\n  meta = { revision = 42, scope = \"guild\" },\n}\n"};
    cfg.is_officer = false;
    Recorder rec;
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0);
    EXPECT_EQ(rec.lines.at(0),
              "Pull OK → " + path_text(data_path()) +
                  " (revision: 42, scope: guild, itemLevel=0 rioScore=0 guild_dump=no analyzer=no)");
    EXPECT_EQ(cfg.is_officer, false) << "no x-is-officer header, no change";
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"pull/roster/run/", "pull/roster/ok/rev=42",
                                                   "pull/members/run/", "pull/members/skip/no dump"}));
    EXPECT_FALSE(fs::exists(cfg_dir / ".kx_etag")) << "no etag, no cache";

    // "-- nothing" has no meta table, so revision and scope show as "?". A header value of "0"
    // turns is_officer off.
    lua = {200, "-- nothing", {{"X-Is-Officer", "0"}}};
    cfg.is_officer = true;
    Recorder rec2;
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec2.log(), rec2.step()})), 0);
    EXPECT_EQ(rec2.steps.at(1), "pull/roster/ok/rev=?");
    EXPECT_NE(rec2.lines.at(0).find("(revision: ?, scope: ?,"), std::string::npos);
    EXPECT_EQ(cfg.is_officer, false);
}

// The PUT is accepted (revision 43), but the following pull gets a plain 401. The command returns
// 401, and the staged request in SavedVariables is still set to nil.
TEST_F(ScriptedSite, AcceptedPushThenFailingPullReturnsThePullResultAndBlanksAnyway) {
    auto sv = put_sv("ACC", sv_file(R"({"players":[{"name":"A"}],"base_revision":1})"));
    lua = {401, R"({"message":"Unauthenticated."})", {}, false};
    Recorder rec;
    EXPECT_EQ(exit_code(cmd_push(cfg, cfg_dir, {.do_calendar = false}, {rec.log(), rec.step()})), 401);
    EXPECT_TRUE(rec.has_line("Push OK (revision 43). Pulling the fresh data…")) << rec.joined();
    EXPECT_NE(read_text(sv).find("[\"pushRequestJson\"] = nil,"), std::string::npos);
}
