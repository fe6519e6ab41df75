// Login, profile refresh and the Battle.net link check against a loopback
// site; and the browser opener's address check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/flows/account.hpp"
#include "support/account_test_site.hpp"
#include "support/expect_error.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;

const char* KEY32 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // 32 zero bytes

using testing::error_of;

struct AccountFixture : ::testing::Test {
    testing::RecordingSite site;
    std::string base;
    Settings cfg;
    std::vector<std::string> logs;
    LogFn log = [this](const std::string& l) { logs.push_back(l); };
    // What the next answer of each route is.
    int status = 200;
    std::string body, content_type = "application/json";
    std::vector<std::string> opened;
    BrowserOpener saved_opener;

    void SetUp() override {
        auto answer = [this](const httplib::Request&, httplib::Response& r) {
            r.status = status;
            r.set_content(body, content_type.c_str());
        };
        site.srv.Post("/api/v1/companion/login", answer);
        site.srv.Get("/api/v1/companion/me", answer);
        site.srv.Post("/api/v1/companion/bnet/sync", answer);
        base = site.start("acct.test");
        cfg = Settings{};
        cfg.base_url = base + "/";
        cfg.wow_path = "";
        saved_opener = set_browser_opener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { set_browser_opener(saved_opener); }
    void login_session() {
        cfg.api_token = "sess-tok";
        cfg.payload_key = KEY32;
    }
};

TEST_F(AccountFixture, LoginErrorAnswersBecomeOneSentence) {
    struct Row {
        int status;
        std::string body, type, error;
    };
    std::vector<Row> rows = {
        {422,
         R"({"message":"The given data was invalid.","errors":{"email":["Email non valida.","Troppo corta."]}})",
         "application/json", "Email non valida."},
        // The 404 sentence names the site the user configured.
        {404, R"({"message":"Route missing"})", "application/json",
         "Korvane’s API was not found on this server (404): " + base +
             " does not offer it yet (/api/v1/companion/*)."},
        {429, "<html><body>Too Many Requests</body></html>", "text/html",
         "The site received too many requests. Try again in a minute."},
        {500, "  \n\t<!DOCTYPE html><html><body>Server Error</body></html>", "text/html",
         "The server answered with a web page (HTTP 500) instead of data. Usually the site does not offer "
         "Korvane’s API yet, or the site address is wrong."},
        {502, "", "text/plain", "The site answered HTTP 502 without a message."},
        {200, R"({"user":{"name":"Anna"},"guilds":[{"id":5}]})", "application/json",
         "Login OK, but the site sent no token"},
    };
    const Settings before = cfg;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        status = r.status;
        body = r.body;
        content_type = r.type;
        EXPECT_EQ(error_of([&] { cmd_login(cfg, "anna@example.org", "pw", log); }), r.error);
        EXPECT_EQ(cfg, before);  // nothing changes on a refused login
    }
    EXPECT_TRUE(logs.empty());
}

TEST_F(AccountFixture, LoginSendsTheExactBodyAndStoresTheSession) {
    body =
        R"({"token":"new-bearer","payload_key":")" + std::string(KEY32) +
        R"(","user":{"name":"Anna","email":"anna@site.example"},"bnet":{"battle_tag":"Anna#1234","linked":true},
              "guilds":[{"id":7,"name":"Alba","realm":"Nemesis","is_officer":true},{"id":9,"name":"B","realm":"R"}]})";
    json answer = cmd_login(cfg, "  anna@example.org ", "pässwörd \"q\"", log);
    EXPECT_EQ(answer.at("token"), "new-bearer");

    auto q = site.last("/api/v1/companion/login");
    EXPECT_EQ(q.body,
              "{\"email\": \"anna@example.org\", \"password\": \"pässwörd \\\"q\\\"\", \"device_name\": "
              "\"kx-companion\"}");
    EXPECT_EQ(q.get_header_value("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(q.get_header_value("Accept"), "application/json");
    EXPECT_FALSE(q.has_header("Authorization"));

    EXPECT_EQ(cfg.base_url, base);
    EXPECT_EQ(cfg.api_token, "new-bearer");
    EXPECT_EQ(cfg.email, "anna@site.example");  // the profile's address wins over the typed one
    EXPECT_EQ(cfg.guild_id, 7);
    EXPECT_EQ(cfg.is_officer, true);
    EXPECT_EQ(cfg.battle_tag, "Anna#1234");
    // No game folder: no addon update, only the login line (meta and news skip quietly).
    EXPECT_EQ(logs,
              (std::vector<std::string>{"Logged in as anna@example.org · Battle.net: Anna#1234 · guilds: 2 "
                                        "(session saved)"}));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"POST /api/v1/companion/login"}));
}

