// Downloads, install and update commands and the class-tool check against
// an in-process stand-in for the site.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "core/base/json.hpp"
#include "core/config/journal.hpp"
#include "i18n/i18n.hpp"
#include "site_fixture.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::error_of;

namespace {

const char* M1 = "/downloads/korvane-addons.json";

std::string addon_zip(const std::string& folder, const std::string& version, bool with_shared = false) {
    std::vector<ZipItem> items{{folder + "/" + folder + ".toc", toc(version)},
                               {folder + "/Core.lua", "-- core"}};
    if (with_shared) items.push_back({"KorvaneShared/KorvaneShared.toc", toc("1.0")});
    return build_zip(items);
}

class Download : public SiteTest {};

}  // namespace

// Covers download_bytes end to end: progress reports inside a DownloadProgressScope, the error
// text for a 404 and for an empty 200 body, and then the order in which class_full_urls lists
// candidate addresses for the full class tool package.
TEST_F(Download, ErrorsProgressAndTheClassToolList) {
    serve("/ok.zip", {200, std::string(100000, 'z')});
    serve("/empty.zip", {200, ""});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    {
        // Progress is collected only while this scope lives, so the block closes before the error
        // cases run and they add nothing to seen.
        DownloadProgressScope scope(
            [&](std::uint64_t got, std::uint64_t total) { seen.emplace_back(got, total); });
        EXPECT_EQ(download_bytes(url("/ok.zip"), "", &cfg).size(), 100000u);
    }
    // ASSERT rather than EXPECT, because calling seen.back() on an empty vector would be
    // undefined.
    ASSERT_FALSE(seen.empty());
    // The last report must have got equal to the full body size of 100000, so the transfer was
    // reported right to its end.
    EXPECT_EQ(seen.back().first, 100000u);
    // error_of runs the call and returns the thrown message, so each case compares the whole text,
    // including the URL that was asked for.
    auto err = [&](const std::string& path) {
        return error_of([&] { download_bytes(url(path), "", &cfg); });
    };
    // /missing.zip was never served, so the site answers 404. /empty.zip answers 200 with no body,
    // which download_bytes rejects with its own message.
    EXPECT_EQ(err("/missing.zip"), "Download failed (HTTP 404): " + url("/missing.zip"));
    EXPECT_EQ(err("/empty.zip"), "Empty download: " + url("/empty.zip"));

    // The class tool's list: manifest zip first, then the fixed paths, no repeats.
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"/downloads/KorvaneClassTool-Full.zip"}}})"});
    // The list has one entry. The manifest's root-relative path resolves to the same URL as the
    // fixed full-package path, so it is not listed twice. The class-tool API address joins the
    // list only once cfg.token is set below.
    EXPECT_EQ(class_full_urls(cfg), (std::vector<std::string>{url("/downloads/KorvaneClassTool-Full.zip")}));
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"https://cdn.example/full.zip"}}})"});
    // With an absolute manifest zip and a token, the list has three entries in order: the
    // manifest's address, the fixed full path, and then the companion class-tool endpoint.
    cfg.token = "kx_abc";
    EXPECT_EQ(class_full_urls(cfg), (std::vector<std::string>{"https://cdn.example/full.zip",
                                                              url("/downloads/KorvaneClassTool-Full.zip"),
                                                              url("/api/v1/companion/addons/class-tool")}));
    serve(M1, {200, R"({"class_full":{"zip":"other.zip"}})"});  // flat form: no zip taken
    // Two entries means only the fixed path and the API address are left, because the zip is read
    // only under addons.class_full.
    EXPECT_EQ(class_full_urls(cfg).size(), 2u);
    serve(M1, {200, R"({"addons":{"class_full":{"zip":"other.zip"}}})"});
    // A bare name such as other.zip is joined to the site root, giving /other.zip, and it stays
    // first in the list.
    EXPECT_EQ(class_full_urls(cfg)[0], url("/other.zip"));
}

