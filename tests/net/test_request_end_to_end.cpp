// The local stand-in site, driven through the request function as the
// companion drives the real one.
#include <gtest/gtest.h>

#include "../../tools/devsite/demo.hpp"
#include "core/base/json.hpp"
#include "core/net/request.hpp"
#include "core/net/testing.hpp"
#include "support/devsite_process.hpp"
#include "support/test_cert.hpp"

using namespace kx;
namespace demo = kx::devsite::demo;
using kx::testing::DevsiteProcess;

namespace {

// Drives a DevsiteProcess site through request() as the companion client would: login, the
// enveloped profile, the bnet sync, logout, roster export under session and legacy tokens, a plain
// call from outside, HTTPS, and argument checks. session_cfg carries demo::PAYLOAD_KEY so request
// can open the enveloped answers. login sends no Settings, because the session and its key are
// what it returns. Each test owns its own site process, and the Devsite fixture clears the
// net_testing seams after every test so an added CA file does not leak into the next test.
Settings session_cfg() {
    Settings s;
    s.payload_key = demo::PAYLOAD_KEY;
    return s;
}

// Sends an empty bearer and no Settings. The wrong-password, rate-limited and successful logins
// all go through here, and the tests read its body as plain JSON.
Response login(const DevsiteProcess& site, const std::string& email, const std::string& password) {
    json body = {{"email", email}, {"password", password}, {"device_name", "kx-companion"}};
    return request(
        "POST", site.url("/api/v1/companion/login"), "",
        {.body = body.dump(),
         .headers = {{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "application/json"}}});
}

class Devsite : public ::testing::Test {
protected:
    // Runs after every test, so seams that a test installs (such as add_ca_file in HttpsMode)
    // never reach the next test.
    void TearDown() override { net_testing::reset(); }
};

}  // namespace

TEST_F(Devsite, AccountRoundTrip) {
    DevsiteProcess site;
    Settings cfg = session_cfg();

    Response bad = login(site, demo::EMAIL, "wrong");
    // A wrong password is answered with 422, and api_error_message turns that status and body into
    // the sentence shown to the user.
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(api_error_message(bad.status, bad.body), "These credentials do not match our records.");

    Response ok = login(site, demo::EMAIL, demo::PASSWORD);
    ASSERT_EQ(ok.status, 200);
    // Kept whole, because the /me answer below must equal this object field for field.
    json session = json::parse(ok.body);
    EXPECT_EQ(session["token"], demo::SESSION_TOKEN);
    EXPECT_EQ(session["payload_key"], demo::PAYLOAD_KEY);
    EXPECT_EQ(session["guilds"].size(), 2u);
    EXPECT_EQ(session["guilds"][0]["is_officer"], true);
    EXPECT_EQ(session["guilds"][1]["is_officer"], false);

    // The profile travels enveloped and opens to the same session object.
    Response me = request("GET", site.url("/api/v1/companion/me"), demo::SESSION_TOKEN, {.settings = &cfg});
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(me.body), session);

    Response bnet =
        request("POST", site.url("/api/v1/companion/bnet/sync"), demo::SESSION_TOKEN,
                {.body = "{}", .headers = {{"Content-Type", "application/json"}}, .settings = &cfg});
    ASSERT_EQ(bnet.status, 200);
    EXPECT_EQ(json::parse(bnet.body)["bnet"]["battle_tag"], demo::BATTLE_TAG);

    // After logout, the same token is checked on /me and must now get 401 with the site's
    // "Unauthenticated." message.
    Response out = request("POST", site.url("/api/v1/companion/logout"), demo::SESSION_TOKEN,
                           {.body = "{}", .settings = &cfg});
    EXPECT_EQ(out.status, 200);
    Response expired =
        request("GET", site.url("/api/v1/companion/me"), demo::SESSION_TOKEN, {.settings = &cfg});
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(json::parse(expired.body)["message"], "Unauthenticated.");
}

