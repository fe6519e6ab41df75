// The update script run by a real cmd (Windows's own, or wine's on Linux)
// in install folders whose names cmd reads as syntax: the swap happens, the
// new client starts and the script deletes itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.hpp"
#include "core/update/client_update.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Cmd {
    std::string program;
    std::vector<std::string> before;  // arguments before the script's own
    std::map<std::string, std::string> env;
};

// The cmd that runs the script: the system's own on Windows; elsewhere
// wine's, with a prefix of its own in the build folder.
std::optional<Cmd> find_cmd() {
#ifdef _WIN32
    const char* comspec = std::getenv("ComSpec");
    return Cmd{comspec && *comspec ? comspec : "C:\\Windows\\System32\\cmd.exe", {}, {}};
#else
    for (const char* wine : {"/usr/bin/wine", "/usr/lib/wine/wine64", "/usr/bin/wine64"}) {
        std::error_code ec;
        if (fs::exists(wine, ec))
            return Cmd{wine,
                       {"cmd"},
                       {{"WINEPREFIX", std::string(KX_BINARY_DIR) + "/wine-prefix"},
                        {"WINEDEBUG", "-all"},
                        {"WINEDLLOVERRIDES", "mscoree,mshtml="}}};
    }
    return std::nullopt;
#endif
}

// What the test installs as the new client: a program that notes its start
// on Windows; elsewhere any Windows program wine can run (its start is not
// observed there).
std::optional<fs::path> client_program() {
#ifdef KX_UPDATE_CLIENT_STUB
    return fs::path(KX_UPDATE_CLIENT_STUB);
#else
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/hostname.exe",
                          "/usr/lib/wine/x86_64-windows/hostname.exe"}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return fs::path(p);
    }
    return std::nullopt;
#endif
}

TEST(UpdateScriptRun, SwapsStartsTheNewClientAndDeletesItselfInAnyFolder) {
    auto cmd = find_cmd();
    if (!cmd) GTEST_SKIP() << "no cmd to run the script (wine is not installed)";
    auto client = client_program();
    if (!client) GTEST_SKIP() << "no Windows program to stand in for the new client";
    const std::string client_bytes = *read_file(*client);

    testing::TempDir root;
    // Each run takes seconds (the script's own waits): the names that cmd
    // reads as syntax share one folder.
    for (const std::string folder : {"Program Files (x86)", "Giochi & Co 100% %USERNAME% ^x"}) {
        SCOPED_TRACE(folder);
        const fs::path dir = root.path() / path_from_text(folder);
        fs::create_directories(dir);
        // Named unlike any real client: the script ends every process of its name.
        const fs::path exe = dir / "KvTest Client.exe";
        const fs::path staged = dir / "KvTest Client.exe.new";
        testing::write_text(exe, "old client");
        fs::copy_file(*client, staged);
        const fs::path script = dir / UPDATE_SCRIPT_NAME;
        write_file_atomic(script, client_update_helper_cmd(exe, staged, 0));

        // As the client starts it: the script by its name, in its folder.
        std::vector<std::string> args = cmd->before;
        args.insert(args.end(), {"/c", UPDATE_SCRIPT_NAME});
        auto r = testing::run_program(cmd->program, args, {.env = cmd->env, .timeout = 120s, .cwd = dir});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("File replaced."), std::string::npos) << r.out << r.err;

        EXPECT_EQ(read_file(exe), client_bytes);
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_FALSE(fs::exists(dir / "KvTest Client.exe.old"));
        // The script goes about a second after it ends.
        for (int i = 0; i < 200 && fs::exists(script); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(fs::exists(script));
#ifdef KX_UPDATE_CLIENT_STUB
        for (int i = 0; i < 200 && !fs::exists(dir / "client_started.txt"); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(fs::exists(dir / "client_started.txt"));
        EXPECT_NE(r.out.find("Update complete."), std::string::npos) << r.out;
        // Let the stand-in client end before its folder goes.
        std::this_thread::sleep_for(4s);
#endif
    }
}

}  // namespace
}  // namespace kx
