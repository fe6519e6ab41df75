// Finding the game's _retail_ folder: a fake registry, fake drives and a fake
// home folder, laid out in a temporary folder as the game really installs.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/game/game_locate.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "support/registry_win.hpp"
#endif

namespace fs = std::filesystem;

namespace {

// Each override returns the field the test filled in. A test lays out folders under a temporary
// root and lists them here; empty fields mean no registry entries, no drives and an empty home.
struct FakeSystem : kx::GameSearchSystem {
    std::vector<fs::path> registry, drives;
    fs::path home_dir;
    std::vector<fs::path> registry_install_dirs() const override { return registry; }
    std::vector<fs::path> fixed_drives() const override { return drives; }
    fs::path home() const override { return home_dir; }
};

// Each test gets one temporary root and one fake system, whose fields it fills before calling
// find_retail_folders.
class GameLocate : public ::testing::Test {
protected:
    // Makes <root>/<rel> with a _retail_ inside and returns the _retail_.
    fs::path game_at(const fs::path& rel) {
        // weakly_canonical puts the path in the form the tests compare against the search's
        // results, e.g. game_at("E/Program Files (x86)/World of Warcraft") gives <root>/E/Program
        // Files (x86)/World of Warcraft/_retail_.
        const fs::path retail = tmp_.path() / rel / "_retail_";
        fs::create_directories(retail);
        return fs::weakly_canonical(retail);
    }
    fs::path root() const { return tmp_.path(); }
    kx::testing::TempDir tmp_;
    FakeSystem sys_;
};

}  // namespace

TEST_F(GameLocate, NothingInstalledFindsNothing) {
    sys_.home_dir = root() / "home";
    sys_.drives = {root() / "C"};
    // The registry names a folder that does not exist and an empty path. Neither may yield a
    // result.
    sys_.registry = {root() / "missing" / "World of Warcraft", fs::path()};
    // A Games prefix with a drive_c but no game inside: the home scan looks here and must find
    // nothing.
    fs::create_directories(sys_.home_dir / "Games" / "empty" / "drive_c");
    // A game folder without _retail_ (classic only) is not offered.
    fs::create_directories(root() / "C" / "Program Files (x86)" / "World of Warcraft" / "_classic_");
    EXPECT_TRUE(kx::find_retail_folders(sys_).empty());
}

TEST_F(GameLocate, EachPlaceTheGameInstallsIsFound) {
    struct Case {
        const char* what;
        const char* rel;  // under the fake home unless registry/drive
        // where picks which fake-system field leads to the install. Home and Drive are scanned
        // places, Registry names the install folder, and RegistryRetail names its _retail_ folder
        // directly.
        enum { Home, Drive, Registry, RegistryRetail } where;
    };
    const Case cases[] = {
        {"wine prefix", ".wine/drive_c/Program Files (x86)/World of Warcraft", Case::Home},
        {"wine, 64-bit folder", ".wine/drive_c/Program Files/World of Warcraft", Case::Home},
        {"lutris prefix", "Games/world-of-warcraft/drive_c/Program Files (x86)/World of Warcraft",
         Case::Home},
        {"steam proton",
         ".steam/steam/steamapps/compatdata/123/pfx/drive_c/Program Files (x86)/World of Warcraft",
         Case::Home},
        {"steam in ~/.local/share",
         ".local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Program Files (x86)/World of Warcraft",
         Case::Home},
        {"fixed drive", "Program Files (x86)/World of Warcraft", Case::Drive},
        {"uninstall entry", "Games/WoW", Case::Registry},
        {"install path naming _retail_", "Blizzard/World of Warcraft", Case::RegistryRetail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root and system per case means exactly one install exists, so exactly one result
        // is expected.
        kx::testing::TempDir tmp;
        FakeSystem sys;
        fs::path expected;
        switch (c.where) {
            case Case::Home:
                sys.home_dir = tmp.path();
                break;
            case Case::Drive:
                sys.drives = {tmp.path() / "D"};
                break;
            case Case::Registry:
                // Registry values often end with a separator.
                sys.registry = {(tmp.path() / c.rel).string() +
                                std::string(1, fs::path::preferred_separator)};
                break;
            case Case::RegistryRetail:
                // The value already ends in _retail_; the single expected result shows no second
                // _retail_ is appended.
                sys.registry = {tmp.path() / c.rel / "_retail_"};
                break;
        }
        // Drive cases lie under the drive's own root, so "Program Files (x86)/World of Warcraft"
        // becomes <tmp>/D/Program Files (x86)/World of Warcraft. Every other case resolves rel
        // against the temporary root, which is also the home for Home cases.
        const fs::path base = c.where == Case::Drive ? tmp.path() / "D" / c.rel : tmp.path() / c.rel;
        fs::create_directories(base / "_retail_");
        expected = fs::weakly_canonical(base / "_retail_");
        const auto found = kx::find_retail_folders(sys);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], expected);
    }
}

