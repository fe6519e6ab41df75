// Manifest, downloads, update and the class-tool check against an
// in-process stand-in for the site.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "site_fixture.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::error_of;

namespace {

// M1 is the first manifest location the client asks and M2 the second. The cases below show M2
// being used when M1 answers non-200 or with a JSON array. When both fail, M2's error is the one
// reported.
const char* M1 = "/downloads/korvane-addons.json";
const char* M2 = "/downloads/marlet-addons.json";

// Builds an addon archive holding folder/folder.toc at the given version plus a Core.lua.
// with_shared adds a KorvaneShared folder at 1.0; serve_all asks for it only on the hub, so
// installing the hub also creates KorvaneShared.
std::string addon_zip(const std::string& folder, const std::string& version, bool with_shared = false) {
    std::vector<ZipItem> items{{folder + "/" + folder + ".toc", toc(version)}, {folder + "/Core.lua", "-- core"}};
    if (with_shared) items.push_back({"KorvaneShared/KorvaneShared.toc", toc("1.0")});
    return _build_zip(items);
}

class Manifest : public SiteTest {};

}  // namespace

TEST_F(Manifest, ShapesGiveTheSameRows) {
    struct Case {
        const char* what;
        Answer first, second;
        std::string guild_latest, class_latest, class_name, hub_name;
    } cases[] = {
        {"addons object",
         {200, R"({"addons":{"hub":{"version":" 1.2 ","label":" Suite X "},"guild":"2.0","class":{"version":"3"}}})"},
         {404, ""}, "2.0", "3", "Korvane Class Tool (Meta Builds)", "Suite X"},
        {"flat form", {200, R"({"hub":{"version":"1.2","label":"Suite X"},"guild":{"version":2.0},"class":"3"})"},
         {404, ""}, "2.0", "3", "Korvane Class Tool (Meta Builds)", "Suite X"},
        {"keyed by catalog name", {200, R"({"addons":{"KorvaneGuildTool":"2.0","guild":""}})"}, {404, ""}, "2.0", "",
         "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
        {"class_full object",
         {200, R"({"addons":{"class":"1.0","class_full":{"version":"4.0","label":"Class Full","zip":"/x.zip"}}})"},
         {404, ""}, "", "4.0", "Class Full", "Korvane Suite"},
        {"bare-string class_full ignored", {200, R"({"addons":{"class":"1.0","class_full":"9.9"}})"}, {404, ""}, "",
         "1.0", "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
        {"byte-order mark", {200, "\xEF\xBB\xBF" R"({"addons":{"guild":"2.0"}})"}, {404, ""}, "2.0", "",
         "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
        {"array at the first location", {200, R"([{"guild":"1"}])"}, {200, R"({"guild":"2.0"})"}, "2.0", "",
         "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
        {"missing first location", {404, "{}"}, {200, R"({"addons":{"guild":"2.0"}})"}, "2.0", "",
         "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
        {"zero and false versions", {200, R"({"addons":{"guild":{"version":0},"class":{"version":false}}})"},
         {404, ""}, "", "", "Korvane Class Tool (Meta Builds)", "Korvane Suite"},
    };
    // A local guild tool at 1.9 means any remote guild version in the cases is newer. So
    // update_available must be true exactly when a guild latest is expected; version 0 or false
    // yields none and offers no update.
    write_text(root / "KorvaneGuildTool" / "KorvaneGuildTool.toc", toc("1.9"));
    for (const auto& c : cases) {
        serve(M1, c.first);
        serve(M2, c.second);
        // Cleared per case so logged() sees only this run's lines.
        lines.clear();
        auto rows = cmd_addon_status(cfg, true, logger());
        const AddonStatus* guild = find_status(rows, "guild");
        EXPECT_EQ(guild->latest.value_or(""), c.guild_latest) << c.what;
        EXPECT_EQ(guild->update_available, !c.guild_latest.empty()) << c.what;
        EXPECT_EQ(find_status(rows, "class")->latest.value_or(""), c.class_latest) << c.what;
        EXPECT_EQ(find_status(rows, "class")->name, c.class_name) << c.what;
        // The first row is the hub: its name is the manifest label when one is given and Korvane
        // Suite otherwise.
        EXPECT_EQ(rows[0].name, c.hub_name) << c.what;
        // The manifest comes from M1 when it answered 200 with a body not starting with '[', and
        // from M2 otherwise. For instance, the array case and the 404 case both expect the OK line
        // to name M2.
        std::string ok_url = url(c.first.status == 200 && c.first.body.find('[') != 0 ? M1 : M2);
        EXPECT_TRUE(logged("Manifest OK (" + ok_url + ")")) << c.what << "\n" << all_lines();
    }
}

// A failed manifest must give exactly one log line and still return the rows, none with a latest
// version. Each case makes both locations fail, and the message checked is the one from the second
// location.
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
        // The "{}" case drops M1 instead of serving it, so M1 answers 404, as dropped paths do
        // elsewhere in this file.
        c.first.status == 200 && c.first.body == "{}" ? drop(M1) : serve(M1, c.first);
        serve(M2, c.second);
        // The HTTP 500 message ends with the URL of M2, which is only known once the fixture runs,
        // so it is appended here.
        if (c.error == "Manifest HTTP 500: ") c.error += url(M2);
        lines.clear();
        auto rows = cmd_addon_status(cfg, true, logger());
        // The skip notice is the only line; the first location's failure adds none of its own.
        ASSERT_EQ(lines.size(), 1u) << all_lines();
        EXPECT_EQ(lines[0].rfind("Remote version check skipped: Manifest fetch failed: " + c.error, 0), 0u) << lines[0];
        // Eight rows come back even though no manifest was read.
        EXPECT_EQ(rows.size(), 8u);
        for (const auto& r : rows) EXPECT_FALSE(r.latest) << r.id;
        // No KorvaneShared folder exists in this test, so the hub row asks for an update even
        // without a remote version.
        EXPECT_TRUE(rows[0].update_available) << "shared library missing";
    }
    // A copy, so the blank base_url does not reach the site-down check below, which still uses
    // cfg.
    Config c = cfg;
    c["base_url"] = " ";
    // A base_url of only a space counts as unset.
    EXPECT_EQ(error_of([&] { fetch_addon_manifest(c); }), "base_url required to check addon versions");
    // Site down: the connection error is the reason.
    site.stop();
    // With the site stopped, the sleep hook is replaced by one that returns at once, so any sleep
    // the network code asks for costs no time.
    kx::net_testing::set_sleep_hook([](double) {});
    lines.clear();
    cmd_addon_status(cfg, true, logger());
    ASSERT_EQ(lines.size(), 1u);
    // Only the prefix is checked; the rest is the connection error, whose text the test does not
    // fix.
    EXPECT_EQ(lines[0].rfind("Remote version check skipped: Manifest fetch failed: ", 0), 0u);
}

// The header uses token alone, and api_token once both are set; auth records each request's
// Authorization header in order.
TEST_F(Manifest, BearerIsSessionThenLegacyToken) {
    serve(M1, {200, "{}"});
    cfg["token"] = "kx_legacy";
    fetch_addon_manifest(cfg);
    cfg["api_token"] = "session";
    fetch_addon_manifest(cfg);
    ASSERT_EQ(auth.size(), 2u);
    EXPECT_EQ(auth[0], "Bearer kx_legacy");
    EXPECT_EQ(auth[1], "Bearer session");
}

class Download : public SiteTest {};

// Covers a 100000-byte body and an empty one, the download error texts, and the ordered list of
// addresses tried for the full class tool.
TEST_F(Download, ErrorsProgressAndTheClassToolList) {
    serve("/ok.zip", {200, std::string(100000, 'z')});
    serve("/empty.zip", {200, ""});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    {
        // The scope routes progress to this callback until the block ends; the last report must
        // have got equal to all 100000 bytes.
        DownloadProgressScope scope([&](std::uint64_t got, std::uint64_t total) { seen.emplace_back(got, total); });
        EXPECT_EQ(_download_bytes(url("/ok.zip"), "", &cfg).size(), 100000u);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, 100000u);
    // Returns the message of what _download_bytes throws for the given path.
    auto err = [&](const std::string& path) { return error_of([&] { _download_bytes(url(path), "", &cfg); }); };
    EXPECT_EQ(err("/missing.zip"), "Download failed HTTP 404: " + url("/missing.zip"));
    // A 200 answer with no body is an error, not an empty result.
    EXPECT_EQ(err("/empty.zip"), "Empty download: " + url("/empty.zip"));

    // The class tool's list: manifest zip first, then the fixed paths, no repeats.
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"/downloads/KorvaneClassTool-Full.zip"}}})"});
    // The relative zip path is made absolute against the site, and because it equals the fixed
    // download path it appears once. With no token set, the class-tool API address is absent.
    EXPECT_EQ(_class_full_urls(cfg), (std::vector<std::string>{url("/downloads/KorvaneClassTool-Full.zip")}));
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"https://cdn.example/full.zip"}}})"});
    cfg["token"] = "kx_abc";
    // With a token the list is the manifest zip, then the fixed download path, then the class-tool
    // API address.
    EXPECT_EQ(_class_full_urls(cfg),
              (std::vector<std::string>{"https://cdn.example/full.zip", url("/downloads/KorvaneClassTool-Full.zip"),
                                        url("/api/v1/companion/addons/class-tool")}));
    serve(M1, {200, R"({"class_full":{"zip":"other.zip"}})"});  // flat form: no zip taken
    // A class_full outside an addons object gives no zip, leaving only the two fixed addresses.
    EXPECT_EQ(_class_full_urls(cfg).size(), 2u);
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"other.zip"}}})"});
    // A zip path without a leading slash still resolves under the site root.
    EXPECT_EQ(_class_full_urls(cfg)[0], url("/other.zip"));
}

