// `korvane watch` ends at once on Ctrl+C, also in the middle of its pause.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "support/build_paths.hpp"
#include "support/loopback_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SyncWatchInterrupt, CtrlCPrintsStoppedAtOnceAndExitsZero) {
#ifdef _WIN32
    GTEST_SKIP() << "Ctrl+C reaches every process of a console, not one child; wine delivers none";
#endif
    kx::testing::TempDir tmp;
    const fs::path dir = tmp.path();
    fs::create_directories(dir / "wow");
    // Nothing listens on the site's port: the tick fails fast.
    int port = kx::testing::unused_port();
    kx::Config cfg = {{"base_url", "http://127.0.0.1:" + std::to_string(port)},
                      {"wow_path", kx::path_text(dir / "wow")},
                      {"token", "kx_abcdefghijklmnopqrstuvwxyz"},
                      {"pull_interval_seconds", 3600}};
    std::ofstream(dir / "config.json") << cfg.dump();
    kx::testing::Child c({KX_KORVANE_EXE, {"watch", "--config", kx::path_text(dir / "config.json")}});
    std::string out;
    ASSERT_TRUE(c.read_until(out, "Watching every 3600\u00A0s (Ctrl+C to stop).", 20s)) << out;
    // Interrupted during the first tick: the tick ends, then no pause.
    ASSERT_TRUE(c.read_until(out, "Pulling the site’s data (members do not push).", 20s)) << out;
    c.interrupt();
    // The pause is an hour long: only an interrupted wait ends in time.
    bool stopped = c.read_until(out, "Stopped.", 20s);
    int status = c.wait(5s);

    EXPECT_TRUE(stopped) << out;
    EXPECT_EQ(c.signal(), 0) << out;
    EXPECT_EQ(status, 0);
}

}  // namespace
