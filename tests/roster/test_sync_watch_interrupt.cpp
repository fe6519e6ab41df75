// `korvane watch` ends at once on Ctrl+C, also in the middle of its pause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/json.hpp"
#include "support/loopback_server.hpp"

namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child start_watch(const fs::path& cfg) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(KX_KORVANE_EXE, KX_KORVANE_EXE, "watch", "--config", cfg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads until `needle` shows up, EOF or the time runs out.
bool read_until(int fd, std::string& buf, const std::string& needle, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (buf.find(needle) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return buf.find(needle) != std::string::npos;
        buf.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

TEST(SyncWatchInterrupt, CtrlCPrintsStoppedAtOnceAndExitsZero) {
    fs::path dir = fs::temp_directory_path() / ("kx_watch_" + std::to_string(getpid()));
    fs::create_directories(dir / "wow");
    // Nothing listens on the site's port: the tick fails fast.
    int port = kx::testing::unused_port();
    std::ofstream(dir / "config.json")
        << "{\"base_url\": \"http://127.0.0.1:" << port << "\", \"wow_path\": \"" << (dir / "wow").string()
        << "\", \"token\": \"kx_abcdefghijklmnopqrstuvwxyz\", "
           "\"pull_interval_seconds\": 3600}";
    Child c = start_watch(dir / "config.json");
    ASSERT_GT(c.pid, 0);
    std::string out;
    ASSERT_TRUE(read_until(c.out, out, "Watching every 3600s (Ctrl+C to stop).", std::chrono::seconds(20)))
        << out;
    // Interrupted during the first tick: the tick ends, then no pause.
    ASSERT_TRUE(read_until(c.out, out, "Watch: pull (member — no push).", std::chrono::seconds(20))) << out;
    kill(c.pid, SIGINT);
    // The pause is an hour long: only an interrupted wait ends in time.
    bool stopped = read_until(c.out, out, "Stopped.\n", std::chrono::seconds(20));
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    fs::remove_all(dir);

    EXPECT_TRUE(stopped) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
