// korvane doctor: each fault a player meets shows as its own failed check,
// with what to do, and nothing else fails; the demo set-up passes them all.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../../tools/devsite/demo.hpp"
#include "core/addons/install.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/flows/doctor.hpp"
#include "core/game/game_locate.hpp"
#include "core/net/testing.hpp"
#include "i18n/i18n.hpp"
#include "support/build_paths.hpp"
#include "support/devsite_process.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "support/test_cert.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kx;
namespace fs = std::filesystem;
using kx::testing::DevsiteProcess;
using kx::testing::ProgramResult;

namespace {

// A computer where the search finds no game.
class NoGameHere : public GameSearchSystem {
public:
    // All three sources come back empty, so any game search made through this system finds
    // nothing.
    std::vector<fs::path> registry_install_dirs() const override { return {}; }
    std::vector<fs::path> fixed_drives() const override { return {}; }
    fs::path home() const override { return {}; }
};

// The demo account as an officer of guild 7. No language is set here; the tests call
// i18n::set_language themselves.
Settings demo_settings(const std::string& base, const fs::path& wow) {
    Settings s;
    s.base_url = base;
    s.email = devsite::demo::EMAIL;
    s.api_token = devsite::demo::SESSION_TOKEN;
    s.payload_key = devsite::demo::PAYLOAD_KEY;
    s.guild_id = 7;
    s.is_officer = true;
    s.wow_path = path_text(wow);
    return s;
}

// The demo game with every addon installed from the stand-in site, made
// once and copied for each case.
const fs::path& installed_demo_game() {
    // Built on the first call and shared by every later test in the process; an empty wow marks
    // that first call.
    static kx::testing::TempDir dir;
    static fs::path wow;
    if (wow.empty()) {
        wow = dir.path() / "World of Warcraft" / "_retail_";
        EXPECT_EQ(kx::testing::run_program(KX_MAKE_DEMO_GAME, {path_text(wow)}).status, 0);
        // The site lives only for the install; the installed files stay in the static folder.
        DevsiteProcess site;
        Settings s = demo_settings(site.base_url(), wow);
        // The Reporter's lambda discards every message; "all" installs every addon.
        EXPECT_EQ(cmd_install_addons(s, "all", Reporter([](const std::string&) {})), Result::ok);
    }
    return wow;
}

// A folder nobody may create files in: its mode for a user, a folder of
// the kernel's for root (whom modes do not stop).
void make_unwritable_empty(const fs::path& dir) {
    // Whatever the copied game had there is removed first, so the link or folder can be created
    // fresh.
    fs::remove_all(dir);
#ifndef _WIN32
    if (::geteuid() == 0) {
        // Root is not stopped by file modes, so a link to a kernel folder stands in for a folder
        // it cannot write into.
        fs::create_directory_symlink("/sys/kernel", dir);
        return;
    }
#endif
    fs::create_directories(dir);
    // Read and search only: the folder can be listed but nothing can be created in it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
}

// One doctor scenario: switches for the site, an optional setup that edits the settings or the
// game folder before they are saved, and the exact set of check ids that must fail.
struct Case {
    const char* name;
    std::vector<std::string> switches;
    std::function<void(Settings&, const fs::path& wow)> setup;
    std::set<std::string> failing;
};

// Only failed checks count; skipped ones are left out.
std::set<std::string> failing_ids(const std::vector<DoctorCheck>& checks) {
    std::set<std::string> out;
    for (const auto& c : checks)
        if (c.state == CheckState::fail) out.insert(c.id);
    return out;
}

// The full text report, attached to failures so the whole doctor output is visible.
std::string report_of(const std::vector<DoctorCheck>& checks) {
    std::string out;
    for (const auto& c : checks) out += doctor_line(c) + "\n";
    return out;
}

}  // namespace