// No manifest zip is served, so the fixed download path fails with 404 and that failure is logged.
// The class-tool API address then installs version 6.0.
TEST_F(Download, ClassToolTriesEachAddress) {
    cfg["api_token"] = "tok-123";
    serve("/api/v1/companion/addons/class-tool", {200, _build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("6.0")}})});
    ASSERT_EQ(cmd_install_addon(cfg, "class", logger()), 0);
    EXPECT_TRUE(logged("Class Tool Full attempt failed: Download failed HTTP 404: " +
                       url("/downloads/KorvaneClassTool-Full.zip")));
    EXPECT_EQ(read_toc_version(root / "KorvaneClassTool" / "KorvaneClassTool.toc"), "6.0");
    // The session token must not appear in any log line.
    for (const auto& l : lines) EXPECT_EQ(l.find("tok-123"), std::string::npos) << l;

    drop("/api/v1/companion/addons/class-tool");
    // When every address fails, the thrown message carries the last failure, here the API
    // address's 404.
    EXPECT_EQ(error_of([&] { cmd_install_addon(cfg, "class", logger()); }),
              "Class Tool Full (Meta Builds) download failed. Download failed HTTP 404: " +
                  url("/api/v1/companion/addons/class-tool"));
    EXPECT_EQ(read_toc_version(root / "KorvaneClassTool" / "KorvaneClassTool.toc"), "6.0") << "left as it was";
}