TEST_F(Devsite, SwitchesShapeTheErrorAnswers) {
    // Each "name=1" switch makes one endpoint answer with an error instead of success: login gives
    // 429, /me gives 401 and bnet sync gives 409.
    DevsiteProcess site({.switches = {"login429=1", "bnet_unlinked=1", "me401=1"}});
    Settings cfg = session_cfg();
    Response r = login(site, demo::EMAIL, demo::PASSWORD);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(api_error_message(r.status, r.body),
              "The site received too many requests. Try again in a minute.");
    EXPECT_EQ(
        request("GET", site.url("/api/v1/companion/me"), demo::SESSION_TOKEN, {.settings = &cfg}).status,
        401);
    Response b = request("POST", site.url("/api/v1/companion/bnet/sync"), demo::SESSION_TOKEN,
                         {.body = "{}", .settings = &cfg});
    EXPECT_EQ(b.status, 409);
    json j = json::parse(b.body);
    // The 409 body tells the client that linking is needed and carries the plain-HTTP address to
    // do it at.
    EXPECT_EQ(j["needs_link"], true);
    EXPECT_TRUE(j["url"].get<std::string>().starts_with("http://"));
}

TEST_F(Devsite, RosterExportIsEnvelopedForSessionAndLegacyToken) {
    DevsiteProcess site;
    Settings cfg = session_cfg();
    // Guild 7 is an officer guild under the session, so the x-is-officer header is "1". Revision
    // and etag headers must be present and non-empty.
    Response lua = request("GET", site.url("/api/v1/companion/guild/7/kx/roster?format=lua"),
                           demo::SESSION_TOKEN, {.settings = &cfg});
    ASSERT_EQ(lua.status, 200);
    EXPECT_NE(lua.body.find("guild = \"Alpha\""), std::string::npos);
    EXPECT_EQ(lua.header("x-is-officer"), "1");
    EXPECT_EQ(lua.header("x-token-scope"), "user");
    EXPECT_FALSE(lua.header("x-roster-revision").empty());
    EXPECT_FALSE(lua.header("etag").empty());

    Response member = request("GET", site.url("/api/v1/companion/guild/12/kx/roster?format=json"),
                              demo::SESSION_TOKEN, {.settings = &cfg});
    ASSERT_EQ(member.status, 200);
    EXPECT_EQ(member.header("x-is-officer"), "0");
    EXPECT_EQ(json::parse(member.body)["players"].size(), 3u);
    // A guild id the session does not belong to is refused with 403.
    EXPECT_EQ(request("GET", site.url("/api/v1/companion/guild/99/kx/roster?format=lua"), demo::SESSION_TOKEN,
                      {.settings = &cfg})
                  .status,
              403);

    // Legacy: the key comes from the token in the path, not payload_key.
    Settings legacy;
    // Legacy mode uses no session: the token is placed in the path as well as sent as the bearer.
    legacy.token = demo::LEGACY_TOKEN;
    Response old =
        request("GET", site.url(std::string("/api/v1/kx/roster/") + demo::LEGACY_TOKEN + "?format=lua"),
                demo::LEGACY_TOKEN, {.settings = &legacy});
    ASSERT_EQ(old.status, 200);
    EXPECT_NE(old.body.find("scope = \"guild\""), std::string::npos);
}

TEST_F(Devsite, AnotherProgramReachesItOverPlainHttp) {
    DevsiteProcess site;
    // Calling reset first means this request runs with no seam installed. external_base_url is the
    // address another program on the machine would use.
    net_testing::reset();  // no seam: as the korvane executable would call it
    Response r = request("POST", site.external_base_url() + "/api/v1/companion/login", "",
                         {.body = json({{"email", demo::EMAIL}, {"password", demo::PASSWORD}}).dump()});
    EXPECT_EQ(r.status, 200);
}

TEST_F(Devsite, HttpsMode) {
    kx::testing::TempDir dir;
    // The certificate lists only "localhost". add_ca_file below makes request trust it, so the
    // login over HTTPS can verify.
    auto cert = kx::testing::make_test_cert(dir.path(), {"localhost"});
    DevsiteProcess site({.https = true, .cert = cert.cert_path, .key = cert.key_path});
    net_testing::add_ca_file(cert.cert_path);
    Response r = login(site, demo::EMAIL, demo::PASSWORD);
    EXPECT_EQ(r.status, 200);
}

TEST_F(Devsite, RefusesBadOptions) {
    // Three bad argument sets: a switch with no "=value", an unknown flag, and --https given
    // without the certificate and key paths. Each must make the DevsiteProcess constructor throw.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--switch", "novalue"}, {"--bogus"}, {"--https"}}) {
        EXPECT_THROW(DevsiteProcess({.extra_args = extra}), std::runtime_error);
    }
}
