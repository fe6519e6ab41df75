// The client self-update: the manifest's client block, the update check,
// the installer and swap paths with verified downloads, the swap script.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/config/paths.hpp"
#include "core/update/client_update.hpp"
#include "core/update/install_layout.hpp"
#include "fake_update_platform.hpp"
#include "i18n/i18n.hpp"
#include "support/account_test_site.hpp"
#include "support/build_paths.hpp"
#include "support/expect_error.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_cert.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string sha256_of(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string out;
    char h[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(h, sizeof h, "%02x", md[i]);
        out += h;
    }
    return out;
}

using testing::error_of;
using testing::read_text;
using testing::write_text;

using testing::ScopedEnv;

TEST(AccountUpdateManifest, ClientBlockDefaultsAndSlashes) {
    struct Row {
        const char* manifest;
        UpdateInfo expect;
    };
    std::vector<Row> rows = {
        {R"({"addons": {}})",
         {{"name", "Korvane"}, {"version", ""}, {"exe", "/downloads/Korvane.exe"}, {"setup", ""}}},
        {R"({"client": "2.6.0"})",
         {{"name", "Korvane"}, {"version", ""}, {"exe", "/downloads/Korvane.exe"}, {"setup", ""}}},
        {R"({"client": {"version": " 2.6.0 ", "exe": "files/K.exe", "setup": "files/S.exe", "name": "Kv",
            "sha256": "AB12", "setup_sha256": "cd34"}})",
         {{"name", "Kv"},
          {"version", "2.6.0"},
          {"exe", "/files/K.exe"},
          {"setup", "/files/S.exe"},
          {"sha256", "ab12"},
          {"setup_sha256", "cd34"}}},
        {R"({"client": {"version": 3, "exe": "", "setup": null}})",
         {{"name", "Korvane"}, {"version", "3"}, {"exe", "/downloads/Korvane.exe"}, {"setup", ""}}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(parse_client_manifest(json::parse(r.manifest)), r.expect) << r.manifest;
}

TEST(AccountUpdateManifest, InstallerAddressAndFileName) {
    EXPECT_EQ(
        ensure_setup_url({{"setup_url", " https://s/x/Setup.exe "}, {"url", "https://s/d/Korvane.exe"}}),
        "https://s/x/Setup.exe");
    EXPECT_EQ(ensure_setup_url({{"url", "https://s/downloads/Korvane.exe"}}),
              "https://s/downloads/Korvane-Setup.exe");
    EXPECT_EQ(ensure_setup_url({{"url", "https://s/downloads/Marlet.exe"}}),
              "https://s/downloads/Korvane-Setup.exe");
    EXPECT_EQ(ensure_setup_url({{"url", "https://s/downloads/Other.exe"}}), "");

    EXPECT_EQ(setup_file_name("2.6.0 beta"), "Korvane-Setup-2.6.0beta.exe");
    EXPECT_EQ(setup_file_name("2.6.0-rc_1"), "Korvane-Setup-2.6.0-rc_1.exe");
    EXPECT_EQ(setup_file_name("../../evil"), "Korvane-Setup-....evil.exe");
    EXPECT_EQ(setup_file_name(" ?! "), "Korvane-Setup-update.exe");
}

struct UpdateFixture : ::testing::Test {
    fs::path root =
        fs::temp_directory_path() / ("kx_upd_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path bin = root / "Games" / "KvApp";
    fs::path exe = bin / "Korvane.exe";
    fs::path tmp = root / "tmp";
    testing::FakeUpdatePlatform fake;
    std::vector<LaunchSpec>& launched = fake.launched;
    std::optional<fs::path>& exe_for_update = fake.exe;
    std::vector<std::string> logs;
    LogFn log = [this](const std::string& l) { logs.push_back(l); };

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(bin);
        fs::create_directories(tmp);
        write_text(exe, "old client");
        exe_for_update = exe;
        update_platform().temp_dir = [this] { return tmp; };
    }
    void TearDown() override { fs::remove_all(root); }
    bool logged(const std::string& line) const {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }
};

