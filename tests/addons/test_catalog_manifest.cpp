// The add-on manifest and the status rows built from it, against an
// in-process stand-in for the site.
#include <gtest/gtest.h>

#include "core/addons/catalog.hpp"
#include "site_fixture.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::error_of;

namespace {

// The first location is tried first; the second answers when the first is missing or its body is
// not a JSON object.
const char* M1 = "/downloads/korvane-addons.json";
const char* M2 = "/downloads/marlet-addons.json";

class Manifest : public SiteTest {};

}  // namespace

// Each manifest form must give the same rows: an "addons" object or a flat one, plain strings or
// objects with a version, trimmed versions and labels, keys by catalog folder name, a class_full
// object overriding the class version and name (a bare string there is ignored), and 0 or false
// meaning no latest version.
TEST_F(Manifest, ShapesGiveTheSameRows) {
    struct Case {
        const char* what;
        Answer first, second;
        std::string guild_latest, class_latest, class_name, hub_name;
    } cases[] = {
        {"addons object",
         {200,
          R"({"addons":{"hub":{"version":" 1.2 ","label":" Suite X "},"guild":"2.0","class":{"version":"3"}}})"},
         {404, ""},
         "2.0",
         "3",
         "Korvane Class Tool (Meta Builds)",
         "Suite X"},
        {"flat form",
         {200, R"({"hub":{"version":"1.2","label":"Suite X"},"guild":{"version":2.0},"class":"3"})"},
         {404, ""},
         "2.0",
         "3",
         "Korvane Class Tool (Meta Builds)",
         "Suite X"},
        {"keyed by catalog name",
         {200, R"({"addons":{"KorvaneGuildTool":"2.0","guild":""}})"},
         {404, ""},
         "2.0",
         "",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
        {"class_full object",
         {200,
          R"({"addons":{"class":"1.0","class_full":{"version":"4.0","label":"Class Full","zip":"/x.zip"}}})"},
         {404, ""},
         "",
         "4.0",
         "Class Full",
         "Korvane Suite"},
        {"bare-string class_full ignored",
         {200, R"({"addons":{"class":"1.0","class_full":"9.9"}})"},
         {404, ""},
         "",
         "1.0",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
        {"byte-order mark",
         {200,
          "\xEF\xBB\xBF"
          R"({"addons":{"guild":"2.0"}})"},
         {404, ""},
         "2.0",
         "",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
        {"array at the first location",
         {200, R"([{"guild":"1"}])"},
         {200, R"({"guild":"2.0"})"},
         "2.0",
         "",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
        {"missing first location",
         {404, "{}"},
         {200, R"({"addons":{"guild":"2.0"}})"},
         "2.0",
         "",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
        {"zero and false versions",
         {200, R"({"addons":{"guild":{"version":0},"class":{"version":false}}})"},
         {404, ""},
         "",
         "",
         "Korvane Class Tool (Meta Builds)",
         "Korvane Suite"},
    };
    // Guild is installed at 1.9, so its update flag follows whether a latest version came through,
    // since 2.0 is newer.
    write_text(root / "KorvaneGuildTool" / "KorvaneGuildTool.toc", toc("1.9"));
    for (const auto& c : cases) {
        serve(M1, c.first);
        serve(M2, c.second);
        lines.clear();
        // true asks for the remote check; the logger collects what it reports.
        auto rows = cmd_addon_status(cfg, true, logger());
        const AddonStatus* guild = find_status(rows, "guild");
        EXPECT_EQ(guild->latest.value_or(""), c.guild_latest) << c.what;
        EXPECT_EQ(guild->update_available, !c.guild_latest.empty()) << c.what;
        EXPECT_EQ(find_status(rows, "class")->latest.value_or(""), c.class_latest) << c.what;
        EXPECT_EQ(find_status(rows, "class")->name, c.class_name) << c.what;
        EXPECT_EQ(rows[0].name, c.hub_name) << c.what;
        // The log must name the location that gave the manifest: the first when it answered 200
        // with a body not starting with '[', otherwise the second.
        std::string ok_url = url(c.first.status == 200 && c.first.body.find('[') != 0 ? M1 : M2);
        EXPECT_TRUE(logged("Manifest OK (" + ok_url + ")")) << c.what << "\n" << all_lines();
    }
}

// Whatever fails, exactly one line is logged, all eight rows still come without a latest version,
// and the offline hub rule still applies.
TEST_F(Manifest, FailuresAreLoggedOnceAndRowsStillCome) {
    struct Case {
        Answer first, second;
        std::string error;  // after "Manifest fetch failed: "
    } cases[] = {
        {{404, ""}, {500, ""}, "Manifest HTTP 500: "},
        {{200, "[]"}, {200, "\"text\""}, "Addon manifest must be a JSON object"},
        {{200, "{}"}, {200, "{nope"}, "Invalid addon manifest JSON: "},
        {{404, ""}, {200, "{\"a\":\"\xff\"}"}, "Invalid addon manifest JSON: "},
    };
    for (auto& c : cases) {
        // A 200 "{}" first answer marks the case where the first path is dropped, so the server's
        // own 404 JSON body answers; the conditional is used only for its side effect.
        c.first.status == 200 && c.first.body == "{}" ? drop(M1) : serve(M1, c.first);
        serve(M2, c.second);
        // The HTTP error text ends with the failing URL, which holds the port known only after
        // SetUp.
        if (c.error == "Manifest HTTP 500: ") c.error += url(M2);
        lines.clear();
        auto rows = cmd_addon_status(cfg, true, logger());
        ASSERT_EQ(lines.size(), 1u) << all_lines();
        EXPECT_EQ(lines[0].rfind("Remote version check skipped: Manifest fetch failed: " + c.error, 0), 0u)
            << lines[0];
        EXPECT_EQ(rows.size(), 8u);
        for (const auto& r : rows) EXPECT_FALSE(r.latest) << r.id;
        EXPECT_TRUE(rows[0].update_available) << "shared library missing";
    }
    // A blank Site URL is thrown straight from fetch_addon_manifest rather than logged.
    Settings c = cfg;
    c.base_url = " ";
    EXPECT_EQ(error_of([&] { fetch_addon_manifest(c); }),
              "Set the Site URL in the settings to check addon versions.");
    // Site down: the connection error is the reason.
    site.stop();
    // Any waits the network layer makes go through this hook, here a no-op, so the refused
    // connection is reported without delay.
    kx::net_testing::set_sleep_hook([](double) {});
    lines.clear();
    cmd_addon_status(cfg, true, logger());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Remote version check skipped: Manifest fetch failed: ", 0), 0u);
}

// The session token wins once set; the legacy token is sent only while api_token is empty. The
// "{}" object at the first location means each fetch makes one request, hence two headers.
TEST_F(Manifest, BearerIsSessionThenLegacyToken) {
    serve(M1, {200, "{}"});
    cfg.token = "kx_legacy";
    fetch_addon_manifest(cfg);
    cfg.api_token = "session";
    fetch_addon_manifest(cfg);
    ASSERT_EQ(auth.size(), 2u);
    EXPECT_EQ(auth[0], "Bearer kx_legacy");
    EXPECT_EQ(auth[1], "Bearer session");
}
