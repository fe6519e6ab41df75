// One sync at a time across processes, the SavedVariables backup before a
// rewrite, and the watch noticing a save of the game.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>

#include "core/base/files.hpp"
#include "core/flows/sv_watch.hpp"
#include "core/flows/sync_lock.hpp"
#include "core/game/staging.hpp"
#include "core/game/sv_backup.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;

const std::string BUSY = "Another Korvane sync is running — try again in a moment.";

TEST(SyncLock, ASecondHolderWaitsThenGetsTheBusySentenceAndADeadHolderFreesIt) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "sync.lock";
    {
        SyncLock first(file, std::chrono::milliseconds(0));
        EXPECT_EQ(testing::error_of([&] { SyncLock second(file, std::chrono::milliseconds(200)); }), BUSY);
        EXPECT_EQ(testing::error_kind_of([&] { SyncLock third(file, std::chrono::milliseconds(0)); }),
                  ErrorKind::sync_busy);
    }
    EXPECT_NO_THROW(SyncLock again(file, std::chrono::milliseconds(0)));

#ifndef _WIN32
    // Another process holds it and is killed: the system frees the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SyncLock held(file, std::chrono::milliseconds(0));
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(testing::error_of([&] { SyncLock blocked(file, std::chrono::milliseconds(100)); }), BUSY);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NO_THROW(SyncLock freed(file, std::chrono::milliseconds(2000)));
    ::close(ready[0]);
    ::close(ready[1]);
#endif
}

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SavedVariablesWatch, ASettledChangeTicksOnceAndTheTicksOwnRewriteDoesNot) {
    testing::TempDir dir;
    const fs::path sv = dir.path() / "KorvaneGuildTool.lua";
    write(sv, "KorvaneGuildToolDB = {}\n");
    SavedVariablesWatch watch([&] { return std::optional<fs::path>(sv); });
    watch.rebase();
    ASSERT_TRUE(watch.watching());
    double now = 1000;
    EXPECT_FALSE(watch.poll(now += 2));  // nothing changed

    write(sv, "KorvaneGuildToolDB = { staged = 1 }\n");
    EXPECT_FALSE(watch.poll(now += 2));  // changed: wait until it settles
    EXPECT_TRUE(watch.poll(now += 2));   // unchanged since: tick now
    EXPECT_FALSE(watch.poll(now += 2));

    // The tick blanks the request, then the watch takes the file as known.
    write(sv, "KorvaneGuildToolDB = { staged = nil }\n");
    watch.rebase();
    EXPECT_FALSE(watch.poll(now += 2));
    EXPECT_FALSE(watch.poll(now += 2));

    // Another save soon after: at most one early tick per gap.
    write(sv, "KorvaneGuildToolDB = { staged = 2, longer = true }\n");
    EXPECT_FALSE(watch.poll(now += 2));
    EXPECT_FALSE(watch.poll(now += 2));  // settled, but within the gap
    now += SavedVariablesWatch::MIN_GAP_SEC;
    EXPECT_TRUE(watch.poll(now));
}

TEST(SavedVariablesBackup, BlankingKeepsACopyRotatesAndStopsWhenNoCopyCanBeMade) {
    testing::TempDir dir;
    const fs::path sv = dir.path() / "WTF" / "Account" / "ACC" / "SavedVariables" / "KorvaneGuildTool.lua";
    const fs::path root = dir.path() / "backups";
    const std::string game = "KorvaneGuildToolDB = {\r\n\t[\"pushRequestJson\"] = \"{}\",\r\n}\r\n";
    // An old copy whose fraction of a second is larger than any new one's:
    // age is the whole stamp, not what follows its last dot.
    write(root / "ACC" / "KorvaneGuildTool.lua.20200101T000000.999999Z", "old");
    for (int i = 0; i < SV_BACKUPS_PER_FILE + 3; ++i) {
        ASSERT_EQ(backup_savedvariables(sv, game + std::to_string(i), root), "");
    }
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(root / "ACC"))
        kept.push_back(read_file(e.path()).value_or(""));
    ASSERT_EQ(kept.size(), static_cast<size_t>(SV_BACKUPS_PER_FILE));
    std::sort(kept.begin(), kept.end());
    // The oldest went first; copies made within one microsecond all stayed.
    for (int i = 0; i < SV_BACKUPS_PER_FILE + 3; ++i)
        EXPECT_EQ(std::count(kept.begin(), kept.end(), game + std::to_string(i)), i >= 3 ? 1 : 0) << i;

    // A backup folder that cannot be written: the file stays as the game left it.
    write(sv, game);
    const fs::path blocked = dir.path() / "blocked";
    write(blocked, "a file where the folder should be");
    EXPECT_NE(backup_savedvariables(sv, game, blocked), "");
}

}  // namespace
}  // namespace kx