TEST_F(UpdateFixture, SetupTargetFolder) {
    ScopedEnv local("LOCALAPPDATA", path_text(root / "local"));
    ScopedEnv roam("APPDATA", path_text(root / "roam"));
    // A plain folder: the per-user installation folder.
    EXPECT_EQ(setup_target_dir(exe), root / "local" / "Korvane" / "Client");
    {
        ScopedEnv no_local("LOCALAPPDATA", "");
        EXPECT_EQ(setup_target_dir(exe), root / "roam" / "Korvane" / "Client");
        ScopedEnv no_roam("APPDATA", std::nullopt);
        EXPECT_EQ(setup_target_dir(exe), bin);
    }
    // An existing Inno Setup installation is reinstalled where it is.
    write_text(bin / "unins000.exe", "x");
    EXPECT_EQ(setup_target_dir(exe), bin);
    // So is a path inside a per-user client installation.
    fs::path inno = root / "Korvane" / "Client" / "Korvane.exe";
    EXPECT_TRUE(is_inno_install(inno));
    EXPECT_EQ(setup_target_dir(inno), inno.parent_path());
    EXPECT_TRUE(is_inno_install("C:\\Users\\A\\AppData\\Local\\KORVANE\\client\\Korvane.exe"));
    EXPECT_FALSE(is_inno_install("C:\\Apps\\KorvaneClient\\Korvane.exe"));
    EXPECT_FALSE(is_inno_install("C:\\Apps\\Korvane\\Korvane.exe"));
}

TEST_F(UpdateFixture, UpdateScriptMatchesFixture) {
    auto expected = read_file(fs::path(KX_SOURCE_DIR) / "tests/update/data/kv_update_expected.cmd");
    ASSERT_TRUE(expected);
    std::string got = client_update_helper_cmd("C:\\Games\\100% Korvane\\Korvane.exe",
                                               "C:\\Games\\100% Korvane\\Korvane.exe.new", 4242);
    EXPECT_EQ(got, *expected);
    // Every line ends with CR LF, none with a bare LF.
    for (size_t i = got.find('\n'); i != std::string::npos; i = got.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && got[i - 1] == '\r') << "bare LF at " << i;
}

// cmd.exe's first reading of a line: %% is one %, %X% a variable, shown
// between `open` and `close`.
std::string cmd_percent_phase(const std::string& line, const std::string& open, const std::string& close) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            out += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (size_t end = line.find('%', i + 1); end != std::string::npos) {
            out += open + line.substr(i + 1, end - i - 1) + close;
            i = end;
        }
    }
    return out;
}

// What cmd.exe stores for a line `set "NAME=value"` of a script with delayed
// expansion on: percent signs are read first (%% is one %, %X% a variable),
// then, on a line holding "!", carets escape the next character and !X! is a
// variable. A variable comes back as "<X>", so a test sees it.
std::string cmd_set_value(const std::string& line) {
    const std::string p1 = cmd_percent_phase(line, "<", ">");
    std::string out;
    const bool bang = p1.find('!') != std::string::npos;
    for (size_t i = 0; i < p1.size(); ++i) {
        if (bang && p1[i] == '^' && i + 1 < p1.size()) {
            out += p1[++i];
        } else if (bang && p1[i] == '!') {
            size_t end = p1.find('!', i + 1);
            if (end == std::string::npos) continue;
            out += "<" + p1.substr(i + 1, end - i - 1) + ">";
            i = end;
        } else {
            out += p1[i];
        }
    }
    // set "NAME=value": the value runs from '=' to the last quote.
    size_t eq = out.find('='), close = out.rfind('"');
    return eq == std::string::npos || close == std::string::npos || close < eq
               ? "<bad line>"
               : out.substr(eq + 1, close - eq - 1);
}