// The zip is given as a relative path, the site's absolute URL, an upper-case LOOPBACK.test host,
// and a mirror host on the same port. The archive request must carry the Bearer header for the
// first three cases and none for the mirror.
TEST_F(Download, ClassToolSessionGoesOnlyToTheSite) {
    // The same stand-in answers as another host, as a download mirror would.
    kx::net_testing::map_host("mirror.test", site.port());
    std::string port = std::to_string(site.port());
    std::string zip = _build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("6.1")}});
    serve("/x/full.zip", {200, zip});
    cfg["api_token"] = "tok-123";
    struct Case {
        std::string manifest_zip;
        std::string bearer;  // Authorization header of the archive download
    } cases[] = {
        {"/x/full.zip", "Bearer tok-123"},
        {url("/x/full.zip"), "Bearer tok-123"},
        {"http://LOOPBACK.test:" + port + "/x/full.zip", "Bearer tok-123"},
        {"http://mirror.test:" + port + "/x/full.zip", ""},
    };
    for (const auto& c : cases) {
        // Each case's manifest names its zip address under addons.class_full.
        serve(M1, {200, json{{"addons", {{"class_full", {{"zip", c.manifest_zip}}}}}}.dump()});
        ASSERT_EQ(cmd_install_addon(cfg, "class", logger()), 0) << c.manifest_zip;
        std::string sent = "<none>";
        auto paths = hit_paths();
        // hit_paths and auth are read as parallel lists, so index i of one belongs with index i of
        // the other.
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == "/x/full.zip") sent = auth[i];
        EXPECT_EQ(sent, c.bearer) << c.manifest_zip;
        // hits and auth are cleared under mu so the next case starts with empty records.
        std::lock_guard<std::mutex> g(mu);
        hits.clear();
        auth.clear();
    }
}