TEST_F(GameLocate, SeveralInstallsComeOnceEachRegistryFirst) {
    sys_.home_dir = root() / "home";
    sys_.drives = {root() / "C", root() / "E"};
    const fs::path from_registry = game_at("E/Program Files (x86)/World of Warcraft");
    const fs::path wine = game_at("home/.wine/drive_c/Program Files (x86)/World of Warcraft");
    const fs::path lutris_b = game_at("home/Games/b/drive_c/Program Files (x86)/World of Warcraft");
    const fs::path lutris_a = game_at("home/Games/a/drive_c/Program Files (x86)/World of Warcraft");
    // The registry names the same folder the drive scan finds: once only.
    sys_.registry = {root() / "E" / "Program Files (x86)" / "World of Warcraft"};
    const auto found = kx::find_retail_folders(sys_);
    // The registry's install comes first, then the wine prefix, then the Games prefixes in name
    // order: a before b, though b was created first. The E-drive install is listed once, although
    // both the registry and the drive scan reach it.
    const std::vector<fs::path> expected = {from_registry, wine, lutris_a, lutris_b};
    EXPECT_EQ(found, expected);
}

TEST_F(GameLocate, TheRealSystemLooksUnderHome) {
#ifndef _WIN32
    // The posix system reads HOME; the search itself must not fail on it.
    const auto sys = kx::real_game_search_system();
    // On POSIX the real system offers no registry entries and no drives, only a home folder.
    EXPECT_TRUE(sys->registry_install_dirs().empty());
    EXPECT_TRUE(sys->fixed_drives().empty());
    EXPECT_FALSE(sys->home().empty());
#else
    const auto sys = kx::real_game_search_system();
    // On Windows the real system must report at least one fixed drive.
    EXPECT_FALSE(sys->fixed_drives().empty());
#endif
}

#ifdef _WIN32
// The real registry seam: the folder the game's uninstall entry and the
// launcher's key name is offered (wine's registry under test; on a Windows
// machine the values it had are put back).
TEST_F(GameLocate, TheRealRegistryNamesTheInstallFolder) {
    const std::wstring uninstall =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft";
    const std::wstring blizzard = L"SOFTWARE\\Blizzard Entertainment\\World of Warcraft";
    kx::testing::SavedRegValue saved_uninstall(HKEY_LOCAL_MACHINE, uninstall, L"InstallLocation");
    kx::testing::SavedRegValue saved_blizzard(HKEY_LOCAL_MACHINE, blizzard, L"InstallPath");
    // The non-ASCII folder name must survive the wide-string registry round trip. parent_path
    // drops _retail_, because registry values name the install folder itself.
    const fs::path by_uninstall = game_at("Jeux \u00e9t\u00e9/World of Warcraft").parent_path();
    const fs::path by_launcher = game_at("Launcher/World of Warcraft").parent_path();
    // If either write fails, the test is skipped instead of failing.
    if (!kx::testing::set_reg_value(HKEY_LOCAL_MACHINE, uninstall, L"InstallLocation",
                                    by_uninstall.wstring()) ||
        !kx::testing::set_reg_value(HKEY_LOCAL_MACHINE, blizzard, L"InstallPath", by_launcher.wstring())) {
        GTEST_SKIP() << "writing HKEY_LOCAL_MACHINE needs an administrator here";
    }
    const auto system = kx::real_game_search_system();
    const auto dirs = system->registry_install_dirs();
    // The seam must report both folders exactly as written; the search then finds the _retail_
    // inside each.
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), by_uninstall), dirs.end());
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), by_launcher), dirs.end());
    const auto found = kx::find_retail_folders(*system);
    EXPECT_NE(std::find(found.begin(), found.end(), by_uninstall / "_retail_"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), by_launcher / "_retail_"), found.end());
}
#endif