// What cmd.exe makes of a path depends on its characters: the script must
// hand each folder name to the variables unchanged, and no other line may
// hold it (nor the script's own path), since cmd would read it as syntax.
TEST(AccountUpdateScript, PathsReachTheVariablesUnchanged) {
    struct Row {
        std::string exe;      // the running executable
        std::string set_exe;  // its line in the script
    };
    std::vector<Row> rows = {
        {"C:\\Users\\Anna\\Korvane.exe", "set \"EXE=C:\\Users\\Anna\\Korvane.exe\""},
        {"C:\\100% K\\Korvane.exe", "set \"EXE=C:\\100%% K\\Korvane.exe\""},
        // With delayed expansion a bare ! is dropped, and carets become escapes.
        {"C:\\Users\\Lu!gi\\Korvane.exe", "set \"EXE=C:\\Users\\Lu^!gi\\Korvane.exe\""},
        {"C:\\A^B!\\Korvane.exe", "set \"EXE=C:\\A^^B^!\\Korvane.exe\""},
        {"C:\\A^B\\Korvane.exe", "set \"EXE=C:\\A^B\\Korvane.exe\""},
        {"C:\\Giochi & Co\\Korvane.exe", "set \"EXE=C:\\Giochi & Co\\Korvane.exe\""},
        {"C:\\Users\\José\\Korvane.exe", "set \"EXE=C:\\Users\\José\\Korvane.exe\""},
        {"C:\\Program Files (x86)\\Korvane\\Korvane.exe",
         "set \"EXE=C:\\Program Files (x86)\\Korvane\\Korvane.exe\""},
        {"C:\\%USERNAME%\\Korvane.exe", "set \"EXE=C:\\%%USERNAME%%\\Korvane.exe\""},
        {"D:\\Ünï (x86) & 100%! %PATH% ^x\\Korvane.exe",
         "set \"EXE=D:\\Ünï (x86) & 100%%^! %%PATH%% ^^x\\Korvane.exe\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.exe);
        const std::string dir = r.exe.substr(0, r.exe.rfind('\\'));
        std::string script =
            client_update_helper_cmd(path_from_text(r.exe), path_from_text(r.exe + ".new"), 1);
        size_t at = script.find(r.set_exe + "\r\n");
        ASSERT_NE(at, std::string::npos) << script;
        // The lines holding paths are read as UTF-8, which the script is.
        size_t cp = script.find("\r\nchcp 65001 >nul\r\n");
        EXPECT_LT(cp, at);
        const std::map<std::string, std::string> want = {{"EXE", r.exe},
                                                         {"NEW", r.exe + ".new"},
                                                         {"OLD", r.exe + ".old"},
                                                         {"EXEDIR", dir},
                                                         {"EXENAME", "Korvane.exe"}};
        std::map<std::string, std::string> got;
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            line.pop_back();  // the CR
            for (const auto& [name, value] : want) {
                if (line.rfind("set \"" + name + "=", 0) == 0) {
                    got[name] = cmd_set_value(line);
                    line.clear();
                }
            }
            // Commands read the variables after expansion, never re-parsing
            // them; the script's own full path (%~f0) is never expanded.
            EXPECT_EQ(line.find(dir), std::string::npos) << line;
            EXPECT_EQ(line.find("%~f0"), std::string::npos) << line;
        }
        EXPECT_EQ(got, want);
        for (const char* raw : {"%EXE%", "%NEW%", "%OLD%", "%EXEDIR%", "%EXENAME%", "%PIDFILE%", "%TEMP%"})
            EXPECT_EQ(script.find(raw), std::string::npos) << raw;
    }
}

// What cmd.exe shows for the rest of an `echo` or `title` line of the
// script: percent signs are read first, then carets and operators outside
// quotes, then (on a line still holding "!") carets again and !X!
// variables. Variables come back as "<X>", an operator cmd would act on as
// "<op>".
std::string cmd_shows(const std::string& line) {
    // Variables marked apart from the operators '<' and '>' until the end.
    const std::string p1 = cmd_percent_phase(line, "\x01", "\x02");
    std::string p2;
    bool quoted = false;
    for (size_t i = 0; i < p1.size(); ++i) {
        const char c = p1[i];
        if (c == '"') {
            quoted = !quoted;
            p2 += c;
        } else if (!quoted && c == '^' && i + 1 < p1.size()) {
            p2 += p1[++i];
        } else if (!quoted && std::string_view("&|<>").find(c) != std::string_view::npos) {
            p2 += "<op>";
        } else {
            p2 += c;
        }
    }
    const bool bang = p2.find('!') != std::string::npos;
    std::string out;
    for (size_t i = 0; i < p2.size(); ++i) {
        if (!bang) {
            out += p2[i];
        } else if (p2[i] == '^' && i + 1 < p2.size()) {
            out += p2[++i];
        } else if (p2[i] == '!') {
            size_t end = p2.find('!', i + 1);
            if (end == std::string::npos) continue;
            out += "<" + p2.substr(i + 1, end - i - 1) + ">";
            i = end;
        } else {
            out += p2[i];
        }
    }
    for (char& c : out) c = c == '\x01' ? '<' : c == '\x02' ? '>' : c;
    return out;
}

