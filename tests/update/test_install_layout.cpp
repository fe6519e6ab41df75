// The installed client's version folders: which one the launcher starts,
// what a kill at any point of an install leaves, going back from a version
// whose window does not start, and the clean-up after a good start.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/update/install_layout.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;
namespace L = install_layout;
using L::StartOutcome;
using testing::write_text;

const fs::path PROGRAM = "korvane.exe";

struct Layout : ::testing::Test {
    testing::TempDir tmp;
    fs::path root = tmp.path() / "Client";

    void SetUp() override { fs::create_directories(root); }
    // A complete version folder, as the installer leaves it after its rename.
    void version(const std::string& folder) {
        fs::create_directories(root / folder);
        write_text(root / folder / PROGRAM, folder);
        write_text(root / folder / "korvane-window.dll", folder);
    }
    void current(const std::string& folder) { write_text(root / L::CURRENT_FILE, folder + "\n"); }
    std::string chosen() { return L::current_folder(root, PROGRAM).value_or("<none>"); }
    bool has(const std::string& name) { return fs::exists(root / name); }
};

TEST(InstallLayoutNames, FolderVersion) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"app-2.5.25", "2.5.25"},
        {"app-2.5.25~2", "2.5.25"},
        {"app-2.6.0-rc_1", "2.6.0-rc_1"},
        {"app-2.5.25.partial", ""},
        {"app-2.5.25~", ""},
        {"app-2.5.25~x", ""},
        {"app-", ""},
        {"app-..", ""},
        {"app-a b", ""},
        {"korvane.exe", ""},
        {"App-2.5.25", ""},
        {"app-2.5.25~2.partial", ""},
    };
    for (const auto& [folder, version] : cases) EXPECT_EQ(L::folder_version(folder), version) << folder;
}

TEST_F(Layout, TheMarkerNamesTheCurrentVersionWhileItIsComplete) {
    version("app-2.5.24");
    version("app-2.5.25");
    current("app-2.5.24");
    EXPECT_EQ(chosen(), "app-2.5.24");  // the marker decides, not the newest folder
    // The marker naming a folder that is missing or lacks its program (a
    // hand-made mess): the newest complete folder.
    current("app-9.9.9");
    EXPECT_EQ(chosen(), "app-2.5.25");
    fs::remove(root / "app-2.5.25" / PROGRAM);
    EXPECT_EQ(chosen(), "app-2.5.24");
    fs::remove(root / L::CURRENT_FILE);
    EXPECT_EQ(chosen(), "app-2.5.24");
    fs::remove(root / "app-2.5.24" / PROGRAM);
    EXPECT_EQ(chosen(), "<none>");
}

// Each state an install passes through, killed there: the launcher always
// finds a complete version, old or new, never the folder being written.
TEST_F(Layout, AKillAtAnyStepOfAnInstallLeavesACompleteVersion) {
    version("app-2.5.24");
    current("app-2.5.24");
    // Writing the new version: a torn folder under its staging name.
    fs::create_directories(root / "app-2.5.25.partial");
    write_text(root / "app-2.5.25.partial" / PROGRAM, "");
    EXPECT_EQ(chosen(), "app-2.5.24");
    // Renamed complete, marker not yet replaced.
    fs::rename(root / "app-2.5.25.partial", root / "app-2.5.25");
    write_text(root / "app-2.5.25" / PROGRAM, "new");
    EXPECT_EQ(chosen(), "app-2.5.24");
    // The previous marker written, the current one not yet.
    write_text(root / L::PREVIOUS_FILE, "app-2.5.24\n");
    EXPECT_EQ(chosen(), "app-2.5.24");
    // A marker write killed leaves its temporary file beside the old marker.
    write_text(root / (std::string(L::CURRENT_FILE) + ".tmp4242_0"), "app-2.5");
    EXPECT_EQ(chosen(), "app-2.5.24");
    current("app-2.5.25");
    EXPECT_EQ(chosen(), "app-2.5.25");
    // The same version installed again goes to a folder of its own.
    version("app-2.5.25~2");
    EXPECT_EQ(chosen(), "app-2.5.25");
    fs::remove(root / L::CURRENT_FILE);
    EXPECT_EQ(chosen(), "app-2.5.25~2");
}

struct Script {
    std::deque<L::Started> outcomes;
    std::vector<std::string> started;  // version folders, in order
    L::Starter starter() {
        return [this](const fs::path& program) {
            started.push_back(path_text(program.parent_path().filename()));
            EXPECT_EQ(program.filename(), PROGRAM);
            L::Started s = outcomes.front();
            outcomes.pop_front();
            return s;
        };
    }
};

TEST_F(Layout, AGoodStartKeepsOnlyTheRunningVersion) {
    version("app-2.5.23");
    version("app-2.5.24");
    version("app-2.5.25");
    fs::create_directories(root / "app-2.5.26.partial");
    current("app-2.5.25");
    write_text(root / L::PREVIOUS_FILE, "app-2.5.24\n");
    write_text(root / L::BAD_FILE, "2.5.22\n2.5.30\n");
    write_text(root / "app-2.5.25" / L::FAILURES_FILE, "1\n");
    write_text(root / "config.json", "{}");
    Script s{{{StartOutcome::window_up, 0}}};
    const auto r = L::launch_window(root, PROGRAM, s.starter());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.started, std::vector<std::string>{"app-2.5.25"});
    EXPECT_TRUE(has("app-2.5.25"));
    EXPECT_FALSE(has("app-2.5.24"));
    EXPECT_FALSE(has("app-2.5.23"));
    EXPECT_FALSE(has(L::PREVIOUS_FILE));
    EXPECT_FALSE(has("app-2.5.25/" + std::string(L::FAILURES_FILE)));
    // An installer may be writing this one: not the launcher's to remove.
    EXPECT_TRUE(has("app-2.5.26.partial"));
    EXPECT_TRUE(has("config.json"));
    // Only a bad version newer than the running one can still be offered.
    EXPECT_EQ(L::bad_versions(root), std::set<std::string>{"2.5.30"});
}

