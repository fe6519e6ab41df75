// The program opens the window through its module, from copies of the
// program laid out as the build tree and an installed tree have them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/base/files.hpp"
#include "core/base/version.hpp"
#include "support/build_paths.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

using kx::testing::ProgramResult;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const MODULE_FILE = "korvane-window.dll";
#else
const char* const MODULE_FILE = "korvane-window.so";
#endif

// A program folder `bin` under a fresh folder, holding a copy of the program.
class WindowStart : public ::testing::Test {
protected:
    kx::testing::TempDir root;
    fs::path bin() const { return root.path() / "bin"; }
    fs::path program() const { return bin() / fs::path(KX_KORVANE_EXE).filename(); }
    // Where an installed tree keeps the module, seen from bin.
    fs::path installed_module_dir() const {
#ifdef KX_WINDOW_MODULE_RELDIR
        return (bin() / KX_WINDOW_MODULE_RELDIR).lexically_normal();
#else
        return bin();
#endif
    }
    void SetUp() override {
        fs::create_directories(bin());
        fs::copy_file(KX_KORVANE_EXE, program());
        // A development build reads the config.json beside it; no site is
        // reached (nothing listens on port 9).
        kx::write_file_atomic(bin() / "config.json", R"({"base_url": "http://127.0.0.1:9"})");
    }
    kx::testing::RunOptions options() const {
        kx::testing::RunOptions opt;
        opt.env["HOME"] = root.path().string();
        opt.env["XDG_CONFIG_HOME"] = (root.path() / ".config").string();
        // The single-instance channel lives in the temporary folder, named
        // after the user: both are this test's own.
        opt.env["TMPDIR"] = (root.path() / "tmp").string();
        opt.env["USER"] = "kx-window-test";
        opt.env["LC_ALL"] = "en_US.UTF-8";  // the sentences compared below are English
        opt.env["QT_QPA_PLATFORM"] = "offscreen";
        opt.timeout = std::chrono::seconds(30);
        return opt;
    }
    ProgramResult run(const std::vector<std::string>& args) const {
        return kx::testing::run_program(kx::path_text(program()), args, options());
    }
};

}  // namespace

TEST_F(WindowStart, WithoutTheModuleEveryWindowStartFailsInOneLine) {
    std::string where = kx::path_text(bin());
    if (installed_module_dir() != bin()) where += ", " + kx::path_text(installed_module_dir());
    const std::string expected = std::string("Cannot open the window: ") + MODULE_FILE +
                                 " was not found in " + where +
                                 "; commands still work (see korvane --help).\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--autostart"}, {"--force"}, {"gui"}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.front());
        ProgramResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
    }
    // The command line does not need it.
    ProgramResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: korvane"), std::string::npos);
}

TEST_F(WindowStart, AModuleThatCannotLoadIsReportedInOneLine) {
    kx::write_file_atomic(bin() / MODULE_FILE, "not a library");
    ProgramResult r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Cannot open the window: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A module left from another version (the program file replaced on its
// own) would show that version's window and ask for the update again.
TEST_F(WindowStart, AModuleOfAnotherVersionIsRefusedInOneLine) {
    fs::copy_file(KX_FAKE_WINDOW_MODULE, bin() / MODULE_FILE);
    ProgramResult r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open the window: " + kx::path_text(bin() / MODULE_FILE) +
                         " is from version 0.0.1, this program is version " + kx::client_version() +
                         "; install Korvane again with its installer.\n");
}

#if defined(KX_WINDOW_MODULE) && !defined(_WIN32)
// The window opens from the module beside the program (build tree, Windows)
// or in the installed tree's library folder, with and without the login
// entry's flag; a second start finds the running window, hands over and ends.
TEST_F(WindowStart, TheWindowOpensFromEitherLayoutAndASecondStartHandsOver) {
    struct Case {
        const char* layout;
        fs::path module_dir;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"beside the program", bin(), {}},
        {"installed tree", installed_module_dir(), {"--autostart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        fs::remove(bin() / MODULE_FILE);
        fs::remove_all(root.path() / "tmp");
        fs::create_directories(root.path() / "tmp");
        fs::create_directories(c.module_dir);
        fs::copy_file(KX_WINDOW_MODULE, c.module_dir / MODULE_FILE, fs::copy_options::overwrite_existing);

        std::atomic<bool> stop{false};
        ProgramResult first;
        kx::testing::RunOptions opt = options();
        opt.interrupt_when = [&stop](const std::string&) { return stop.load(); };
        std::thread window([&] { first = kx::testing::run_program(kx::path_text(program()), c.args, opt); });

        // The running window listens on its channel once it is up (no
        // runtime folder here: the user's own folder in the temporary one).
        const fs::path channel = root.path() / "tmp" / ("korvane-" + std::to_string(::geteuid())) /
                                 "korvane-window-kx-window-test";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (!fs::exists(channel, ec) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool up = fs::exists(channel, ec);
        ProgramResult second;
        if (up) second = run({});
        stop = true;
        window.join();

        ASSERT_TRUE(up) << "no window came up: " << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, "");
        // The first window ran until it was interrupted.
        EXPECT_EQ(first.status, -1) << first.err;
        if (c.module_dir != bin()) fs::remove(c.module_dir / MODULE_FILE);
    }
}
#endif