TEST_F(AccountFixture, FollowUpFailuresAreLoggedAndNeverFailTheLogin) {
    // No envelope key in the answer: the meta and news downloads cannot seal.
    body = R"({"token":"bearer-xyz","user":{"name":"A"},"guilds":[]})";
    fs::path wow = fs::temp_directory_path() / ("kx_login_wow_" + std::to_string(::getpid()));
    fs::create_directories(wow);
    // The class tool and the news addon installed: their data is refreshed.
    for (const char* folder : {"KorvaneClassTool", "KorvaneNews"}) {
        const fs::path addon = wow / "Interface" / "AddOns" / folder;
        fs::create_directories(addon);
        std::ofstream(addon / (std::string(folder) + ".toc")) << "## Version: 1.0\n";
    }
    cfg.wow_path = wow.string();
    EXPECT_NO_THROW(cmd_login(cfg, "a@b.c", "pw", log));
    EXPECT_EQ(logs.at(0), "Logged in as a@b.c · Battle.net: not linked · guilds: 0 (session saved)");
    EXPECT_EQ(logs.at(1), "Updating addons (Suite, Guild, Class, News, Wayline, Whispers, Loot, Loomwell)…");
    auto has_prefix = [&](const std::string& p) {
        for (const auto& l : logs)
            if (l.rfind(p, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has_prefix("Meta refresh failed: "));
    EXPECT_TRUE(has_prefix("News refresh failed: "));
    for (const auto& l : logs) EXPECT_EQ(l.find("bearer-xyz"), std::string::npos) << l;
    EXPECT_EQ(cfg.api_token, "bearer-xyz");

    // A game folder that is gone: the addon update itself fails, logged.
    logs.clear();
    cfg.wow_path = (wow / "missing").string();
    EXPECT_NO_THROW(cmd_login(cfg, "a@b.c", "pw", log));
    EXPECT_EQ(logs.at(2), "Addon update after login: WoW path not found: " + (wow / "missing").string());
    fs::remove_all(wow);
}

TEST_F(AccountFixture, ProfileRefresh) {
    EXPECT_EQ(error_of([&] { cmd_me(cfg, log); }), "Not logged in");
    login_session();

    status = 401;
    body = R"({"message":"Unauthenticated."})";
    EXPECT_EQ(error_of([&] { cmd_me(cfg, log); }), "SESSION_EXPIRED");
    status = 500;
    body = R"({"message":"Database down"})";
    EXPECT_EQ(error_of([&] { cmd_me(cfg, log); }), "Database down");

    status = 200;
    body =
        R"({"user":{"name":"Anna B"},"bnet":{"battle_tag":"","linked":false},"guilds":[{"id":3,"name":"G"}]})";
    cmd_me(cfg, log);
    EXPECT_EQ(cfg.user_name, "Anna B");
    EXPECT_EQ(cfg.api_token, "sess-tok");
    EXPECT_EQ(cfg.guild_id, 3);
    EXPECT_EQ(site.last("/api/v1/companion/me").get_header_value("Authorization"), "Bearer sess-tok");
}

TEST_F(AccountFixture, BattleNetAnswers) {
    EXPECT_EQ(error_of([&] { cmd_bnet_sync(cfg, log); }), "Log in before syncing Battle.net");
    login_session();
    cfg.battle_tag = "Old#1";

    struct Row {
        const char* name;
        int status;
        std::string body;
        bool open_browser;
        int result;  // -1: error expected
        std::string error;
        std::vector<std::string> logs, opened;
        std::string tag;
    };
    const std::string link = "https://oauth.battle.example/authorize?x=1";
    std::vector<Row> rows = {
        {"linked",
         200,
         R"({"message":"Battle.net aggiornato","bnet":{"battle_tag":"New#2"}})",
         true,
         0,
         "",
         {"Battle.net synced: New#2"},
         {},
         "New#2"},
        {"linked, no tag, no message",
         200,
         R"({"bnet":{}})",
         true,
         0,
         "",
         {"Battle.net sync OK"},
         {},
         "New#2"},
        {"needs link, browser",
         409,
         R"({"needs_link":true,"url":")" + link + R"("})",
         true,
         2,
         "",
         {"Battle.net not linked or its token expired — opening the browser…",
          "Finish linking Battle.net in the browser, then press Sync Battle.net again."},
         {link},
         "New#2"},
        {"needs link, watch",
         409,
         R"({"needs_link":true,"url":")" + link + R"("})",
         false,
         2,
         "",
         {"Battle.net not linked — skipped, going on with the pull."},
         {},
         "New#2"},
        {"needs link without address",
         409,
         R"({"needs_link":true,"url":"","message":"Collega Battle.net"})",
         true,
         -1,
         "Collega Battle.net",
         {},
         {},
         "New#2"},
        {"409 bare",
         409,
         R"({"needs_link":true})",
         true,
         -1,
         "Battle.net sync failed (site answered 409)",
         {},
         {},
         "New#2"},
        {"expired",
         401,
         R"({"message":"Unauthenticated."})",
         true,
         -1,
         "Session expired — log in to Korvane again.",
         {},
         {},
         "New#2"},
        {"server error page",
         500,
         "<html>oops</html>",
         true,
         -1,
         "Battle.net sync failed (site answered 500)",
         {},
         {},
         "New#2"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        status = r.status;
        body = r.body;
        logs.clear();
        opened.clear();
        if (r.result < 0) {
            EXPECT_EQ(error_of([&] { cmd_bnet_sync(cfg, log, r.open_browser); }), r.error);
        } else {
            EXPECT_EQ(exit_code(cmd_bnet_sync(cfg, log, r.open_browser)), r.result);
        }
        EXPECT_EQ(logs, r.logs);
        EXPECT_EQ(opened, r.opened);
        EXPECT_EQ(cfg.battle_tag, r.tag);
    }
    auto q = site.last("/api/v1/companion/bnet/sync");
    EXPECT_EQ(q.get_header_value("Authorization"), "Bearer sess-tok");
    EXPECT_FALSE(q.body.empty());
    EXPECT_NE(q.body, "{}");  // it travels sealed
}

TEST_F(AccountFixture, BrowserOpensOnlyWebAddresses) {
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "ftp://files.example/x", "https://",
                            "https:///path", "http://a.example/x y", "calc.exe", ""}) {
        logs.clear();
        EXPECT_FALSE(open_in_browser(bad, log)) << bad;
        EXPECT_EQ(logs,
                  (std::vector<std::string>{std::string("Browser not opened: only http/https addresses are "
                                                        "allowed (") +
                                            bad + ")."}));
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(open_in_browser("HTTPS://Site.example/link?a=1&b=2", log));
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://Site.example/link?a=1&b=2"}));
}

}  // namespace
}  // namespace kx
