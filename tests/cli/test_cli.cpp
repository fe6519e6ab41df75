/*
 * Runs the built korvane program as a child process and checks its exit status, standard output
 * and standard error. The CommandLine fixture gives each test a temporary home and points HOME and
 * APPDATA into it, so the program's data folder lands there. It writes config.json under home/cfg,
 * which run_cfg passes with --config. Cases cover help and version, parser errors (status 2, usage
 * on standard error), missing, broken or incomplete configs (status 1, one line), the history
 * journal, backups and restore. One pull runs against a development site started as a separate
 * process.
 */
#include <gtest/gtest.h>

#include "../../tools/devsite/demo.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "core/base/version.hpp"
#include "support/build_paths.hpp"
#include "support/devsite_process.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

using namespace kx;
using kx::testing::ProgramResult;
namespace fs = std::filesystem;

namespace {

class CommandLine : public ::testing::Test {
protected:
    // Temporary home; the config, journal, backups and game folders of these tests are all placed
    // under it.
    kx::testing::TempDir home;
    // config.json sits in a cfg folder that nothing creates in advance, so one test can check that
    // neither file nor folder appears.
    fs::path cfg() const { return home.path() / "cfg" / "config.json"; }
    void write_cfg(const std::string& bytes) const { write_file_atomic(cfg(), bytes); }
    // The program's data folder under the test's home, where each system keeps it.
    fs::path data_dir() const {
#ifdef _WIN32
        return home.path() / "AppData" / "Roaming" / "Korvane" / "Client";
#else
        return home.path() / ".config" / "Korvane" / "Client";
#endif
    }
    // Sets both HOME and APPDATA so data_dir() matches on either system, then runs KX_KORVANE_EXE
    // with the given arguments.
    ProgramResult run(std::vector<std::string> args) const {
        kx::testing::RunOptions opt;
        opt.env["HOME"] = home.path().string();
        opt.env["APPDATA"] = (home.path() / "AppData" / "Roaming").string();
        opt.env["LC_ALL"] = "en_US.UTF-8";  // the sentences compared below are English
        return kx::testing::run_program(KX_KORVANE_EXE, args, opt);
    }
    // Runs one command against the test's config.json.
    ProgramResult run_cfg(std::vector<std::string> args) const {
        // --config and its path go after the command and target.
        args.push_back("--config");
        args.push_back(cfg().string());
        return run(args);
    }
};

// Lines that every help request must print on standard output.
const char* const HELP_TEXTS[] = {
    "Korvane \u2014 addon client + guild roster sync",
    "pull | push | sync | watch | install | update | uninstall | addons | gui (default)",
    "addon target: hub | guild | class | news | wayline | whispers | loot | wardrobe | all",
    "Path to config.json",
    "pull: ignore ETag; push: overwrite conflicts; install: reinstall addon",
};

}  // namespace

// -h or --help anywhere on the line prints help with status 0 and nothing on standard error. This
// holds even after hub, which alone is an unknown command, and after other options.
TEST_F(CommandLine, HelpGoesToStandardOutput) {
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"},
                                          {"--help"},
                                          {"pull", "--help"},
                                          {"hub", "-h"},
                                          {"-c", "x.json", "--force", "-h"}}) {
        ProgramResult r = run(args);
        SCOPED_TRACE(args.front());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Usage: korvane"), std::string::npos) << r.out;
        for (const char* text : HELP_TEXTS) EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

// Parser errors exit 2 with empty standard output, and standard error holds the usage line plus
// one error line, so exactly two newlines. An empty expected message means only the prefix is
// checked, as for PULL, which is rejected while pull is accepted.
TEST_F(CommandLine, ParserErrorsExitTwoWithUsageOnStandardError) {
    const std::string usage = "Usage: korvane [OPTIONS] [command] [target]\n";
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"hub"},
         "Unknown command \u201chub\u201d (choose from pull, push, sync, watch, gui, install, addons, "
         "update, "
         "uninstall, backups, restore, history, doctor)."},
        {{"PULL"}, ""},
        {{"install", "guild", "class"}, "The following argument was not expected: class"},
        {{"-x"}, "The following argument was not expected: -x"},
        {{"pull", "--forced"}, "The following argument was not expected: --forced"},
        {{"pull", "--config"}, "--config needs a value"},
        {{"--completion"}, "--completion needs a value"},
        {{"restore", "KorvaneGuildTool.lua"}, "restore needs FILE and STAMP (see korvane backups)"},
        {{"history", "ten"}, "history: N must be a whole number, not ten"},
        {{"backups", "a", "b"}, "The following argument was not expected: b"},
        {{"--completion", "tcsh"}, "--completion: bash, zsh or fish"},
    };
    for (const auto& [args, msg] : cases) {
        ProgramResult r = run(args);
        // Traced by first and last argument, e.g. "pull --forced".
        SCOPED_TRACE(args.front() + " " + args.back());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.err.rfind(usage + "korvane: error: ", 0), 0u) << r.err;
        if (!msg.empty()) {
            EXPECT_EQ(r.err, usage + "korvane: error: " + msg + "\n");
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
    }
}