// Only the API endpoint serves the package. The fixed full path 404s, that failure is logged, and
// the next address is tried. The session token must not show in any log line.
TEST_F(Download, ClassToolTriesEachAddress) {
    cfg.api_token = "tok-123";
    serve("/api/v1/companion/addons/class-tool",
          {200, build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("6.0")}})});
    ASSERT_EQ(cmd_install_addon(cfg, "class", logger()), Result::ok);
    EXPECT_TRUE(logged("Class Tool Full attempt failed: Download failed (HTTP 404): " +
                       url("/downloads/KorvaneClassTool-Full.zip")));
    EXPECT_EQ(read_toc_version(root / "KorvaneClassTool" / "KorvaneClassTool.toc"), "6.0");
    // Every log line is scanned, so an error message that echoed the request's token would fail
    // here.
    for (const auto& l : lines) EXPECT_EQ(l.find("tok-123"), std::string::npos) << l;

    // Once every address fails, the command throws with the last failure's text, and the 6.0 copy
    // already installed stays in place.
    drop("/api/v1/companion/addons/class-tool");
    EXPECT_EQ(error_of([&] { cmd_install_addon(cfg, "class", logger()); }),
              "Class Tool Full (Meta Builds) download failed. Download failed (HTTP 404): " +
                  url("/api/v1/companion/addons/class-tool"));
    EXPECT_EQ(read_toc_version(root / "KorvaneClassTool" / "KorvaneClassTool.toc"), "6.0")
        << "left as it was";
}

// Checks which archive downloads carry the session's bearer header. Relative and absolute site
// addresses, and an upper-case LOOPBACK.test address on the site's port, get it. mirror.test on
// the same port gets none.
TEST_F(Download, ClassToolSessionGoesOnlyToTheSite) {
    // The same stand-in answers as another host, as a download mirror would.
    kx::net_testing::map_host("mirror.test", site.port());
    // Every case uses the same port, so only the host name decides whether the token is sent.
    std::string port = std::to_string(site.port());
    std::string zip = build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("6.1")}});
    serve("/x/full.zip", {200, zip});
    cfg.api_token = "tok-123";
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
        // Each case serves the manifest again, naming a different address for the same archive.
        serve(M1, {200, json{{"addons", {{"class_full", {{"zip", c.manifest_zip}}}}}}.dump()});
        ASSERT_EQ(cmd_install_addon(cfg, "class", logger()), Result::ok) << c.manifest_zip;
        std::string sent = "<none>";
        auto paths = hit_paths();
        // hits and auth are filled in step, so index i pairs a path with the Authorization header
        // of that same request.
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == "/x/full.zip") sent = auth[i];
        EXPECT_EQ(sent, c.bearer) << c.manifest_zip;
        // The fixture's request lists are guarded by mu, so they are cleared under the lock before
        // the next case.
        std::lock_guard<std::mutex> g(mu);
        hits.clear();
        auth.clear();
    }
}

class Commands : public SiteTest {
protected:
    // Serves every catalog addon's archive at its zip_path with one version, plus a manifest
    // giving that version for each id, so all addons read as current or all as outdated together.
    // Only the hub's archive also carries the shared folder.
    void serve_all(const std::string& version) {
        for (const auto& e : ADDON_CATALOG)
            serve(e.zip_path, {200, addon_zip(e.folder, version, e.id == "hub")});
        json m = {{"addons", json::object()}};
        for (const auto& e : ADDON_CATALOG) m["addons"][e.id] = {{"version", version}};
        serve(M1, {200, m.dump()});
    }
};

TEST_F(Commands, InstallGuildInstallsTheSuiteFirst) {
    serve_all("1.0");
    // Installing the guild target downloads the suite's archive first and then the guild tool's,
    // and no other archive. The filter counts only .zip paths, so manifest and API requests are
    // ignored.
    ASSERT_EQ(cmd_install_addons(cfg, "KVG", logger()), Result::ok);
    std::vector<std::string> downloads;
    for (const auto& p : hit_paths())
        if (p.find(".zip") != std::string::npos) downloads.push_back(p);
    EXPECT_EQ(downloads,
              (std::vector<std::string>{"/downloads/Korvane.zip", "/downloads/KorvaneGuildTool.zip"}));
    EXPECT_TRUE(logged("Downloading Korvane Suite from " + url("/downloads/Korvane.zip") + " …"));
    EXPECT_TRUE(fs::exists(root / "KorvaneShared" / "KorvaneShared.toc"));
    EXPECT_TRUE(fs::exists(root / "KorvaneGuildTool" / "KorvaneGuildTool.toc"));

    // Nothing outdated: one "up to date" line for the hub and one for the guild tool.
    lines.clear();
    ASSERT_EQ(cmd_update_addons(cfg, "guild", logger()), Result::ok);
    std::vector<std::string> up;
    for (const auto& l : lines)
        if (l.find("up to date") != std::string::npos) up.push_back(l);
    // Local and remote are both 1.0, so the hub and the guild tool each log exactly one up-to-date
    // line.
    EXPECT_EQ(up, (std::vector<std::string>{"Korvane Suite up to date (local 1.0, remote 1.0)",
                                            "KorvaneGuildTool up to date (local 1.0, remote 1.0)"}));
}