TEST(AccountUpdateScript, ItsSentencesReachTheConsoleInTheChosenLanguage) {
    // The script is written when the update starts, in the language chosen
    // then; each sentence must come out of cmd's parsing as the catalog
    // has it, with the script's own counters live.
    for (const std::string_view code : i18n::SUPPORTED) {
        SCOPED_TRACE(std::string(code));
        i18n::set_language(std::string(code));
        const std::string script =
            client_update_helper_cmd("C:\\K (x86)\\Korvane.exe", "C:\\K (x86)\\Korvane.exe.new", 7);
        const std::vector<std::string> want = {
            i18n::t("update.script_title"),
            i18n::t("update.script_start"),
            i18n::t("update.script_closing", {{"exe", "<EXENAME>"}, {"pid", "<PID>"}}),
            i18n::t("update.script_replacing", {{"exe", "<EXENAME>"}}),
            "  " + i18n::t("update.script_retry", {{"tries", "<TRIES>"}}),
            i18n::t("update.script_swap_failed"),
            i18n::t("update.script_close_all"),
            i18n::t("update.script_copy"),
            "  <NEW>",
            "  -> <EXE>",
            i18n::t("update.script_replaced"),
            i18n::t("update.script_restarting"),
            "  " + i18n::t("update.script_relaunch", {{"tries", "<LTRIES>"}}),
            i18n::t("update.script_done"),
            i18n::t("update.script_launch_failed"),
            i18n::t("update.script_open_from"),
            "  <EXE>",
        };
        i18n::set_language("en");
        std::vector<std::string> got;
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            line.pop_back();  // the CR
            if (line.rfind("echo ", 0) == 0) got.push_back(cmd_shows(line.substr(5)));
            if (line.rfind("title ", 0) == 0) got.push_back(cmd_shows(line.substr(6)));
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(UpdateFixture, IndependentEnvironmentDropsToolkitAndLoaderPaths) {
    Environment base = {{"PATH", "/usr/bin"},
                        {"HOME", "/home/u"},
                        {"QT_PLUGIN_PATH", "/old/plugins"},
                        {"qt_qpa_platform_plugin_path", "/old/platforms"},
                        {"LD_LIBRARY_PATH", "/old/lib"},
                        {"QT_QPA_PLATFORM", "xcb"}};
    Environment env = independent_frozen_env(base);
    EXPECT_EQ(env, (Environment{{"PATH", "/usr/bin"}, {"HOME", "/home/u"}, {"QT_QPA_PLATFORM", "xcb"}}));
    // Without a base, this process's environment is copied.
    ScopedEnv qt("QT_PLUGIN_PATH", "/x");
    ScopedEnv keep("KX_TEST_KEEP", "1");
    Environment mine = independent_frozen_env();
    EXPECT_EQ(mine.count("QT_PLUGIN_PATH"), 0u);
    EXPECT_EQ(mine.at("KX_TEST_KEEP"), "1");
}

TEST_F(UpdateFixture, DevelopmentRunReplacesNothing) {
    exe_for_update.reset();
    EXPECT_EQ(apply_client_update(Settings{}, {{"version", "2.6.0"}, {"url", "http://x.test/K.exe"}}, log),
              Result::needs_user);
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "Korvane update 2.6.0 available — rebuild or reinstall the program to apply it."}));
    EXPECT_TRUE(launched.empty());
}

TEST_F(UpdateFixture, DirectSwapKeepsRollbackWhenTheSecondRenameFails) {
    write_text(bin / "Korvane.exe.old", "stale");
    EXPECT_FALSE(replace_running_exe(exe, bin / "missing.new"));
    EXPECT_EQ(read_text(exe), "old client");

    write_text(bin / "Korvane.exe.new", "new client");
    EXPECT_TRUE(replace_running_exe(exe, bin / "Korvane.exe.new"));
    EXPECT_EQ(read_text(exe), "new client");
    EXPECT_EQ(read_text(bin / "Korvane.exe.old"), "old client");
    EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
}

// Downloads served by a loopback site.
struct UpdateSiteFixture : UpdateFixture {
    testing::RecordingSite site;
    std::string base;
    std::string exe_body = std::string(64000, 'E');
    std::string setup_body = std::string(70000, 'S');
    json client = json::object();
    bool korvane_exe_missing = false;
    Settings cfg;

