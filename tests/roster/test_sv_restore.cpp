// Putting a SavedVariables backup back: what is restored, what is kept, and
// that a refused restore leaves every file as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/base/files.hpp"
#include "core/game/sv_backup.hpp"
#include "core/game/sv_restore.hpp"
#include "roster/roster_fixture.hpp"
#include "support/expect_error.hpp"

namespace kx {
namespace {

using namespace std::string_literals;

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // An error ends the walk without throwing, so a missing folder gives an empty map. A file that
    // cannot be read maps to "". Keys are paths relative to dir, so two snapshots of the same tree
    // compare equal.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[path_text(fs::relative(it->path(), dir))] = read_file(it->path()).value_or("");
    return out;
}

struct Restore : test::GameFolder {
    fs::path backups;
    const std::string file = "KorvaneGuildTool.lua";
    void SetUp() override {
        GameFolder::SetUp();
        backups = root / "backups";
        cfg.account = "ACC";
    }
    void put_backup(const std::string& account, const std::string& stamp, const std::string& bytes) {
        test::write_text(backups / account / (file + "." + stamp), bytes);
    }
};

// Written in increasing time order; they sort the same way as text.
const char* const OLDEST = "20261201T080000.000001Z";
const char* const MIDDLE = "20261210T120000.500000Z";
const char* const NEWEST = "20261216T182100.999871Z";

TEST_F(Restore, ListsTheAccountsBackupsNewestFirst) {
    put_backup("ACC", MIDDLE, "middle");
    put_backup("ACC", NEWEST, "newest!");
    put_backup("ACC", OLDEST, "o");
    put_backup("OTHER", "20261217T000000.000000Z", "not this account");
    test::write_text(backups / "ACC" / "notes.txt", "not a backup");
    std::vector<SvBackup> list = list_sv_backups(cfg, backups);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].stamp, NEWEST);
    EXPECT_EQ(list[0].size, 7u);
    EXPECT_EQ(list[0].file, file);
    EXPECT_EQ(list[2].stamp, OLDEST);

    // Without a configured account: the one whose SavedVariables exist.
    cfg.account = "";
    put_sv("OTHER", "game");
    ASSERT_EQ(list_sv_backups(cfg, backups).size(), 1u);
    EXPECT_EQ(list_sv_backups(cfg, backups)[0].account, "OTHER");
    // Neither configured nor found, and backups of two accounts: refused.
    fs::remove_all(wow / "WTF");
    EXPECT_NE(testing::error_of([&] { list_sv_backups(cfg, backups); }).find("set the WTF account"),
              std::string::npos);
}

// An empty error means success. Each case rebuilds the backups and the game folder from scratch.
TEST_F(Restore, RestoresTheBackupsBytesKeepsTheReplacedFileAndRefusesWithoutChanges) {
    struct Case {
        std::string name;
        std::string account;
        std::string stamp;
        bool read_only;
        std::string error;  // empty: the restore succeeds
    };
    const std::vector<Case> cases = {
        {"newest", "ACC", NEWEST, false, ""},
        {"oldest", "ACC", OLDEST, false, ""},
        {"account without backups", "EMPTY", NEWEST, false,
         "No backup of KorvaneGuildTool.lua at " + std::string(NEWEST) + " for account EMPTY"},
        {"stamp that does not exist", "ACC", "20261216T182100.999872Z", false,
         "No backup of KorvaneGuildTool.lua at 20261216T182100.999872Z"},
        {"stamp that is not a stamp", "ACC", "../../x", false,
         "No backup of KorvaneGuildTool.lua at ../../x"},
        {"read-only SavedVariables folder", "ACC", NEWEST, true, "Cannot write in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backups);
        fs::remove_all(wow / "WTF");
        put_backup("ACC", OLDEST, "oldest bytes\r\n");
        // The s suffix keeps the NUL byte and what follows it; without it the string would end at
        // \0.
        put_backup("ACC", NEWEST, "newest bytes\n\0 binary"s);
        const fs::path sv = put_sv(c.account, "as the game left it");
        put_sv(c.account, "another addon's file", "Other.lua");
        cfg.account = c.account;
        if (c.read_only) {
            // With the folder r-x for its owner, a writable probe means the user bypasses modes
            // (as root does), so the case is skipped and write access restored.
            fs::permissions(sv.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            if (std::ofstream(sv.parent_path() / "probe").is_open()) {
                fs::remove(sv.parent_path() / "probe");
                fs::permissions(sv.parent_path(), fs::perms::owner_all);
                std::cout << "[ SKIPPED  ] read-only folder: this user writes anyway (root)\n";
                continue;
            }
        }
        const auto game_before = snapshot(wow), backups_before = snapshot(backups);
        if (!c.error.empty()) {
            std::string err = testing::error_of([&] { restore_sv_backup(cfg, file, c.stamp, backups); });
            // rfind(c.error, 0) == 0 checks that the message starts with the expected text. The
            // two snapshots then prove nothing changed in either tree.
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
            EXPECT_EQ(snapshot(wow), game_before);
            EXPECT_EQ(snapshot(backups), backups_before);
            // Write access is restored so the next case's remove_all can delete the folder's
            // files.
            fs::permissions(sv.parent_path(), fs::perms::owner_all);
            continue;
        }
        const std::string wanted = read_file(backups / "ACC" / (file + "." + c.stamp)).value();
        RestoreOutcome done = restore_sv_backup(cfg, file, c.stamp, backups);
        EXPECT_EQ(done.restored, sv);
        EXPECT_TRUE(done.previous_kept);
        // The bytes must match exactly, including the CRLF and the NUL.
        EXPECT_EQ(read_file(sv).value(), wanted);
        EXPECT_EQ(read_file(sv.parent_path() / "Other.lua").value(), "another addon's file");
        // The replaced file is now the newest backup, so the restore can be undone.
        std::vector<SvBackup> list = list_sv_backups(cfg, backups);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(read_file(list[0].path).value(), "as the game left it");
        // Stamps compare as strings, so the new backup sorts after NEWEST and lists first.
        EXPECT_GT(list[0].stamp, std::string(NEWEST));
        restore_sv_backup(cfg, file, list[0].stamp, backups);
        EXPECT_EQ(read_file(sv).value(), "as the game left it");
    }
}

// When the folder exists but the game has not yet written the file, the restore creates it and
// reports nothing kept. Names that leave the folder, name a subfolder, or are empty are all
// rejected. A stamp with month 13 does not parse.
TEST_F(Restore, AFileTheGameHasNotWrittenYetIsCreatedAndNamesStayInTheirFolder) {
    put_backup("ACC", NEWEST, "back");
    fs::create_directories(sv_path("ACC").parent_path());
    RestoreOutcome done = restore_sv_backup(cfg, file, NEWEST, backups);
    EXPECT_FALSE(done.previous_kept);
    EXPECT_EQ(read_file(sv_path("ACC")).value(), "back");
    for (const std::string bad : {"../KorvaneGuildTool.lua", "..", "a/b.lua", ""})
        EXPECT_NE(testing::error_of([&] { restore_sv_backup(cfg, bad, NEWEST, backups); }), "<no error>")
            << bad;
    EXPECT_FALSE(parse_backup_stamp("20261316T182100.999871Z"));
    EXPECT_TRUE(parse_backup_stamp(NEWEST));
}

}  // namespace
}  // namespace kx