TEST(Doctor, EachFaultFailsItsOwnCheckWithWhatToDo) {
    // English is set so the report text attached to failures is in English.
    i18n::set_language("en");
    const Case cases[] = {
        {"demo set-up", {}, {}, {}},
        {"wrong address",
         {},
         [](Settings& s, const fs::path&) { s.base_url = "https://nowhere.invalid"; },
         {"site.dns"}},
        {"nothing listening",
         {},
         [](Settings& s, const fs::path&) { s.base_url = "http://127.0.0.1:1"; },
         {"site.connect"}},
        {"HTML answer", {"hostile=webpage"}, {}, {"site.api"}},
        {"no companion API", {"hostile=api404"}, {}, {"site.api"}},
        {"expired session", {"me401=1"}, {}, {"site.session"}},
        {"clock ten minutes off", {"clock_skew=600"}, {}, {"site.clock"}},
#ifndef _WIN32
        {"read-only AddOns folder",
         {},
         [](Settings&, const fs::path& wow) { make_unwritable_empty(wow / "Interface" / "AddOns"); },
         {"game.addons_dir", "addon.guild"}},
#endif
        {"missing game folder",
         {},
         [](Settings& s, const fs::path& wow) { s.wow_path = path_text(wow / "gone"); },
         {"game.folder"}},
        {"outdated addon",
         {},
         [](Settings&, const fs::path& wow) {
             write_file_atomic(wow / "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.toc",
                               "## Title: Korvane Guild Tool\n## Version: 1.4.0\n");
         },
         {"addon.guild"}},
        {"outdated client", {"client_version=99.0.0"}, {}, {"client.version"}},
    };
    // Built once and copied per case, so a setup that damages the folder cannot affect later
    // cases.
    const fs::path& installed = installed_demo_game();
    const NoGameHere no_game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::testing::TempDir dir;
        const fs::path wow = dir.path() / "_retail_";
        fs::copy(installed, wow, fs::copy_options::recursive);
        // A fresh site for each case, started with the case's switches.
        DevsiteProcess site({.switches = c.switches});
        Settings s = demo_settings(site.base_url(), wow);
        // Runs after demo_settings and before saving, so its edits to s reach the config file.
        if (c.setup) c.setup(s, wow);
        const fs::path cfg = dir.path() / "config.json";
        save_settings(s, cfg);

        std::vector<std::string> heard;
        // The callback records each check as it is reported; the ids are later compared against
        // the returned list.
        const std::vector<DoctorCheck> checks =
            cmd_doctor({.config_path = cfg, .search = &no_game, .deadline = 5},
                       [&](const DoctorCheck& check) { heard.push_back(check.id); });
        const std::string report = report_of(checks);
        // Exactly the listed ids must fail: a missing failure and an extra one are both errors.
        EXPECT_EQ(failing_ids(checks), c.failing) << report;
        // doctor_passed must be true exactly when no check is expected to fail.
        EXPECT_EQ(doctor_passed(checks), c.failing.empty());
        // The callback is called once per returned check.
        ASSERT_EQ(heard.size(), checks.size());
        std::set<std::string> ids;
        for (const DoctorCheck& check : checks) {
            ids.insert(check.id);
            EXPECT_FALSE(check.title.empty()) << check.id;
            EXPECT_FALSE(check.fact.empty()) << check.id;
            // A failure says what to do; nothing else does.
            EXPECT_EQ(check.fix.empty(), check.state != CheckState::fail) << check.id << "\n" << report;
        }
        // A set the size of the list means no id occurs twice.
        EXPECT_EQ(ids.size(), checks.size()) << "every check once";
        // These five checks are present in every case, even when earlier checks fail.
        for (const char* id : {"config.file", "site.api", "game.folder", "addon.wardrobe", "client.lock"})
            EXPECT_TRUE(ids.count(id)) << id;
        if (std::string(c.name) == "demo set-up") {
            for (const DoctorCheck& check : checks)
                if (check.id != "site.tls") {
                    EXPECT_EQ(check.state, CheckState::pass) << doctor_line(check);
                }
        }
#ifndef _WIN32
        // Writable again, so the folder can be removed (a link is left as it is).
        if (!fs::is_symlink(wow / "Interface" / "AddOns"))
            fs::permissions(wow / "Interface" / "AddOns", fs::perms::owner_all, fs::perm_options::add);
#endif
    }
    // Clears whatever state kx::net_testing holds, so it does not carry into later tests.
    kx::net_testing::reset();
}