    void SetUp() override {
        UpdateFixture::SetUp();
        site.srv.Get("/downloads/korvane-addons.json", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(json{{"addons", json::object()}, {"client", client}}.dump(), "application/json");
        });
        site.srv.Get("/downloads/Korvane.exe", [this](const httplib::Request&, httplib::Response& r) {
            if (korvane_exe_missing)
                r.status = 404;
            else
                r.set_content(exe_body, "application/octet-stream");
        });
        site.srv.Get("/downloads/Marlet.exe", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(exe_body, "application/octet-stream");
        });
        site.srv.Get("/downloads/Korvane-Setup.exe", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(setup_body, "application/octet-stream");
        });
        base = site.start("dl.test");
        cfg.base_url = base;
        cfg.api_token = "sess-token";
    }
    UpdateInfo info(const std::string& version = "2.6.0") {
        UpdateInfo i = {{"name", "Korvane"},
                        {"version", version},
                        {"exe", "/downloads/Korvane.exe"},
                        {"setup", ""},
                        {"url", base + "/downloads/Korvane.exe"},
                        {"local", "2.5.25"}};
        i["sha256"] = sha256_of(exe_body);
        return i;
    }
};

TEST_F(UpdateSiteFixture, UpdateCheckComparesWithTheLocalVersion) {
    EXPECT_FALSE(client_update_info(cfg, "2.5.25", log));  // no client block
    client = {{"version", ""}};
    EXPECT_FALSE(client_update_info(cfg, "2.5.25", log));
    client = {{"version", "2.5.25"}};
    EXPECT_FALSE(client_update_info(cfg, "2.5.25", log));

    client = {{"version", "2.5.26"}};
    auto found = client_update_info(cfg, "2.5.25", log);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("url"), base + "/downloads/Korvane.exe");
    EXPECT_EQ(found->count("setup_url"), 0u);
    EXPECT_EQ(found->at("local"), "2.5.25");
    EXPECT_EQ(ensure_setup_url(*found), base + "/downloads/Korvane-Setup.exe");

    client = {{"version", "2.6.0"}, {"setup", "downloads/Korvane-Setup.exe"}, {"sha256", "AA"}};
    found = client_update_info(cfg, "2.5.25", log);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("setup_url"), base + "/downloads/Korvane-Setup.exe");
    EXPECT_EQ(found->at("sha256"), "aa");
}

// A client installed with version folders: a release that failed to start
// here is not offered again, a newer one is, and the installer is pointed
// at the install folder, not at the version folder the client runs from.
TEST_F(UpdateSiteFixture, AVersionFolderInstallSkipsBadReleasesAndInstallsIntoItsRoot) {
    const fs::path client_root = root / "Client";
    const fs::path running = client_root / "app-2.5.25" / "korvane.exe";
    write_text(running, "client");
    write_text(client_root / install_layout::CURRENT_FILE, "app-2.5.25\n");
    write_text(client_root / install_layout::BAD_FILE, "2.5.26\n");
    exe_for_update = running;
    EXPECT_EQ(setup_target_dir(running), client_root);

    client = {{"version", "2.5.26"}};
    EXPECT_FALSE(client_update_info(cfg, "2.5.25", log));
    EXPECT_TRUE(
        logged("Korvane 2.5.26 is available but did not start on this computer: waiting for a newer "
               "version."));
    client = {{"version", "2.5.27"}};
    EXPECT_TRUE(client_update_info(cfg, "2.5.25", log));
}

TEST_F(UpdateSiteFixture, SizeBoundaryOf64000Bytes) {
    exe_body = std::string(63999, 'E');
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, info(), log); }),
              "Korvane download too small (63999 B)");
    EXPECT_EQ(read_text(exe), "old client");
    EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));

    exe_body = std::string(64000, 'E');
    EXPECT_EQ(apply_client_update(cfg, info(), log), Result::ok);
    EXPECT_EQ(read_text(exe), exe_body);
}

