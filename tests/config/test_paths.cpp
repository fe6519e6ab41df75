/*
 * Checks the per-user data folder and the older folders it replaces, the one-time copy of an older
 * configuration into a new folder, where a development build looks for its files, and the Ctrl-C
 * helpers. Each DataFolders test runs under a temporary home, so every folder it builds lies below
 * home.data_base(). The migration cases share one fixture, so each case first removes all three
 * folders it uses. The POSIX interrupt tests run in child processes because a stop request lasts
 * for the whole process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/interrupt.hpp"
#include "core/base/json.hpp"
#include "core/config/paths.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

using namespace kx;
namespace fs = std::filesystem;
using kx::testing::read_text;
using kx::testing::write_text;

namespace {

// marlet() and kxcomp() are the two legacy folders, in the order migration tries them
// (legacy_app_data_dirs returns them in that order). target() is a destination outside both.
class DataFolders : public ::testing::Test {
protected:
    kx::testing::TempHome home;
    fs::path marlet() const { return home.data_base() / "Korvane" / "Marlet"; }
    fs::path kxcomp() const { return home.data_base() / "Korvane" / "KXCompanion"; }
    fs::path target() const { return home.path() / "target"; }
};

}  // namespace

TEST_F(DataFolders, PerUserFolderAndLegacyFolders) {
    fs::path dir = app_data_dir();
    EXPECT_EQ(dir, home.data_base() / "Korvane" / "Client");
    // app_data_dir creates the folder as well as naming it.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(legacy_app_data_dirs(), (std::vector<fs::path>{marlet(), kxcomp()}));
}

#ifdef _WIN32
TEST_F(DataFolders, EmptyAppDataFallsBackToTheHomeFolder) {
    // An APPDATA that is set but empty counts as unset, so the folder is built from the home
    // folder's AppData\Roaming.
    kx::testing::ScopedEnv empty("APPDATA", "");
    EXPECT_EQ(app_data_dir(), home.path() / "AppData" / "Roaming" / "Korvane" / "Client");
}
#endif

// With no user folder named anywhere, the configuration and its secrets
// never fall back to the working folder: the caller gets a clear error.
TEST_F(DataFolders, NoUserFolderIsAClearErrorNeverTheWorkingFolder) {
#ifndef _WIN32
    // With a home in the user database, the POSIX lookup can still find a folder after HOME is
    // cleared, so the error cannot be produced here.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        GTEST_SKIP() << "the user database names a home folder for this user";
#endif
    kx::testing::TempDir work;
    const fs::path was = fs::current_path();
    // The working folder moves to an empty temporary folder, so any file the call wrongly writes
    // there fails the is_empty check at the end.
    fs::current_path(work.path());
    std::vector<std::unique_ptr<kx::testing::ScopedEnv>> cleared;
    // Each variable stays cleared for as long as its holder lives in the vector, which is until
    // the test ends.
    for (const char* name : {"APPDATA", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "HOME"})
        cleared.push_back(std::make_unique<kx::testing::ScopedEnv>(name, std::nullopt));
    std::string error;
    fs::path dir;
    try {
        dir = app_data_dir();
    } catch (const CompanionError& e) {
        error = e.what();
    }
    // The old working folder is restored before `work` goes out of scope and its folder is
    // removed.
    fs::current_path(was);
#ifdef _WIN32
    EXPECT_EQ(error,
              "No user folder (APPDATA, USERPROFILE, HOMEDRIVE/HOMEPATH not set), so the configuration has "
              "nowhere to go.");
#else
    EXPECT_EQ(error, "No user folder (HOME not set), so the configuration has nowhere to go.");
#endif
    // The failed call leaves dir default-constructed, and nothing is written to the working
    // folder.
    EXPECT_EQ(dir, fs::path());
    EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST_F(DataFolders, MigrationCases) {
    // The four flags say which source files exist before the call. want_copied is the expected
    // return of migrate_legacy_config. want_cfg and want_etag are the expected target contents,
    // where "<missing>" is what read_text gives for an absent file.
    struct Case {
        const char* name;
        bool marlet_cfg, marlet_etag, kxcomp_cfg, target_cfg;
        bool want_copied;
        std::string want_cfg, want_etag;
    };
    // In "first folder wins", marlet holds a config and an etag and kxcomp a config: the target
    // gets "marlet" and "etag-m" and nothing from kxcomp. In "second folder used alone", kxcomp's
    // empty etag is copied, so the target reads "" rather than "<missing>".
    std::vector<Case> cases = {
        {"nothing to migrate", false, false, false, false, false, "<missing>", "<missing>"},
        {"first folder wins", true, true, true, false, true, "marlet", "etag-m"},
        {"second folder used alone", false, false, true, false, true, "kxcomp", ""},
        {"no etag: config only", true, false, false, false, true, "marlet", "<missing>"},
        {"target never overwritten", true, true, true, true, false, "target", "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Target is cleared too, so a previous case's copy cannot count as already migrated.
        for (const auto& d : {marlet(), kxcomp(), target()}) fs::remove_all(d);
        if (c.marlet_cfg) write_text(marlet() / "config.json", "marlet");
        if (c.marlet_etag) write_text(marlet() / ".kx_etag", "etag-m");
        if (c.kxcomp_cfg) {
            write_text(kxcomp() / "config.json", "kxcomp");
            write_text(kxcomp() / ".kx_etag", std::string());  // an empty cache is still copied
        }
        if (c.target_cfg) write_text(target() / "config.json", "target");
        EXPECT_EQ(migrate_legacy_config(target()), c.want_copied);
        EXPECT_EQ(read_text(target() / "config.json"), c.want_cfg);
        EXPECT_EQ(read_text(target() / ".kx_etag"), c.want_etag);
        // Migration copies: the older folders stay as they were.
        if (c.marlet_cfg) {
            EXPECT_EQ(read_text(marlet() / "config.json"), "marlet");
        }
    }
}

TEST_F(DataFolders, MigrationKeepsFileTimesAndLeavesNoTemporaryFile) {
    write_text(marlet() / "config.json", "{}");
    write_text(marlet() / ".kx_etag", "\"abc\"");
    // Thirty days back is far enough that a file stamped at copy time would differ clearly.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(marlet() / "config.json", old_time);
    fs::last_write_time(marlet() / ".kx_etag", old_time);
    ASSERT_TRUE(migrate_legacy_config(target()));
    // Whole seconds, rounded down: some systems keep no finer times, and the
    // file clock's epoch may lie in the future (negative counts).
    auto secs = [](fs::file_time_type t) {
        return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
    };
    EXPECT_EQ(secs(fs::last_write_time(target() / "config.json")), secs(old_time));
    EXPECT_EQ(secs(fs::last_write_time(target() / ".kx_etag")), secs(old_time));
    // Only the two copied files may remain: no temporary file left by the copy.
    size_t n = 0;
    for (auto& e : fs::directory_iterator(target())) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 2u);
    EXPECT_FALSE(migrate_legacy_config(target()));  // in effect it runs once
}

TEST_F(DataFolders, DevelopmentBuildLocations) {
    // Installed builds keep their configuration elsewhere, so these expectations apply only to a
    // development build.
    if (is_frozen()) GTEST_SKIP() << "installed build";
    // A development build keeps its configuration beside the test executable, whose presence
    // confirms program_dir.
    EXPECT_EQ(default_config_dir(), program_dir());
    EXPECT_EQ(default_config_path(), program_dir() / "config.json");
#ifdef _WIN32
    EXPECT_TRUE(fs::is_regular_file(program_dir() / "test_config.exe"));
#else
    EXPECT_TRUE(fs::is_regular_file(program_dir() / "test_config"));
#endif
    // The window prefers the per-user file once it exists (migrated or not).
    if (!fs::exists(default_config_path())) {
        EXPECT_EQ(gui_config_path(), default_config_path());
    }
    // Once a legacy config exists, gui_config_path migrates it and returns the per-user file,
    // which then holds the legacy content "{}".
    write_text(marlet() / "config.json", "{}");
    EXPECT_EQ(gui_config_path(), app_data_dir() / "config.json");
    EXPECT_EQ(read_text(app_data_dir() / "config.json"), "{}");
}

TEST(DefaultWowPath, FirstCandidateWhenNoneExists) {
#ifdef _WIN32
    GTEST_SKIP() << "depends on the machine's game folders";
#else
    // On POSIX no candidate folder exists, so the first Windows-style candidate comes back as
    // plain text.
    EXPECT_EQ(default_wow_path(), R"(C:\Program Files (x86)\World of Warcraft\_retail_)");
#endif
}

// With no handler installed and no signal, nothing is flagged. Waits of 0.02 and 0 seconds both
// return false once they time out.
TEST(Interrupt, WaitTimesOutWithoutCtrlC) {
    EXPECT_FALSE(interrupted());
    EXPECT_FALSE(wait_interrupt(0.02));
    EXPECT_FALSE(wait_interrupt(0));
}

#ifndef _WIN32
// Each case runs in a child process: the stop request lasts for the whole process.
TEST(InterruptDeathTest, CtrlCWakesAWaiterAtOnce) {
    // A thread sends SIGINT after 50 ms while the main thread waits up to 60 s. The child exits 0
    // only if the wait woke, the flag is set, the wait took well under 30 s, and a later wait
    // still reports the request.
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            std::thread t([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(::getpid(), SIGINT);
            });
            auto start = std::chrono::steady_clock::now();
            bool woke = wait_interrupt(60);
            auto took = std::chrono::steady_clock::now() - start;
            t.join();
            std::_Exit(woke && interrupted() && took < std::chrono::seconds(30) && wait_interrupt(60) ? 0
                                                                                                      : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first SIGINT only records a stop request. The second must kill the process by SIGINT, so
// reaching _Exit(0) fails the test.
TEST(InterruptDeathTest, SecondCtrlCEndsTheProcess) {
    EXPECT_EXIT(
        {
            install_interrupt_handler();
            ::raise(SIGINT);
            ::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}
#endif