TEST_F(Layout, AVersionFailingTwiceIsMarkedBadAndThePreviousComesBack) {
    version("app-2.5.25");
    version("app-2.5.26");
    current("app-2.5.26");
    write_text(root / L::PREVIOUS_FILE, "app-2.5.25\n");
    Script s{{{StartOutcome::failed, 1}, {StartOutcome::failed, -1073741819}, {StartOutcome::window_up, 0}}};
    const auto r = L::launch_window(root, PROGRAM, s.starter());
    EXPECT_EQ(s.started, (std::vector<std::string>{"app-2.5.26", "app-2.5.26", "app-2.5.25"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(chosen(), "app-2.5.25");
    EXPECT_EQ(L::bad_versions(root), std::set<std::string>{"2.5.26"});
    EXPECT_FALSE(has("app-2.5.26"));  // removed once the previous one ran
    auto notice = L::take_went_back_notice(root);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->failed, "2.5.26");
    EXPECT_EQ(notice->restored, "2.5.25");
    EXPECT_FALSE(L::take_went_back_notice(root));  // said once
}

TEST_F(Layout, FailuresCountInARowAcrossStartsAndAGoodStartForgetsThem) {
    version("app-2.5.25");
    version("app-2.5.26");
    current("app-2.5.26");
    write_text(root / L::PREVIOUS_FILE, "app-2.5.25\n");
    // One failure, then the window comes up on the second try of the same start.
    Script first{{{StartOutcome::failed, 1}, {StartOutcome::window_up, 0}}};
    L::launch_window(root, PROGRAM, first.starter());
    EXPECT_EQ(first.started, (std::vector<std::string>{"app-2.5.26", "app-2.5.26"}));
    EXPECT_TRUE(L::bad_versions(root).empty());
    // Later: one failure, then another instance took over (status 0), then
    // one more failure at the next start: not two in a row after a good start.
    Script second{{{StartOutcome::failed, 1}, {StartOutcome::ended, 0}}};
    EXPECT_EQ(L::launch_window(root, PROGRAM, second.starter()).status, 0);
    Script third{{{StartOutcome::failed, 3}, {StartOutcome::running, 0}}};
    L::launch_window(root, PROGRAM, third.starter());
    // The failure of `second` and the first of `third` were in a row.
    EXPECT_EQ(third.started, (std::vector<std::string>{"app-2.5.26"}));
    EXPECT_EQ(chosen(), "app-2.5.26");  // nothing to go back to any more: removed at the good start
}

TEST_F(Layout, WithNothingToGoBackToTheFailureIsTheCallers) {
    version("app-2.5.26");
    current("app-2.5.26");
    Script s{{{StartOutcome::failed, 7}, {StartOutcome::failed, 7}}};
    const auto r = L::launch_window(root, PROGRAM, s.starter());
    EXPECT_EQ(r.status, 7);
    ASSERT_TRUE(r.folder);
    EXPECT_EQ(r.folder->filename(), "app-2.5.26");
    EXPECT_TRUE(L::bad_versions(root).empty());  // still the only version: not blocked from the gate
    EXPECT_FALSE(L::take_went_back_notice(root));
    // No version at all.
    fs::remove_all(root / "app-2.5.26");
    Script none;
    EXPECT_FALSE(L::launch_window(root, PROGRAM, none.starter()).folder);
}

TEST_F(Layout, ABadVersionIsNotTheFallbackOfAnotherOne) {
    version("app-2.5.24");
    version("app-2.5.25");
    version("app-2.5.26");
    write_text(root / L::BAD_FILE, "2.5.25\n");
    current("app-2.5.26");
    Script s{{{StartOutcome::failed, 1}, {StartOutcome::failed, 1}, {StartOutcome::window_up, 0}}};
    L::launch_window(root, PROGRAM, s.starter());
    EXPECT_EQ(s.started.back(), "app-2.5.24");
}

TEST_F(Layout, InstallRootAndStableProgram) {
    version("app-2.5.25");
    const fs::path exe = root / "app-2.5.25" / PROGRAM;
    // Without the marker this is not an install of this layout.
    EXPECT_FALSE(L::install_root_of(exe.parent_path()));
    EXPECT_EQ(L::stable_program(exe), exe);
    current("app-2.5.25");
    EXPECT_EQ(L::install_root_of(exe.parent_path()), root);
    EXPECT_EQ(L::stable_program(exe), root / PROGRAM);
    EXPECT_FALSE(L::install_root_of(root));
    EXPECT_EQ(L::stable_program(tmp.path() / "bin" / PROGRAM), tmp.path() / "bin" / PROGRAM);
}

}  // namespace
}  // namespace kx