TEST_F(UpdateSiteFixture, SwapReplacesStartsDetachedAndClearsAStaleOld) {
    write_text(bin / "Korvane.exe.old", "stale from an earlier update");
    fs::permissions(exe, fs::perms::owner_all);
    EXPECT_EQ(apply_client_update(cfg, info(), log), Result::ok);
    EXPECT_EQ(read_text(exe), exe_body);
    EXPECT_EQ(read_text(bin / "Korvane.exe.old"), "old client");
    EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
    EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, exe);
    EXPECT_EQ(launched[0].cwd, bin);
    ASSERT_TRUE(launched[0].env);
    EXPECT_EQ(launched[0].env->count("QT_PLUGIN_PATH"), 0u);
    EXPECT_EQ(logs,
              (std::vector<std::string>{"Downloading Korvane 2.6.0 from " + base + "/downloads/Korvane.exe …",
                                        "Korvane 2.6.0 replaced — restarting."}));
    EXPECT_EQ(site.last("/downloads/Korvane.exe").get_header_value("Authorization"), "Bearer sess-token");
}

TEST_F(UpdateSiteFixture, UnverifiedDownloadIsDeletedAndNeverRun) {
    struct Row {
        const char* name;
        std::optional<std::string> digest;  // nullopt: none published
        std::string reason;
    };
    for (const auto& r : std::vector<Row>{{"mismatch", std::string(64, 'a'), "SHA-256 mismatch"},
                                          {"not published", std::nullopt, "the site published no SHA-256"}}) {
        SCOPED_TRACE(r.name);
        launched.clear();
        UpdateInfo i = info();
        if (r.digest)
            i["sha256"] = *r.digest;
        else
            i.erase("sha256");
        EXPECT_EQ(error_of([&] { apply_client_update(cfg, i, log); }),
                  "Korvane download failed verification (" + r.reason + "); file deleted.");
        EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
        EXPECT_EQ(read_text(exe), "old client");
        EXPECT_TRUE(launched.empty());
    }
}

// The site's digest decides when it publishes one (an unsigned installer
// passes on its digest, a changed one fails on it); without a digest the
// code signature must hold.
TEST_F(UpdateSiteFixture, APublishedDigestDecidesAndOtherwiseTheSignature) {
    UpdateInfo without_digest = info();
    without_digest.erase("sha256");
    UpdateInfo wrong_digest = info();
    wrong_digest["sha256"] = std::string(64, 'a');
    auto signature = [](std::optional<std::string> failure) {
        update_platform().check_signature = [failure](const fs::path&) { return failure; };
    };

    signature("unsigned");
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, without_digest, log); }),
              "Korvane download failed verification (unsigned); file deleted.");
    EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
    signature(std::nullopt);
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, wrong_digest, log); }),
              "Korvane download failed verification (SHA-256 mismatch); file deleted.");
    EXPECT_EQ(read_text(exe), "old client");

    // The published digest of an unsigned file is enough...
    signature("unsigned");
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, info(), log); }), "<no error>");
    EXPECT_EQ(read_text(exe), exe_body);
    // ...and so is a valid signature without a published digest.
    write_text(exe, "old client");
    signature(std::nullopt);
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, without_digest, log); }), "<no error>");
    EXPECT_EQ(read_text(exe), exe_body);
}

