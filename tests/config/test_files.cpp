// Atomic writes and the leftovers that killed writes leave behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/files_platform.hpp"
#include "support/temp_dir.hpp"

using namespace kx;

namespace {

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(path_text(e.path().filename()));
    return out;
}

}  // namespace

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
    kx::testing::TempDir dir;
    fs::path p = dir.path() / "sub" / "Data.lua";
    write_file_atomic(p, "old");
    write_file_atomic(p, "new");
    EXPECT_EQ(read_file(p), "new");
    EXPECT_EQ(names_in(p.parent_path()), std::set<std::string>{"Data.lua"});
}

// Readers hold files open across saves: our own reads in other threads and
// processes, scanners and backup agents. The save still replaces the file,
// and each reader keeps reading the bytes it opened.
TEST(AtomicWrite, ASaveReplacesAFileThatReadersHoldOpen) {
    kx::testing::TempDir dir;
    const fs::path p = dir.path() / "config.json";
    write_file_atomic(p, "old");

    // Our own read, open through the whole save.
    std::FILE* ours = files_platform::open_for_reading(p);
    ASSERT_NE(ours, nullptr);
    write_file_atomic(p, "new");
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, ours), 3u);
    EXPECT_EQ(std::string(buf, 3), "old");
    std::fclose(ours);
    EXPECT_EQ(read_file(p), "new");

    // Another program's read, without delete sharing on Windows, let go a
    // moment after the save starts: the save waits for it.
    auto held = std::make_unique<std::ifstream>(p, std::ios::binary);
    ASSERT_TRUE(*held);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset();
    });
    EXPECT_NO_THROW(write_file_atomic(p, "newer"));
    release.join();
    EXPECT_EQ(read_file(p), "newer");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.json"});
}

// A folder standing where the file belongs: the save fails and the folder
// keeps its place and contents (Windows could rename it aside).
TEST(AtomicWrite, AFolderAtTheTargetIsNeitherReplacedNorMoved) {
    kx::testing::TempDir dir;
    const fs::path p = dir.path() / "config.json";
    fs::create_directories(p);
    write_file_atomic(p / "kept.txt", "mine");
    EXPECT_THROW(write_file_atomic(p, "new"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(read_file(p / "kept.txt"), "mine");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.json"});
}

#ifndef _WIN32
TEST(AtomicWrite, LaterWriteRemovesLeftoversOfKilledWritersOnly) {
    // A process that has ended stands for a writer killed mid-write.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());

    struct Case {
        std::string name;
        bool old;  // last written two hours ago
        bool removed;
    };
    const std::vector<Case> cases = {
        {"Data.lua.tmp" + dead + "_0", false, true},
        {"Data.lua.tmp" + dead + "_17", true, true},
        {"Data.lua.tmp99999999_3", false, true},         // beyond any process id
        {"Data.lua.tmp" + self + "_900", false, false},  // ours: maybe another thread's
        {"Data.lua.tmp" + self + "_901", true, true},
        {"Data.lua.tmp" + live + "_0", false, false},
        {"Data.lua.tmp" + live + "_1", true, true},
        {"Other.lua.tmp" + dead + "_0", false, false},
        {"Data.lua.tmp" + dead + "_0.bak", false, false},
        {"Data.lua.tmp_0", false, false},
        {"Data.lua.tmp" + dead + "_", false, false},
        {"Data.lua.tmpx_0", false, false},
        {"Data.lua.bak", false, false},
    };
    kx::testing::TempDir dir;
    fs::path target = dir.path() / "Data.lua";
    write_file_atomic(target, "before");
    for (const auto& c : cases) {
        fs::path p = dir.path() / c.name;
        write_file_atomic(p, "partial");
        if (c.old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    write_file_atomic(target, "after");
    EXPECT_EQ(read_file(target), "after");
    auto left = names_in(dir.path());
    for (const auto& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
    // Nothing else there: the write's own temporary file is gone too.
    size_t kept = 0;
    for (const auto& c : cases) kept += c.removed ? 0 : 1;
    EXPECT_EQ(left.size(), kept + 1);
    EXPECT_EQ(remove_write_leftovers(target), 0u);
}
#endif