class Commands : public SiteTest {
protected:
    // Serves every catalog entry's archive at the given version, with KorvaneShared only inside
    // the hub's. It also serves a manifest listing each id at that version.
    void serve_all(const std::string& version) {
        for (const auto& e : ADDON_CATALOG)
            serve(e.zip_path, {200, addon_zip(e.folder, version, e.id == "hub")});
        json m = {{"addons", json::object()}};
        for (const auto& e : ADDON_CATALOG) m["addons"][e.id] = {{"version", version}};
        serve(M1, {200, m.dump()});
    }
};

// Installing target KVG downloads the hub archive before the guild tool's, and both folders plus
// KorvaneShared end up on disk.
TEST_F(Commands, InstallGuildInstallsTheSuiteFirst) {
    serve_all("1.0");
    ASSERT_EQ(cmd_install_addons(cfg, "KVG", logger()), 0);
    std::vector<std::string> downloads;
    for (const auto& p : hit_paths())
        if (p.find(".zip") != std::string::npos) downloads.push_back(p);
    EXPECT_EQ(downloads, (std::vector<std::string>{"/downloads/Korvane.zip", "/downloads/KorvaneGuildTool.zip"}));
    EXPECT_TRUE(logged("Downloading Korvane Suite from " + url("/downloads/Korvane.zip") + " …"));
    EXPECT_TRUE(fs::exists(root / "KorvaneShared" / "KorvaneShared.toc"));
    EXPECT_TRUE(fs::exists(root / "KorvaneGuildTool" / "KorvaneGuildTool.toc"));

    // Nothing outdated: one "up to date" line for the hub and one for the guild tool.
    lines.clear();
    // With local and remote both at 1.0, updating guild logs exactly two up-to-date lines, hub
    // first.
    ASSERT_EQ(cmd_update_addons(cfg, "guild", logger()), 0);
    std::vector<std::string> up;
    for (const auto& l : lines)
        if (l.find("up to date") != std::string::npos) up.push_back(l);
    EXPECT_EQ(up, (std::vector<std::string>{"Korvane Suite up to date (local 1.0, remote 1.0)",
                                            "KorvaneGuildTool up to date (local 1.0, remote 1.0)"}));
}