// Over plain HTTP from another machine the published digest proves nothing
// (it came the same open way as the file): only a valid code signature lets
// the installer, or the new program, run. Over HTTPS and from this machine
// (and ".test" names) the published digest still decides.
TEST_F(UpdateSiteFixture, PlainHttpFromAnotherHostNeedsAValidCodeSignature) {
    const int port = site.server.port();
    net_testing::route("guild.example", 8000, port);
    net_testing::route("127.0.0.1", 8000, port);
    net_testing::route("localhost", 80, port);
    testing::TempDir certs;
    auto cert = testing::make_test_cert(certs.path(), {"guild.example"});
    testing::LoopbackServer<httplib::SSLServer> tls(cert.cert_path.c_str(), cert.key_path.c_str());
    tls.srv.Get("/downloads/Korvane-Setup.exe", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content(setup_body, "application/octet-stream");
    });
    tls.srv.Get("/downloads/Korvane.exe", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content(exe_body, "application/octet-stream");
    });
    tls.set_host("guild.example");
    const std::string https_base = "https://guild.example:" + std::to_string(tls.start());
    net_testing::add_ca_file(cert.cert_path);

    const std::string refused =
        "it came unencrypted from http://guild.example:8000, where anyone on the network can change it, and "
        "carries no valid code signature";
    struct Row {
        std::string base;
        std::optional<std::string> signature;  // the check's failure; absent: no check on this system
        bool has_check;
        bool runs;
    };
    const std::vector<Row> rows = {
        {"http://guild.example:8000", std::nullopt, false, false},
        {"http://guild.example:8000", std::string("unsigned"), true, false},
        {"http://guild.example:8000", std::nullopt, true, true},
        {https_base, std::nullopt, false, true},
        {"http://127.0.0.1:8000", std::nullopt, false, true},
        {"http://localhost", std::nullopt, false, true},
        {base, std::nullopt, false, true},  // http://dl.test:PORT
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.base + (r.has_check ? r.signature ? " (unsigned)" : " (signed)" : ""));
        if (r.has_check) {
            update_platform().check_signature = [failure = r.signature](const fs::path&) { return failure; };
        } else {
            update_platform().check_signature = nullptr;
        }

        // The installer, with its matching published digest.
        launched.clear();
        UpdateInfo i = info();
        i["setup_url"] = r.base + "/downloads/Korvane-Setup.exe";
        i["setup_sha256"] = sha256_of(setup_body);
        const fs::path installer = tmp / "Korvane-Setup-2.6.0.exe";
        if (r.runs) {
            EXPECT_EQ(error_of([&] { apply_setup_update(cfg, i, exe, log); }), "<no error>");
            ASSERT_EQ(launched.size(), 1u);
            EXPECT_EQ(launched[0].program, installer);
        } else {
            EXPECT_EQ(error_of([&] { apply_setup_update(cfg, i, exe, log); }),
                      "Installer download failed verification (" + refused + "); file deleted.");
            EXPECT_TRUE(launched.empty());
            EXPECT_FALSE(fs::exists(installer));
        }

        // The program file, with its matching published digest.
        launched.clear();
        write_text(exe, "old client");
        UpdateInfo e = info();
        e["url"] = r.base + "/downloads/Korvane.exe";
        if (r.runs) {
            EXPECT_EQ(error_of([&] { apply_client_update(cfg, e, log); }), "<no error>");
            EXPECT_EQ(read_text(exe), exe_body);
        } else {
            EXPECT_EQ(error_of([&] { apply_client_update(cfg, e, log); }),
                      "Korvane download failed verification (" + refused + "); file deleted.");
            EXPECT_EQ(read_text(exe), "old client");
            EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
            EXPECT_TRUE(launched.empty());
        }
    }
}

TEST_F(UpdateSiteFixture, MissingKorvaneExeFallsBackToMarlet) {
    korvane_exe_missing = true;
    EXPECT_EQ(apply_client_update(cfg, info(), log), Result::ok);
    EXPECT_TRUE(logged("Trying the fallback download " + base + "/downloads/Marlet.exe …"));
    EXPECT_EQ(read_text(exe), exe_body);

    // Another file name has no fallback.
    UpdateInfo other = info();
    other["url"] = base + "/downloads/Other.exe";
    EXPECT_EQ(error_of([&] { apply_client_update(cfg, other, log); }),
              "Download failed (HTTP 404): " + base + "/downloads/Other.exe");
}

TEST_F(UpdateSiteFixture, ScriptTakesOverWhenTheSwapCannotHappen) {
    update_platform().script_supported = true;
    // A folder in the way of the .old name makes the direct swap fail.
    fs::create_directories(bin / "Korvane.exe.old" / "busy");
    EXPECT_EQ(apply_client_update(cfg, info(), log), Result::ok);
    EXPECT_EQ(read_text(exe), "old client");
    EXPECT_EQ(read_text(bin / "Korvane.exe.new"), exe_body);
    fs::path script = bin / "_kv_update.cmd";
    EXPECT_EQ(read_text(script), client_update_helper_cmd(exe, bin / "Korvane.exe.new", 777));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, fs::path("cmd.exe"));
    // By its name in its folder: a full path could hold "%NAME%", which cmd expands.
    EXPECT_EQ(launched[0].args, (std::vector<std::string>{"/c", "_kv_update.cmd"}));
    EXPECT_EQ(launched[0].creation_flags, 0x10u);
    EXPECT_EQ(launched[0].cwd, bin);
    EXPECT_TRUE(logged("Korvane 2.6.0 staged — restarting to replace the program."));
}