TEST(Doctor, FactsNameWhatWasFound) {
    i18n::set_language("en");
    const fs::path& installed = installed_demo_game();
    kx::testing::TempDir dir;
    const fs::path wow = dir.path() / "_retail_";
    fs::copy(installed, wow, fs::copy_options::recursive);
    // A site clock ten minutes behind, plus a client version newer than the demo game's.
    DevsiteProcess site({.switches = {"clock_skew=-600", "client_version=99.0.0"}});
    Settings s = demo_settings(site.base_url(), wow);
    // The .toc is rewritten with only a version line, so the installed addon reads as 1.4.0.
    write_file_atomic(wow / "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.toc", "## Version: 1.4.0\n");
    const fs::path cfg = dir.path() / "config.json";
    save_settings(s, cfg);
    const NoGameHere no_game;
    std::map<std::string, DoctorCheck> by_id;
    for (DoctorCheck& c : cmd_doctor({.config_path = cfg, .search = &no_game, .deadline = 5}))
        by_id[c.id] = c;
    // The site's clock ten minutes behind: this computer is ahead of it.
    EXPECT_EQ(by_id["site.clock"].fact, "10\u00A0min ahead of the site");
    // The session fact shows the account address masked by mask_emails, with the guild name and
    // role.
    EXPECT_EQ(by_id["site.session"].fact, "logged in as d\u2022\u2022\u2022@korvane.test; Alpha: officer");
    EXPECT_EQ(by_id["addon.guild"].fact, "v1.4.0 installed, v3.2.1 published");
    EXPECT_EQ(by_id["addon.guild"].fix, "Update it on the Addon page, or run korvane update.");
    EXPECT_NE(by_id["client.version"].fact.find("v99.0.0 is published"), std::string::npos);
    EXPECT_NE(by_id["game.accounts"].fact.find("data is in DEMOACCOUNT"), std::string::npos);
    EXPECT_EQ(by_id["config.secrets"].state, CheckState::pass);
    // A failed line has the cross mark, the title and the fact; the fix follows on its own line,
    // indented four spaces after an arrow.
    EXPECT_EQ(doctor_line(by_id["site.clock"]),
              "\u2717 Clock: 10\u00A0min ahead of the site\n"
              "    \u2192 Set this computer\u2019s clock to set itself from the internet.");
    kx::net_testing::reset();
}

TEST(Doctor, TlsLineNamesTheProtocolAndTheCertificatesLastDay) {
    i18n::set_language("en");
    kx::testing::TempDir dir;
    const NoGameHere no_game;
    struct TlsCase {
        std::vector<std::string> names, ips;
        bool passes;
    };
    // A certificate for this address, then one for another name only.
    for (const TlsCase& c :
         {TlsCase{{"localhost"}, {"127.0.0.1"}, true}, TlsCase{{"elsewhere.example"}, {}, false}}) {
        SCOPED_TRACE(c.names.front());
        // One certificate per case, kept under a folder named for its first name.
        const auto cert = kx::testing::make_test_cert(dir.path() / c.names.front(), c.names, c.ips);
        // The certificate is trusted as a CA, so in the second case only the name mismatch can
        // make TLS fail.
        kx::net_testing::add_ca_file(cert.cert_path);
        DevsiteProcess site({.https = true, .cert = cert.cert_path, .key = cert.key_path});
        const fs::path cfg = dir.path() / c.names.front() / "config.json";
        // The game folder does not exist; only the site checks are looked at.
        save_settings(demo_settings(site.base_url(), dir.path() / "no-game"), cfg);
        std::map<std::string, DoctorCheck> by_id;
        for (DoctorCheck& check : cmd_doctor({.config_path = cfg, .search = &no_game, .deadline = 5}))
            by_id[check.id] = check;
        const DoctorCheck& tls = by_id["site.tls"];
        if (c.passes) {
            EXPECT_EQ(tls.state, CheckState::pass) << tls.fact;
            // regex_match needs the whole fact to fit: a TLS 1.2 or 1.3 protocol and an expiry
            // date.
            EXPECT_TRUE(std::regex_match(
                tls.fact, std::regex(R"(TLSv1\.[23], certificate valid until \d{4}-\d\d-\d\d)")))
                << tls.fact;
            EXPECT_EQ(by_id["site.api"].state, CheckState::pass);
        } else {
            EXPECT_EQ(tls.state, CheckState::fail) << tls.fact;
            // rfind at position 0 tests for a prefix; what follows the parenthesis is not pinned.
            EXPECT_EQ(tls.fact.rfind("the secure connection failed (", 0), 0u) << tls.fact;
            // With TLS failed, the API check is skipped rather than failed.
            EXPECT_EQ(by_id["site.api"].state, CheckState::skip);
        }
        // Reset every pass, so the first case's trusted certificate does not apply to the second.
        kx::net_testing::reset();
    }
}

// The local part is cut to its first character plus three bullets, whatever its length, and the
// domain is kept; a one-letter local part gets the bullets as well.
TEST(Doctor, EmailsAreMaskedWhereverTheyStand) {
    EXPECT_EQ(mask_emails("olga.k@example.test"), "o\u2022\u2022\u2022@example.test");
    EXPECT_EQ(mask_emails("signed in as a@b.test, not x@y.test."),
              "signed in as a\u2022\u2022\u2022@b.test, not x\u2022\u2022\u2022@y.test.");
    // Not addresses: no local part, or a host without a dot.
    EXPECT_EQ(mask_emails("@home and user@localhost"), "@home and user@localhost");
}