// After installing all at 1.0, everything is served at 1.1 except the loot archive, which now
// 404s. The update logs that error, goes on with the rest, and returns failed.
TEST_F(Commands, UpdateInstallsWhatIsOutdatedAndReportsFailures) {
    serve_all("1.0");
    ASSERT_EQ(cmd_install_addons(cfg, "all", logger()), Result::ok);
    serve_all("1.1");
    drop("/downloads/KorvaneLoot.zip");
    lines.clear();
    EXPECT_EQ(cmd_update_addons(cfg, "all", logger()), Result::failed);
    EXPECT_TRUE(logged("Updating Korvane Suite: 1.0 -> 1.1"));
    EXPECT_TRUE(
        logged("ERROR KorvaneLoot: Download failed (HTTP 404): " + url("/downloads/KorvaneLoot.zip")));
    EXPECT_EQ(read_toc_version(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc"), "1.1")
        << "the loop goes on";
    // Loot keeps its 1.0 files because its 1.1 download failed.
    EXPECT_EQ(read_toc_version(root / "KorvaneLoot" / "KorvaneLoot.toc"), "1.0");
    // Missing addon shows as "missing".
    fs::remove_all(root / "KorvaneNews");
    lines.clear();
    // Only news is targeted. Its folder is gone, so the local version reads as not installed and
    // the update succeeds.
    EXPECT_EQ(cmd_update_addons(cfg, "news", logger()), Result::ok);
    EXPECT_TRUE(logged("Updating KorvaneNews: not installed -> 1.1"));
    // An unknown target throws instead of returning failed.
    EXPECT_THROW(cmd_install_addons(cfg, "bogus", logger()), CompanionError);
}

// An update in another language speaks it, and the journal still knows
// that it ran (it tells so by the words its first line starts with).
TEST_F(Commands, UpdateInItalianIsSaidInItalianAndJournaled) {
    // News is installed and then deleted so that the Italian update has work to do. The journal is
    // removed so that only the update's record is in it afterwards.
    serve_all("1.0");
    ASSERT_EQ(cmd_install_addons(cfg, "news", logger()), Result::ok);
    fs::remove_all(root / "KorvaneNews");
    std::error_code ec;
    fs::remove(journal_path(), ec);
    i18n::set_language("it");
    // The destructor puts English back even when an ASSERT leaves the test early, so later tests
    // still see English lines.
    struct BackToEnglish {
        ~BackToEnglish() { i18n::set_language("en"); }
    } back;
    lines.clear();
    EXPECT_EQ(cmd_update_addons(cfg, "news", logger()), Result::ok);
    EXPECT_TRUE(logged("Aggiornamento di KorvaneNews: non installato -> 1.0"));
    EXPECT_TRUE(logged("Installato KorvaneNews v1.0 -> " + path_text(root / "KorvaneNews")));
    // journal_read(10) asks for up to ten records. The install ran before the journal was removed,
    // so one record is expected.
    std::vector<json> records = journal_read(10);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["action"], "update");
    EXPECT_EQ(records[0]["result"], "ok");
    // History names the addon as the window does, not by the word typed.
    EXPECT_EQ(journal_summary(records[0]), "Aggiornamento: successo \u2014 " + catalog_entry("news").name);
}

// One archive is not a zip. That addon logs an error and install all returns failed, while the
// others still install. The class tool is fetched exactly once, even though the check after the
// install still finds it not full.
TEST_F(Commands, OneBadArchiveIsThatAddonsErrorAndTheClassToolComesOnce) {
    serve_all("1.0");
    serve("/downloads/KorvaneLoot.zip", {200, "this is not a zip archive"});
    // The class tool's package carries no meta data yet, so after the
    // install it is still not "full": the check must not fetch it again.
    ASSERT_EQ(cmd_install_addons(cfg, "all", logger()), Result::failed);
    bool loot_error = false;
    for (const auto& l : lines)
        loot_error |= l.rfind("ERROR KorvaneLoot: Zip rejected: not a zip archive", 0) == 0;
    EXPECT_TRUE(loot_error) << all_lines();
    EXPECT_EQ(read_toc_version(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc"), "1.0")
        << "the loop goes on";
    int class_downloads = 0;
    // Counts every request whose path contains ClassTool, which catches both the catalog download
    // and any extra full-package fetch.
    for (const auto& p : hit_paths()) class_downloads += p.find("ClassTool") != std::string::npos;
    EXPECT_EQ(class_downloads, 1);
}

// ensure_class_meta_builds case by case: a free install is replaced by the full package, no
// install means no action, a full package without data asks for a log-in, and a failing download
// returns failed.
TEST_F(Commands, ClassCheckInstallsTheFullPackage) {
    serve_all("1.0");
    serve("/downloads/KorvaneClassTool-Full.zip",
          {200,
           build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("2.0")},
                      {"KorvaneClassTool_Data/KorvaneClassTool_Data.toc", toc("2.0")},
                      {"KorvaneClassTool_Data/MarletData.lua", "ns.DB = {} generated = \"2025-01-01\""}})});
    // A free class tool with real data only inside the addon is not full.
    write_text(root / "KorvaneClassTool" / "KorvaneClassTool.toc", toc("1.0"));
    // Data that exists only inside the addon folder, with no KorvaneClassTool_Data folder, sends
    // the check down the install path.
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua",
               "ns.DB = {} generated = \"2025-02-01\"");
    // The served package brings the _Data folder with its data, so afterwards class_tool_is_full
    // holds and no log-in hint is printed.
    EXPECT_EQ(ensure_class_meta_builds(cfg, logger()), Result::ok);
    EXPECT_TRUE(logged(
        "Class Tool: meta data missing, Free stub, or LoD folder absent — installing Full (Meta Builds)…"));
    EXPECT_TRUE(class_tool_is_full(root / "KorvaneClassTool"));
    EXPECT_FALSE(logged("Class Tool Full zip on disk; log in to pull the latest meta data from the site."));
    // Not installed: nothing happens.
    fs::remove_all(root / "KorvaneClassTool");
    lines.clear();
    EXPECT_EQ(ensure_class_meta_builds(cfg, logger()), Result::ok);
    // Nothing is logged at all, not even a skip line.
    EXPECT_TRUE(lines.empty());
    // The package still without data: told to log in.
    serve("/downloads/KorvaneClassTool-Full.zip",
          {200, build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("2.0")}})});
    // The data folder from the first install is removed and the .toc is reset to 1.0, so the check
    // installs again. This package has only the .toc, so it then asks for a log-in.
    fs::remove_all(root / "KorvaneClassTool_Data");
    write_text(root / "KorvaneClassTool" / "KorvaneClassTool.toc", toc("1.0"));
    EXPECT_EQ(ensure_class_meta_builds(cfg, logger()), Result::ok);
    EXPECT_TRUE(logged("Class Tool Full zip on disk; log in to pull the latest meta data from the site."));
    // Download failure: reported, 1.
    drop("/downloads/KorvaneClassTool-Full.zip");
    lines.clear();
    EXPECT_EQ(ensure_class_meta_builds(cfg, logger()), Result::failed);
    // A prefix check: the wrapped download error follows the fixed text.
    EXPECT_EQ(lines.back().rfind("Class Tool Full: Class Tool Full (Meta Builds) download failed. ", 0), 0u);
}