TEST_F(UpdateSiteFixture, WithoutScriptAFailedSwapIsAClearError) {
    fs::create_directories(bin / "Korvane.exe.old" / "busy");
    std::string err = error_of([&] { apply_client_update(cfg, info(), log); });
    EXPECT_NE(err.find("could not replace"), std::string::npos) << err;
    EXPECT_EQ(read_text(exe), "old client");
    EXPECT_TRUE(launched.empty());
}

TEST_F(UpdateSiteFixture, InstallerRunsSilentlyIntoTheInstallationFolder) {
    update_platform().installer_supported = true;
    write_text(bin / "unins000.exe", "x");
    UpdateInfo i = info("2.6.0 beta");
    i["setup_sha256"] = sha256_of(setup_body);
    EXPECT_EQ(apply_client_update(cfg, i, log), Result::ok);
    fs::path installer = tmp / "Korvane-Setup-2.6.0beta.exe";
    EXPECT_EQ(read_text(installer), setup_body);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, installer);
    EXPECT_EQ(launched[0].args,
              (std::vector<std::string>{"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES",
                                        "/NOCLOSEAPPLICATIONS", "/CURRENTUSER", "/DIR=" + bin.string()}));
    EXPECT_EQ(launched[0].cwd, tmp);
    EXPECT_EQ(launched[0].creation_flags, 0x208u);
    EXPECT_EQ(logs.back(), "Installer 2.6.0 beta started — Korvane will reopen when setup finishes.");
    EXPECT_EQ(read_text(exe), "old client");
}

TEST_F(UpdateSiteFixture, InstallerThatFailsVerificationFallsBackToTheSwap) {
    update_platform().installer_supported = true;
    UpdateInfo i = info();
    i["setup_sha256"] = std::string(64, '0');
    EXPECT_EQ(apply_client_update(cfg, i, log), Result::ok);
    EXPECT_TRUE(
        logged("Installer update failed (Installer download failed verification (SHA-256 mismatch); "
               "file deleted.); replacing the program file instead."));
    EXPECT_FALSE(fs::exists(tmp / "Korvane-Setup-2.6.0.exe"));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, exe);  // the swapped client, not the installer
    EXPECT_EQ(read_text(exe), exe_body);
}

// The window's module is not in the executable download: swapping the
// program alone would leave a module the new program refuses. The installer
// still updates such an installation; the swap is not tried.
TEST_F(UpdateSiteFixture, AnInstallationWithAWindowModuleIsNotSwapped) {
    write_text(bin / WINDOW_MODULE_FILE, "window module");
    for (bool installer_fails : {false, true}) {
        SCOPED_TRACE(installer_fails ? "installer fails" : "no installer");
        update_platform().installer_supported = installer_fails;
        launched.clear();
        UpdateInfo i = info();
        if (installer_fails) i["setup_sha256"] = std::string(64, '0');
        EXPECT_EQ(error_of([&] { apply_client_update(cfg, i, log); }),
                  "Korvane 2.6.0 needs its installer: the program file alone cannot replace " +
                      path_text(bin / WINDOW_MODULE_FILE) + ".");
        EXPECT_EQ(read_text(exe), "old client");
        EXPECT_FALSE(fs::exists(bin / "Korvane.exe.new"));
        EXPECT_TRUE(launched.empty());
        const std::vector<std::string> asked = site.paths();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /downloads/Korvane.exe"), 0);
    }
    update_platform().installer_supported = true;
    UpdateInfo i = info();
    i["setup_sha256"] = sha256_of(setup_body);
    EXPECT_EQ(apply_client_update(cfg, i, log), Result::ok);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, tmp / "Korvane-Setup-2.6.0.exe");
}

TEST_F(UpdateSiteFixture, TooSmallInstallerFallsBackToTheSwap) {
    update_platform().installer_supported = true;
    setup_body = std::string(63999, 'S');
    UpdateInfo i = info();
    i["setup_sha256"] = sha256_of(setup_body);
    EXPECT_EQ(apply_client_update(cfg, i, log), Result::ok);
    EXPECT_TRUE(
        logged("Installer update failed (Installer download too small (63999 B)); replacing the program file "
               "instead."));
    EXPECT_EQ(read_text(exe), exe_body);
}

}  // namespace
}  // namespace kx