// The program itself: its exit status, its lines as they come, its JSON, and
// a run with the site stopped, where only the site's checks fail.
TEST(Doctor, CommandExitsZeroOnlyWhenEveryCheckPasses) {
    kx::testing::TempDir home;
    const fs::path wow = home.path() / "World of Warcraft" / "_retail_";
    // Only the parent is created: copying recursively into a new path needs its parent to exist.
    fs::create_directories(wow.parent_path());
    fs::copy(installed_demo_game(), wow, fs::copy_options::recursive);
    // Held by pointer so the site can be stopped partway through with reset().
    auto site = std::make_unique<DevsiteProcess>();
    const fs::path cfg = home.path() / "cfg" / "config.json";
    json doc = {{"base_url", site->external_base_url()},
                {"email", devsite::demo::EMAIL},
                {"api_token", devsite::demo::SESSION_TOKEN},
                {"payload_key", devsite::demo::PAYLOAD_KEY},
                {"guild_id", 7},
                {"is_officer", true},
                {"wow_path", path_text(wow)},
                {"ui_language", "en"}};
    write_file_atomic(cfg, doc.dump());
    kx::testing::RunOptions opt;
    opt.env["HOME"] = home.path().string();
    opt.env["APPDATA"] = (home.path() / "AppData" / "Roaming").string();
    opt.env["USERPROFILE"] = home.path().string();
    // Runs doctor on the same config with any extra arguments appended, such as --json.
    auto doctor = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"doctor", "--config", path_text(cfg)};
        args.insert(args.end(), extra.begin(), extra.end());
        return kx::testing::run_program(KX_KORVANE_EXE, args, opt);
    };

    // Secrets written in the clear are the one thing to fix.
    ProgramResult plain = doctor({});
    // Any failed check gives exit status 1.
    EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("\u2717 Session secrets: stored as plain text in config.json\n    \u2192 "),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("1 check failed."), std::string::npos) << plain.out;

    // A pull saves the configuration, which seals them: all green, exit 0.
    ProgramResult pull = kx::testing::run_program(KX_KORVANE_EXE, {"pull", "--config", path_text(cfg)}, opt);
    ASSERT_EQ(pull.status, 0) << pull.out << pull.err;
    ProgramResult green = doctor({});
    EXPECT_EQ(green.status, 0) << green.out << green.err;
    // A run where every check passes writes nothing to stderr.
    EXPECT_EQ(green.err, "");
    EXPECT_EQ(green.out.find("\u2717"), std::string::npos) << green.out;
    EXPECT_NE(green.out.find("\u2713 Companion API: answers\n"), std::string::npos) << green.out;
    EXPECT_NE(green.out.find("Every check passed.\n"), std::string::npos) << green.out;

    ProgramResult as_json = doctor({"--json"});
    EXPECT_EQ(as_json.status, 0) << as_json.out;
    json report = json::parse(as_json.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << as_json.out;
    EXPECT_EQ(report["passed"], true);
    ASSERT_TRUE(report["checks"].is_array());
    // config.file is the first check in the JSON report.
    EXPECT_EQ(report["checks"][0]["id"], "config.file");
    EXPECT_EQ(report["checks"][0]["state"], "pass");

    // The site stopped: the site's lines fail or are skipped, the game's
    // and the addons' still pass.
    site.reset();
    ProgramResult down = doctor({"--json"});
    EXPECT_EQ(down.status, 1) << down.out;
    report = json::parse(down.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << down.out;
    for (const json& c : report["checks"]) {
        const std::string id = c["id"], state = c["state"];
        if (id == "site.connect") {
            EXPECT_EQ(state, "fail");
            EXPECT_TRUE(c.contains("fix"));
        } else if (id.rfind("site.", 0) == 0 && id != "site.address" && id != "site.dns") {
            EXPECT_EQ(state, "skip") << id;
        } else if (id.rfind("game.", 0) == 0 || id.rfind("addon.", 0) == 0) {
            EXPECT_EQ(state, "pass") << id << ": " << c["fact"];
        }
    }

    // No config.json: said so, and the rest checked as far as it can be.
    fs::remove(cfg);
    ProgramResult none = doctor({});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(
        none.out.find(std::string("\u2717 Configuration file: no config.json at ") + kx::testing::HOME_MARK),
        std::string::npos)
        << none.out;
    // An en dash marks a skipped check, with the reason in its fact.
    EXPECT_NE(none.out.find("\u2013 Site URL: skipped: no config.json\n"), std::string::npos) << none.out;
    // The data folder is still reported, its path starting with the home mark.
    EXPECT_NE(none.out.find(std::string("Data folder: ") + kx::testing::HOME_MARK), std::string::npos)
        << none.out;
}