// After installing all at 1.0, the site moves to 1.1 with the loot archive gone. The update logs
// that error, carries on with the rest, and returns 1.
TEST_F(Commands, UpdateInstallsWhatIsOutdatedAndReportsFailures) {
    serve_all("1.0");
    ASSERT_EQ(cmd_install_addons(cfg, "all", logger()), 0);
    serve_all("1.1");
    drop("/downloads/KorvaneLoot.zip");
    lines.clear();
    EXPECT_EQ(cmd_update_addons(cfg, "all", logger()), 1);
    EXPECT_TRUE(logged("Updating Korvane Suite: 1.0 -> 1.1"));
    EXPECT_TRUE(logged("ERROR KorvaneLoot: Download failed HTTP 404: " + url("/downloads/KorvaneLoot.zip")));
    EXPECT_EQ(read_toc_version(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc"), "1.1") << "the loop goes on";
    // The addon whose download failed keeps its installed 1.0.
    EXPECT_EQ(read_toc_version(root / "KorvaneLoot" / "KorvaneLoot.toc"), "1.0");
    // Missing addon shows as "missing".
    fs::remove_all(root / "KorvaneNews");
    lines.clear();
    // A removed addon folder is reported as missing, installed, and the call returns 0.
    EXPECT_EQ(cmd_update_addons(cfg, "news", logger()), 0);
    EXPECT_TRUE(logged("Updating KorvaneNews: missing -> 1.1"));
    // An unknown target throws CompanionError instead of returning a status.
    EXPECT_THROW(cmd_install_addons(cfg, "bogus", logger()), CompanionError);
}

// The full package carries a KorvaneClassTool_Data folder with a data file. The steps below show
// when _ensure_class_meta_builds installs it and what it logs.
TEST_F(Commands, ClassCheckInstallsTheFullPackage) {
    serve_all("1.0");
    serve("/downloads/KorvaneClassTool-Full.zip",
          {200, _build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("2.0")},
                            {"KorvaneClassTool_Data/KorvaneClassTool_Data.toc", toc("2.0")},
                            {"KorvaneClassTool_Data/MarletData.lua", "ns.DB = {} generated = \"2025-01-01\""}})});
    // A free class tool with real data only inside the addon is not full.
    write_text(root / "KorvaneClassTool" / "KorvaneClassTool.toc", toc("1.0"));
    // Data only under KorvaneClassTool/Data, with no KorvaneClassTool_Data folder, makes the check
    // install the full package, after which class_tool_is_full holds.
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua", "ns.DB = {} generated = \"2025-02-01\"");
    EXPECT_EQ(_ensure_class_meta_builds(cfg, logger()), 0);
    EXPECT_TRUE(logged(
        "Class Tool: meta data missing, Free stub, or LoD folder absent — installing Full (Meta Builds)…"));
    EXPECT_TRUE(class_tool_is_full(root / "KorvaneClassTool"));
    // The installed package brought its data folder, so no login hint is logged.
    EXPECT_FALSE(logged("Class Tool Full zip on disk; login to pull the latest site meta."));
    // Not installed: nothing happens.
    fs::remove_all(root / "KorvaneClassTool");
    lines.clear();
    // With the class tool folder gone, the check does nothing and logs nothing.
    EXPECT_EQ(_ensure_class_meta_builds(cfg, logger()), 0);
    EXPECT_TRUE(lines.empty());
    // The package still without data: told to log in.
    serve("/downloads/KorvaneClassTool-Full.zip",
          {200, _build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("2.0")}})});
    // The data folder from the first install is removed so that installing the data-less package
    // leaves none on disk.
    fs::remove_all(root / "KorvaneClassTool_Data");
    write_text(root / "KorvaneClassTool" / "KorvaneClassTool.toc", toc("1.0"));
    EXPECT_EQ(_ensure_class_meta_builds(cfg, logger()), 0);
    EXPECT_TRUE(logged("Class Tool Full zip on disk; login to pull the latest site meta."));
    // Download failure: reported, 1.
    drop("/downloads/KorvaneClassTool-Full.zip");
    lines.clear();
    // With the archive dropped, the check returns 1 and its last line reports the download
    // failure.
    EXPECT_EQ(_ensure_class_meta_builds(cfg, logger()), 1);
    EXPECT_EQ(lines.back().rfind("Class Tool Full: Class Tool Full (Meta Builds) download failed. ", 0), 0u);
}

TEST_F(Download, ProgressBarOnlyOnATerminal) {
    // 3u << 20 is 3145728 bytes, checked whole below.
    serve("/big.zip", {200, std::string(3u << 20, 'z')});
    // Standard error becomes a pseudo-terminal for the call.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Flushed before fd 2 is swapped, so output buffered earlier does not land on the terminal; it
    // is flushed again before restoring, so the bar's output does.
    std::fflush(stderr);
    // The original standard error is saved so it can be put back after the download.
    int saved = ::dup(2);
    ::dup2(slave, 2);
    std::string body = _download_bytes(url("/big.zip"), "", &cfg);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(slave);
    EXPECT_EQ(body.size(), 3u << 20);
    std::string shown;
    char buf[4096];
    // Drains the master until no data arrives within 200 ms or read returns 0 or an error, as can
    // happen once the slave is closed.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    // The terminal output must name the file and reach 100%.
    EXPECT_NE(shown.find("big.zip"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

    // A scope with no sink silences the bar, as the window does with its own.
    DownloadProgressScope silent{ProgressFn{}};
    ::testing::internal::CaptureStderr();
    _download_bytes(url("/big.zip"), "", &cfg);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
