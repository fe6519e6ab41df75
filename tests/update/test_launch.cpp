// Starting a program that outlives the companion (POSIX form).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/update/launch.hpp"
#include "support/expect_error.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

#ifndef _WIN32
TEST(AccountLaunch, DetachedStartGetsItsOwnSessionEnvironmentAndNoInheritedFiles) {
    fs::path dir = fs::temp_directory_path() / ("kx_launch_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A descriptor this process holds open without close-on-exec.
    int leaked = open((dir / "held").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(dup2(leaked, 200), 200);

    LaunchSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c",
                 "{ if [ -e /proc/$$/fd/200 ]; then echo inherited; else echo closed; fi; "
                 "ps -o sid= -p $$ | tr -d ' '; pwd; echo \"${KX_MARK:-unset} ${HOME:-nohome}\"; } > out.tmp "
                 "&& mv out.tmp out"};
    spec.cwd = dir;
    spec.env = Environment{{"KX_MARK", "marked"}, {"PATH", "/usr/bin:/bin"}};
    launch_detached(spec);

    std::optional<std::string> out;
    for (int i = 0; i < 500 && !(out = read_file(dir / "out")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(200);
    close(leaked);
    ASSERT_TRUE(out);
    std::string expect = "closed\n";
    std::string rest = out->substr(expect.size());
    EXPECT_EQ(out->substr(0, expect.size()), expect);
    std::string sid = rest.substr(0, rest.find('\n'));
    EXPECT_NE(sid, std::to_string(getsid(0)));
    rest = rest.substr(rest.find('\n') + 1);
    EXPECT_EQ(rest, fs::canonical(dir).string() + "\nmarked nohome\n");
    fs::remove_all(dir);
}

TEST(AccountLaunch, AProgramThatCannotStartIsAnError) {
    EXPECT_EQ(error_of([] {
                  launch_detached(LaunchSpec{"/nonexistent/korvane", {}, {}, std::nullopt, 0});
              }),
              "Could not start /nonexistent/korvane (No such file or directory)");
}
#endif

TEST(AccountLaunch, WindowsArgumentQuoting) {
    EXPECT_EQ(quote_windows_arg("/c"), "/c");
    EXPECT_EQ(quote_windows_arg(""), "\"\"");
    EXPECT_EQ(quote_windows_arg("C:\\Program Files\\K\\"), "\"C:\\Program Files\\K\\\\\"");
    EXPECT_EQ(quote_windows_arg("a \"b\""), "\"a \\\"b\\\"\"");
    EXPECT_EQ(quote_windows_arg("/DIR=C:\\A B"), "\"/DIR=C:\\A B\"");
}

TEST(AccountLaunch, WindowsCommandLines) {
    const std::string dir = "C:\\Program Files (x86)\\Korvane";
    // The swap script: cmd strips the outer pair and runs the quoted path.
    EXPECT_EQ(windows_command_line({"cmd.exe", {"/c", dir + "\\_kv_update.cmd"}, {}, std::nullopt, 0x10}),
              "cmd.exe /c \"\"" + dir + "\\_kv_update.cmd\"\"");
    // The detached restart through `start` with an empty title.
    EXPECT_EQ(windows_command_line(
                  {"cmd.exe", {"/c", "start", "", "/D", dir, dir + "\\Korvane.exe"}, {}, std::nullopt, 0}),
              "cmd.exe /c \"start \"\" /D \"" + dir + "\" \"" + dir + "\\Korvane.exe\"\"");
    // What the update runs: names relative to the working folder, so that
    // cmd never sees a folder such as "C:\%USERNAME% & Co" on its command line.
    EXPECT_EQ(windows_command_line({"cmd.exe", {"/c", "_kv_update.cmd"}, {}, std::nullopt, 0x10}),
              "cmd.exe /c \"_kv_update.cmd\"");
    EXPECT_EQ(windows_command_line(
                  {"cmd.exe", {"/c", "start", "", "/D", ".", ".\\Korvane.exe"}, {}, std::nullopt, 0}),
              "cmd.exe /c \"start \"\" /D . .\\Korvane.exe\"");
    // Any other program: the C runtime's rules.
    EXPECT_EQ(windows_command_line(
                  {"C:\\Temp\\Korvane-Setup-2.6.0.exe", {"/VERYSILENT", "/DIR=" + dir}, {}, std::nullopt, 0}),
              "C:\\Temp\\Korvane-Setup-2.6.0.exe /VERYSILENT \"/DIR=" + dir + "\"");
}

}  // namespace
}  // namespace kx