// The bar is drawn on standard error only when that is a terminal. On POSIX, fd 2 is pointed at a
// pseudo-terminal and the bar's text is read back. After that, a scope with an empty sink must
// print nothing.
TEST_F(Download, ProgressBarOnlyOnATerminal) {
    // 3u << 20 is 3145728 bytes, or 3 MiB.
    serve("/big.zip", {200, std::string(3u << 20, 'z')});
#ifndef _WIN32  // no pseudo-terminal to stand in as standard error there
    // Standard error becomes a pseudo-terminal for the call.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Flushing before the redirect keeps earlier buffered stderr text out of the pseudo-terminal.
    // Flushing after the call pushes the bar's text into it before fd 2 is restored.
    std::fflush(stderr);
    // Keeps a duplicate of the real stderr so it can be put back after the call.
    int saved = ::dup(2);
    ::dup2(slave, 2);
    std::string body = download_bytes(url("/big.zip"), "", &cfg);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(slave);
    EXPECT_EQ(body.size(), 3u << 20);
    std::string shown;
    char buf[4096];
    // Drains what the bar wrote. poll waits up to 200 ms for more, so the loop ends once output
    // stops and read is only called when data is ready.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    EXPECT_NE(shown.find("big.zip"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
#endif

    // A scope with no sink silences the bar, as the window does with its own.
    DownloadProgressScope silent{ProgressFn{}};
    ::testing::internal::CaptureStderr();
    download_bytes(url("/big.zip"), "", &cfg);
    // The captured stderr must be empty while the silent scope is active.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