TEST_F(CommandLine, MissingConfigIsReportedAndNeverCreated) {
    for (const char* cmd : {"pull", "push", "sync", "watch", "install", "addons", "update", "uninstall"}) {
        ProgramResult r = run_cfg({cmd});
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.out, "") << cmd;
        EXPECT_EQ(r.err, "Missing config: " + cfg().string() + "\n") << cmd;
    }
    EXPECT_FALSE(fs::exists(cfg()));
    EXPECT_FALSE(fs::exists(cfg().parent_path()));
}

// Without --config, a development build looks for config.json in the executable's own folder. The
// test is skipped when one is already there, since the run would then read it.
TEST_F(CommandLine, DefaultConfigOfADevelopmentBuildSitsBesideTheProgram) {
    // As the program names its own folder (with its drive on Windows).
    fs::path beside = fs::absolute(fs::path(KX_KORVANE_EXE).parent_path()) / "config.json";
    if (fs::exists(beside)) GTEST_SKIP() << "a developer config.json sits beside the program";
    ProgramResult r = run({"pull"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Missing config: " + beside.string() + "\n");
    EXPECT_FALSE(fs::exists(beside));
}

// The site publishes news and class meta data; a game without those addons
// gets the roster and no folder of theirs.
TEST_F(CommandLine, PullWritesNoDataIntoAddonsThatAreNotInstalled) {
    // Starts the development site as a separate process; the config below uses its demo email,
    // session token and payload key, with guild 7.
    kx::testing::DevsiteProcess site;
    const fs::path addons = home.path() / "_retail_" / "Interface" / "AddOns";
    fs::create_directories(addons);
    // wow_path is the _retail_ folder, two levels above AddOns.
    const json doc = {{"base_url", site.external_base_url()},
                      {"email", devsite::demo::EMAIL},
                      {"api_token", devsite::demo::SESSION_TOKEN},
                      {"payload_key", devsite::demo::PAYLOAD_KEY},
                      {"guild_id", 7},
                      {"wow_path", path_text(addons.parent_path().parent_path())}};
    write_cfg(doc.dump());
    ProgramResult r = run_cfg({"pull"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Only the guild tool's data file is written; no folder for news or the class tool is created.
    EXPECT_TRUE(fs::is_regular_file(addons / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua")) << r.out;
    EXPECT_FALSE(fs::exists(addons / "KorvaneNews")) << r.out;
    EXPECT_FALSE(fs::exists(addons / "KorvaneClassTool")) << r.out;
    EXPECT_FALSE(fs::exists(addons / "KorvaneClassTool_Data")) << r.out;
}

// Addon commands check wow_path before base_url. A blank wow_path fails with the folder message
// even when base_url is also empty. A whitespace, empty or null base_url fails with the Site URL
// message.
TEST_F(CommandLine, AddonCommandChecks) {
    // The home path as a JSON string, so its characters are escaped when spliced into the config
    // text.
    const std::string wow = json(home.path().string()).dump();
    struct Case {
        std::string cfg;
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {R"({"wow_path": "  "})", {"install"}, "The WoW _retail_ folder is not set in the configuration.\n"},
        {R"({"wow_path": ""})",
         {"install", "--force"},
         "The WoW _retail_ folder is not set in the configuration.\n"},
        {R"({"wow_path": "", "base_url": ""})",
         {"addons"},
         "The WoW _retail_ folder is not set in the configuration.\n"},
        {R"({"wow_path": ""})",
         {"update", "hub"},
         "The WoW _retail_ folder is not set in the configuration.\n"},
        {R"({"wow_path": ""})", {"uninstall"}, "The WoW _retail_ folder is not set in the configuration.\n"},
        {R"({"base_url": " ", "wow_path": )" + wow + "}",
         {"install", "hub"},
         "The Site URL is not set in the configuration.\n"},
        {R"({"base_url": "", "wow_path": )" + wow + "}",
         {"addons"},
         "The Site URL is not set in the configuration.\n"},
        {R"({"base_url": null, "wow_path": )" + wow + "}",
         {"update"},
         "The Site URL is not set in the configuration.\n"},
    };
    for (const auto& c : cases) {
        write_cfg(c.cfg);
        ProgramResult r = run_cfg(c.args);
        EXPECT_EQ(r.status, 1) << c.cfg;
        EXPECT_EQ(r.err, c.err) << c.cfg;
    }
    // uninstall needs no site address: it gets past the checks.
    write_cfg(R"({"base_url": "", "wow_path": )" + wow + "}");
    // Only the absence of the base_url message is checked here, not the status.
    ProgramResult r = run_cfg({"uninstall", "hub"});
    EXPECT_EQ(r.err.find("base_url is missing"), std::string::npos) << r.err;
}

// Sync commands first check that wow_path exists, then that a guild has been chosen.
TEST_F(CommandLine, SyncCommandsValidateTheConfiguration) {
    const std::string gone = (home.path() / "no_game").string();
    write_cfg(R"({"token": "kx_abc", "wow_path": )" + json(gone).dump() + "}");
    // "push pull" is push with an ignored target.
    for (std::vector<std::string> args : {std::vector<std::string>{"pull"},
                                          {"push"},
                                          {"push", "pull"},
                                          {"sync"},
                                          {"watch"},
                                          {"push", "--force"}}) {
        ProgramResult r = run_cfg(args);
        EXPECT_EQ(r.status, 1) << args.front();
        EXPECT_EQ(r.out, "");
        // Each command prints the missing folder path on one line with status 1.
        EXPECT_EQ(r.err, "The WoW _retail_ folder does not exist: " + gone + "\n") << args.front();
    }
    // An existing folder with api_token but no guild_id passes the path check and stops on the
    // guild.
    write_cfg(R"({"wow_path": )" + json(home.path().string()).dump() + R"(, "api_token": "t"})");
    ProgramResult r = run_cfg({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Choose a guild after logging in.\n");
}

// A broken config gives status 1 and a one-line error for both pull and addons, and the file is
// left byte for byte as written.
TEST_F(CommandLine, BrokenConfigFilesFailOnOneLineAndStayUntouched) {
    // 1e30 parses but fails the pull_interval_seconds check, while 1e400, beyond double range, is
    // reported as invalid JSON.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"wow_path\": ", "config.json is not valid JSON ("},
        {"\xef\xbb\xbf{\"x\": \"\xc3\x28\"}", "config.json is not valid UTF-8: "},
        {"[]", "config.json must be a JSON object"},
        {R"({"pull_interval_seconds": "abc"})", "config.json: pull_interval_seconds"},
        {R"({"pull_interval_seconds": 1e30})", "config.json: pull_interval_seconds"},
        {R"({"x":1e400})", "config.json is not valid JSON ("},
    };
    for (const auto& [bytes, start] : cases) {
        write_cfg(bytes);
        for (const char* cmd : {"pull", "addons"}) {
            ProgramResult r = run_cfg({cmd});
            EXPECT_EQ(r.status, 1) << bytes;
            EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        // After both commands, the file still holds the exact bytes written.
        EXPECT_EQ(read_file(cfg()).value_or(""), bytes);
    }
}

TEST_F(CommandLine, VersionGoesToStandardOutput) {
    for (const char* flag : {"--version", "-V"}) {
        ProgramResult r = run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        // Exactly "korvane " followed by client_version() and a newline.
        EXPECT_EQ(r.out, std::string("korvane ") + client_version() + "\n");
        EXPECT_EQ(r.err, "");
    }
    // --help lists the commands beyond the original nine and the new option.
    ProgramResult r = run({"--help"});
    for (const char* text : {"backups", "restore FILE STAMP", "history [N]", "-V,--version"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// history reads journal.jsonl in the data folder; when there is no journal it says so and exits 0.
TEST_F(CommandLine, HistoryPrintsTheNewestJournalRecords) {
    const fs::path journal = data_dir() / "journal.jsonl";
    ProgramResult empty = run({"history"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "The sync journal is empty.\n");
    std::string lines;
    // Record i has minute i, rev_before 40 + i and rev_after 41 + i, so record 25 reads 65 → 66.
    for (int i = 1; i <= 25; ++i)
        lines += R"({"time":"2026-12-17T02:)" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                 R"(:00Z","action":"push","result":"ok","rev_before":")" + std::to_string(40 + i) +
                 R"(","rev_after":")" + std::to_string(41 + i) + R"(","players":3})" + "\n";
    // An unfinished record with no closing newline, which history must skip rather than fail on.
    write_file_atomic(journal, lines + R"({"time":"2026-12-17T03:00:00Z","action":"pu)");  // torn
    // history 2 prints the two newest complete records: i = 24 (rev 64 → 65) and i = 25 (rev 65 →
    // 66).
    ProgramResult two = run({"history", "2"});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out,
              "2026-12-17T02:24:00Z  Push: done \u2014 rev 64 \u2192 65, 3 players\n"
              "2026-12-17T02:25:00Z  Push: done \u2014 rev 65 \u2192 66, 3 players\n");
    // With no N it prints 20 lines, records 6 to 25, so the first starts at 02:06.
    ProgramResult dflt = run({"history"});
    EXPECT_EQ(std::count(dflt.out.begin(), dflt.out.end(), '\n'), 20);
    EXPECT_EQ(dflt.out.rfind("2026-12-17T02:06:00Z", 0), 0u) << dflt.out;
}

// Backups are kept per account under the data folder, listed newest first with sizes, and restore
// needs an exact stamp.
TEST_F(CommandLine, BackupsAndRestore) {
    const fs::path wow = home.path() / "wow";
    const fs::path sv = wow / "WTF" / "Account" / "ACC" / "SavedVariables" / "KorvaneGuildTool.lua";
    const fs::path backups = data_dir() / "backups" / "ACC";
    write_file_atomic(sv, "current");
    write_file_atomic(backups / "KorvaneGuildTool.lua.20261216T182100.999871Z", std::string(2048, 'n'));
    write_file_atomic(backups / "KorvaneGuildTool.lua.20261201T080000.000001Z", "oldest");
    write_cfg(R"({"wow_path": )" + json(path_text(wow)).dump() + R"(, "account": "ACC"})");

    ProgramResult list = run_cfg({"backups"});
    EXPECT_EQ(list.status, 0) << list.err;
    // 2048 bytes show as 2.0 KB, and the 6-byte "oldest" as 6 B.
    EXPECT_EQ(list.out,
              "KorvaneGuildTool.lua  20261216T182100.999871Z  2.0 KB\n"
              "KorvaneGuildTool.lua  20261201T080000.000001Z  6 B\n");

    // The stamp differs only in its last digit, so no backup matches: status 1, one line, and the
    // saved file is unchanged.
    ProgramResult missing = run_cfg({"restore", "KorvaneGuildTool.lua", "20261216T182100.999870Z"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "No backup of KorvaneGuildTool.lua at 20261216T182100.999870Z for account ACC (korvane backups "
              "lists them).\n");
    EXPECT_EQ(read_file(sv).value(), "current");

    // Restore writes the chosen backup over the saved variables file and says the game must be
    // closed.
    ProgramResult done = run_cfg({"restore", "KorvaneGuildTool.lua", "20261201T080000.000001Z"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(read_file(sv).value(), "oldest");
    EXPECT_NE(done.out.find("Restored " + path_text(sv) + " from the backup 20261201T080000.000001Z."),
              std::string::npos)
        << done.out;
    EXPECT_NE(done.out.find("The game must be closed"), std::string::npos) << done.out;
    // The file it replaced is now the newest backup.
    ProgramResult after = run_cfg({"backups"});
    // The replaced 7-byte "current" was backed up, giving a third entry.
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 3);
    EXPECT_NE(after.out.find("  7 B\n"), std::string::npos) << after.out;

    // With wow_path blank, backups stops on the folder check.
    write_cfg(R"({"wow_path": ""})");
    EXPECT_EQ(run_cfg({"backups"}).err, "The WoW _retail_ folder is not set in the configuration.\n");
}
