#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "addon_fixture.hpp"
#include "core/addons/archive.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "core/base/file_lock.hpp"
#include "core/base/json.hpp"
#include "support/build_paths.hpp"
#include "support/expect_error.hpp"
#include "support/scoped_env.hpp"

using namespace kx;
using namespace kxtest;

namespace {

std::string zip_of(std::vector<ZipItem> items) { return build_zip(items); }

const std::string REAL_META =
    "local ADDON, ns = ...\nns.DB = {}\nns.META = { generated = \"2025-03-01T10:00:00Z\" }\n";
const std::string STUB_META = "local ADDON, ns = ...\nns.DB = {}\nns.META = { generated = \"free\" }\n";

class Install : public AddonFolder {
protected:
    int install(const std::string& key, const std::string& bytes) {
        return exit_code(install_addon_bytes(cfg, key, bytes, logger()));
    }
    // The error text of a failing install, "" when it succeeded.
    std::string install_error(const std::string& key, const std::string& bytes, const ZipLimits& lim = {}) {
        return kx::testing::error_of([&] { install_addon_bytes(cfg, key, bytes, logger(), lim); }, "");
    }
};

}  // namespace

TEST_F(Install, ArchiveShapes) {
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::vector<std::string> expect_files;  // relative to AddOns
    } cases[] = {
        {"addon folder",
         {{"KorvaneNews/KorvaneNews.toc", toc("1.0")}, {"KorvaneNews/Core.lua", "x"}},
         {"KorvaneNews/KorvaneNews.toc", "KorvaneNews/Core.lua"}},
        {"files at the root",
         {{"KorvaneNews.toc", toc("1.1")}, {"Core.lua", "x"}, {"Locales/enUS.lua", "y"}},
         {"KorvaneNews/KorvaneNews.toc", "KorvaneNews/Core.lua", "KorvaneNews/Locales/enUS.lua"}},
        {"single folder of another name",
         {{"News-1.2/KorvaneNews.toc", toc("1.2")}, {"News-1.2/Core.lua", "x"}},
         {"KorvaneNews/News-1.2/KorvaneNews.toc", "KorvaneNews/News-1.2/Core.lua"}},
        {"nested below several top-level names",
         {{"readme.txt", "r"}, {"pkg/inner/KorvaneNews.toc", toc("1.3")}, {"pkg/inner/Core.lua", "x"}},
         {"KorvaneNews/KorvaneNews.toc", "KorvaneNews/Core.lua"}},
        {"backslash separators",
         {{"KorvaneNews\\KorvaneNews.toc", toc("1.4")}, {"KorvaneNews\\Data\\a.lua", "a"}},
         {"KorvaneNews/KorvaneNews.toc", "KorvaneNews/Data/a.lua"}},
    };
    for (const auto& c : cases) {
        write_text(root / "KorvaneNews" / "Old.lua", "old");
        lines.clear();
        ASSERT_EQ(install("news", zip_of(c.items)), 0) << c.what;
        for (const auto& f : c.expect_files)
            EXPECT_TRUE(fs::is_regular_file(root / f)) << c.what << ": " << f;
        EXPECT_FALSE(fs::exists(root / "KorvaneNews" / "Old.lua")) << c.what << ": old content replaced";
        EXPECT_TRUE(staging_clean()) << c.what;
    }
    EXPECT_TRUE(logged("Installed KorvaneNews v1.4 -> " + path_text(root / "KorvaneNews")));
    // Nothing but the addon and no stray temporary siblings in AddOns.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Install, SharedLibraryOverlayByVersion) {
    auto hub_zip = [](const std::string& shared_version) {
        std::vector<ZipItem> items{{"Korvane/Korvane.toc", toc("3.0")},
                                   {"KorvaneShared/Lib.lua", shared_version}};
        if (!shared_version.empty())
            items.push_back({"KorvaneShared/KorvaneShared.toc", "## Version: " + shared_version + "\n"});
        else
            items.push_back({"KorvaneShared/KorvaneShared.toc", "## Title: none\n"});
        return build_zip(items);
    };
    struct Case {
        std::string installed, incoming;  // "" = no version line
        bool overlaid;
    } cases[] = {{"1.0", "1.1", true},
                 {"1.1", "1.1", false},
                 {"1.2", "1.1", false},
                 {"", "1.0", true},
                 {"1.0", "", true}};
    for (const auto& c : cases) {
        write_text(root / "KorvaneShared" / "KorvaneShared.toc",
                   c.installed.empty() ? "## Title: none\n" : "## Version: " + c.installed + "\n");
        write_text(root / "KorvaneShared" / "Lib.lua", "installed");
        lines.clear();
        ASSERT_EQ(install("hub", hub_zip(c.incoming)), 0);
        EXPECT_EQ(read_text(root / "KorvaneShared" / "Lib.lua"), c.overlaid ? c.incoming : "installed")
            << c.installed << " <- " << c.incoming;
        if (!c.overlaid) {
            EXPECT_TRUE(logged("KorvaneShared is already v" + c.installed + " (zip v" + c.incoming +
                               ") — kept the installed copy."));
        }
    }
    fs::remove_all(root / "KorvaneShared");
    lines.clear();
    ASSERT_EQ(install("hub", hub_zip("2.0")), 0);
    EXPECT_TRUE(logged("KorvaneShared v2.0 installed over the present copy \u2192 " +
                       path_text(root / "KorvaneShared")));
    // The hub never owns the shared library as an extra folder.
    for (const auto& l : lines) EXPECT_EQ(l.find("Installed extra"), std::string::npos) << l;
}

TEST_F(Install, SharedCopyInsideTheAddonFolderStaysThere) {
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("1")},
                                      {"KorvaneNews/Libs/KorvaneShared/KorvaneShared.toc", toc("9")}})),
              0);
    EXPECT_TRUE(fs::exists(root / "KorvaneNews" / "Libs" / "KorvaneShared" / "KorvaneShared.toc"));
    EXPECT_FALSE(fs::exists(root / "KorvaneShared"));
}

TEST_F(Install, BlockedEntriesLeaveTheInstalledAddonAlone) {
    struct Case {
        ZipItem entry;
    } cases[] = {
        {{"../evil.lua", "x"}},
        {{"KorvaneNews/../../evil.lua", "x"}},
        {{"/tmp/evil.lua", "x"}},
        {{"C:/Windows/evil.lua", "x"}},
        {{"c:evil.lua", "x"}},
        {{"..\\evil.lua", "x"}},
        {{"\\evil.lua", "x"}},
        {{"KorvaneNews\\..\\..\\evil.lua", "x"}},
        {{"\\\\server\\share\\evil.lua", "x"}},
        {{"KorvaneNews/link", "/etc/passwd", true}},
    };
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    for (const auto& c : cases) {
        std::string bytes = zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.0")}, c.entry});
        EXPECT_EQ(install_error("news", bytes), "Unsafe zip entry blocked: " + c.entry.name);
        EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0")) << c.entry.name;
        EXPECT_TRUE(staging_clean()) << c.entry.name;
        EXPECT_FALSE(fs::exists(wow / "evil.lua"));
        EXPECT_FALSE(fs::exists(root.parent_path() / "evil.lua"));
    }
}

TEST_F(Install, ArchivesThatAreRefusedChangeNothing) {
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    EXPECT_EQ(install_error("news", zip_of({{"Other/Other.toc", toc("1")}, {"x.txt", "x"}})),
              "Zip missing KorvaneNews.toc");
    EXPECT_EQ(install_error("news", zip_of({{"empty/", ""}})), "Zip empty: /downloads/KorvaneNews.zip");
    // Declared size and entry count beyond the bounds: refused before extraction.
    std::string big =
        zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")}, {"KorvaneNews/big.bin", std::string(4096, 'a')}});
    EXPECT_NE(install_error("news", big, ZipLimits{1000, 100}).find("Zip rejected"), std::string::npos);
    EXPECT_NE(install_error("news", big, ZipLimits{1u << 20, 1}).find("Zip rejected"), std::string::npos);
    EXPECT_THROW(install("news", "this is not a zip archive"), std::runtime_error);
    EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0"));
    EXPECT_TRUE(staging_clean());
}

namespace {

// An archive made by a real tool (tests/addons/data/make_archives.sh).
std::string archive_file(const std::string& name) {
    auto bytes = read_file(fs::path(KX_SOURCE_DIR) / "tests/addons/data" / name);
    if (!bytes) ADD_FAILURE() << "missing fixture " << name;
    return bytes.value_or("");
}

}  // namespace

TEST_F(Install, ArchivesWrittenByRealTools) {
    struct Case {
        const char* file;
        std::string version;
        std::vector<std::string> expect_files;  // relative to AddOns
        std::string expect_line;                // "" for none
    } cases[] = {
        {"infozip_pipe.zip", "7.1", {"KorvaneNews/Core.lua", "KorvaneNews/Libs/LibStub/LibStub.lua"}, ""},
        {"infozip_zip64.zip", "7.1", {"KorvaneNews/Core.lua", "KorvaneNews/Libs/LibStub/LibStub.lua"}, ""},
        {"infozip_no_dirs.zip", "7.1", {"KorvaneNews/Core.lua", "KorvaneNews/Libs/LibStub/LibStub.lua"}, ""},
        {"backslash_names.zip",
         "7.2",
         {"KorvaneNews/KorvaneNews.toc", "KorvaneNews/Libs/LibStub/LibStub.lua"},
         ""},
        {"flavour_tocs.zip",
         "7.3",
         {"KorvaneNews/KorvaneNews_Mainline.toc", "KorvaneNews/KorvaneNews_Vanilla.toc"},
         "Zip folders not installed (not part of KorvaneNews): KorvaneNewsExtras"},
    };
    for (const auto& c : cases) {
        lines.clear();
        ASSERT_EQ(install("news", archive_file(c.file)), 0) << c.file;
        EXPECT_EQ(read_toc_version(root / "KorvaneNews" / "KorvaneNews.toc"), c.version) << c.file;
        for (const auto& f : c.expect_files)
            EXPECT_TRUE(fs::is_regular_file(root / f)) << c.file << ": " << f;
        if (!c.expect_line.empty()) {
            EXPECT_TRUE(logged(c.expect_line)) << c.file << "\n" << all_lines();
        }
        // Litter and folders the addon does not own stay out of the game.
        EXPECT_FALSE(fs::exists(root / "__MACOSX")) << c.file;
        EXPECT_FALSE(fs::exists(root / "KorvaneNewsExtras")) << c.file;
        EXPECT_TRUE(staging_clean()) << c.file;
    }
}

TEST_F(Install, BrokenOrHostileArchivesAreRefusedByName) {
    struct Case {
        std::string bytes;
        std::string error_start;
    } cases[] = {
        {archive_file("duplicate_entry.zip"), "Zip rejected: KorvaneNews/Core.lua appears more than once."},
        {archive_file("file_folder_clash.zip"),
         "Zip rejected: KorvaneNews/Data/NewsData.lua lies below KorvaneNews/Data, which is also a file."},
        {zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")},
                 {"KorvaneNews/Data/", ""},
                 {"KorvaneNews/Data", "f"}}),
         "Zip rejected: KorvaneNews/Data is both a file and a folder."},
        // Declares 1000 bytes, inflates to 4 MiB: stopped at the first chunk
        // past the declaration, not at the archive-wide bound.
        {archive_file("lying_size_bomb.zip"),
         "Zip rejected: KorvaneNews/big.bin unpacks to more than the 1000 bytes it declares."},
        {archive_file("bad_crc.zip"), "Zip rejected: cannot read KorvaneNews/big.bin ("},
        {"this is not a zip archive", "Zip rejected: not a zip archive ("},
    };
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    for (const auto& c : cases) {
        std::string err = install_error("news", c.bytes);
        EXPECT_EQ(err.substr(0, c.error_start.size()), c.error_start) << err;
        EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0")) << c.error_start;
        EXPECT_TRUE(staging_clean()) << c.error_start;
    }
}

TEST_F(Install, NamesThatAreOneFileOnWindowsAreRefused) {
    const std::string clash = " name the same file on Windows.";
    struct Case {
        std::string what, bytes, error;
    } cases[] = {
        {"dot part (Python)", archive_file("dot_part_duplicate.zip"),
         "Zip rejected: KorvaneNews/./Core.lua and KorvaneNews/Core.lua" + clash},
        {"doubled slash (Python)", archive_file("double_slash_duplicate.zip"),
         "Zip rejected: KorvaneNews//Core.lua and KorvaneNews/Core.lua" + clash},
        {"back slash (Python)", archive_file("backslash_duplicate.zip"),
         "Zip rejected: KorvaneNews\\Core.lua and KorvaneNews/Core.lua" + clash},
        {"letter case (Info-ZIP)", archive_file("case_clash.zip"), ""},
        {"trailing dot",
         zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")},
                 {"KorvaneNews/Core.lua", "a"},
                 {"KorvaneNews/Core.lua.", "b"}}),
         "Zip rejected: KorvaneNews/Core.lua. and KorvaneNews/Core.lua" + clash},
        {"file and folder by case",
         zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")},
                 {"KorvaneNews/data", "a"},
                 {"KorvaneNews/Data/NewsData.lua", "b"}}),
         "Zip rejected: KorvaneNews/Data/NewsData.lua lies below KorvaneNews/Data, which is also a file."},
        {"folder entry by case, then a file",
         zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")},
                 {"KorvaneNews/LIBS/", ""},
                 {"KorvaneNews/libs", "b"}}),
         "Zip rejected: KorvaneNews/libs is both a file and a folder."},
    };
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    for (const auto& c : cases) {
        std::string err = install_error("news", c.bytes);
        if (c.error.empty()) {
            EXPECT_EQ(err.rfind("Zip rejected: KorvaneNews/", 0), 0u) << c.what << ": " << err;
            EXPECT_NE(err.find(clash), std::string::npos) << c.what << ": " << err;
        } else {
            EXPECT_EQ(err, c.error) << c.what;
        }
        EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0")) << c.what;
        EXPECT_TRUE(staging_clean()) << c.what;
    }
    // Folders spelled two ways are one folder, as on Windows: the first spelling.
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("3")},
                                      {"KorvaneNews/Libs/a.lua", "a"},
                                      {"KorvaneNews/./LIBS//b.lua", "b"}})),
              0);
    EXPECT_EQ(read_text(root / "KorvaneNews" / "Libs" / "b.lua"), "b");
    // By the listing: on Windows `exists` would find "Libs" under "LIBS".
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "KorvaneNews"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"KorvaneNews.toc", "Libs"}));
}

TEST_F(Install, AbsurdNamesAreRefusedBeforeAnyWorkPerLevel) {
    // The shape seen in the field: one name of ~65 KB, 32,690 folders deep.
    std::string deep = "KorvaneNews/a";
    for (int i = 0; i < 32689; ++i) deep += "/d";
    deep += "/x.lua";
    std::string wide = "KorvaneNews/" + std::string(300, 'w') + ".lua";
    std::string many = "KorvaneNews";
    for (int i = 0; i < 40; ++i) many += "/f";
    many += "/x.lua";
    std::string long_name = "KorvaneNews";
    for (int i = 0; i < 12; ++i) long_name += "/" + std::string(50, 'l');
    long_name += "/x.lua";
    struct Case {
        std::string what, name, error_start;
    } cases[] = {
        {"the field's archive", deep, "Zip rejected: KorvaneNews/a/d/d/d"},
        {"a part longer than Windows allows", wide, "Zip rejected: KorvaneNews/www"},
        {"too deep", many, "Zip rejected: KorvaneNews/f/f/f"},
        {"too long", long_name, "Zip rejected: KorvaneNews/lll"},
    };
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    for (const auto& c : cases) {
        // Twice, as the field's archive had it.
        std::string bytes =
            zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2")}, {c.name, "x"}, {c.name + "2", "y"}});
        std::string err = install_error("news", bytes);
        EXPECT_EQ(err.substr(0, c.error_start.size()), c.error_start) << c.what << ": " << err.substr(0, 200);
        // The message names the entry, cut: never the whole name.
        EXPECT_LT(err.size(), 300u) << c.what;
        EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0")) << c.what;
        EXPECT_TRUE(staging_clean()) << c.what;
    }
    // A deep library path of a real addon stays well inside the bounds.
    std::string lib = "KorvaneNews/Libs/AceGUI-3.0/widgets/AceGUIWidget-DropDown-Items/Locales/deDE.lua";
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("3")}, {lib, "x"}})), 0);
    EXPECT_EQ(read_text(root / lib), "x");
}

TEST_F(Install, LeftoversOfAKilledInstallAreSweptWhenNoOtherRuns) {
    auto leave = [&] {
        write_text(root / ".kx-new-KorvaneNews-12-0" / "KorvaneNews.toc", toc("0.9"));
        write_text(root / ".kx-del-KorvaneLoot-3-1" / "KorvaneLoot.toc", toc("1"));
        // Aside copy of a folder that is gone: the only copy, put back.
        write_text(root / ".kx-old-KorvaneWardrobe-7-2" / "KorvaneWardrobe.toc", toc("1.5"));
    };
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& d : fs::directory_iterator(root)) out.insert(d.path().filename().string());
        return out;
    };
    leave();
    {
        // Another install holds the lock: its folders are not ours to touch.
        FileLock other(root.parent_path() / ".kx-install.lock");
        ASSERT_TRUE(other.shared());
        ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.0")}})), 0);
        EXPECT_TRUE(fs::exists(root / ".kx-new-KorvaneNews-12-0"));
        EXPECT_TRUE(fs::exists(root / ".kx-old-KorvaneWardrobe-7-2"));
    }
    lines.clear();
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.1")}})), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"KorvaneNews", "KorvaneWardrobe"}));
    EXPECT_EQ(read_toc_version(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc"), "1.5");
    EXPECT_EQ(read_toc_version(root / "KorvaneNews" / "KorvaneNews.toc"), "2.1");
    EXPECT_TRUE(logged("Removed leftover .kx-new-KorvaneNews-12-0 of an interrupted install."))
        << all_lines();
    EXPECT_TRUE(logged("Restored KorvaneWardrobe from an interrupted install."));
    // A link planted under an aside name is removed as a link: never put
    // back as an addon folder, never followed.
    fs::path elsewhere = base / "elsewhere" / "KorvaneWardrobe";
    write_text(elsewhere / "KorvaneWardrobe.toc", toc("6.6"));
    fs::remove_all(root / "KorvaneWardrobe");
    // Where this user may make no links (Windows without developer mode,
    // wine), there is nothing to plant.
    std::error_code no_links;
    fs::create_directory_symlink(elsewhere, root / ".kx-old-KorvaneWardrobe-9-4", no_links);
    if (!no_links) {
        lines.clear();
        ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.15")}})), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "KorvaneWardrobe")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".kx-old-KorvaneWardrobe-9-4")));
        EXPECT_EQ(read_toc_version(elsewhere / "KorvaneWardrobe.toc"), "6.6");
        EXPECT_TRUE(logged("Removed leftover .kx-old-KorvaneWardrobe-9-4 of an interrupted install."))
            << all_lines();
    }
    write_text(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc", toc("1.5"));
    // An aside copy whose folder is back in place is only removed.
    write_text(root / ".kx-old-KorvaneWardrobe-8-3" / "KorvaneWardrobe.toc", toc("1.4"));
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.2")}})), 0);
    EXPECT_FALSE(fs::exists(root / ".kx-old-KorvaneWardrobe-8-3"));
    EXPECT_EQ(read_toc_version(root / "KorvaneWardrobe" / "KorvaneWardrobe.toc"), "1.5");
}

TEST_F(Install, GuildRosterFileCarriedOver) {
    const std::string roster = "KorvaneGuildToolDB = { rev = 7 }\r\n\xff";
    struct Case {
        std::string from;
    } cases[] = {{"KorvaneGuildTool/KorvaneGuildTool_Data.lua"},
                 {"KorvaneGuildTool/KorvaneGuild_Data.lua"},
                 {"KorvaneGuild/GuildMarlet_Data.lua"},
                 {"KorvaneGuild/KorvaneGuildTool_Data.lua"}};
    for (const auto& c : cases) {
        fs::remove_all(root / "KorvaneGuildTool");
        fs::remove_all(root / "KorvaneGuild");
        write_text(root / c.from, roster);
        lines.clear();
        ASSERT_EQ(install("guild", zip_of({{"KorvaneGuildTool/KorvaneGuildTool.toc", toc("4.0")},
                                           {"KorvaneGuildTool/KorvaneGuildTool_Data.lua", "-- empty"}})),
                  0);
        EXPECT_EQ(read_text(root / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua"), roster) << c.from;
        EXPECT_TRUE(logged("Preserved KorvaneGuildTool_Data.lua (roster iLvl/score pull).")) << c.from;
    }
    // The old release's folder is left where it is.
    EXPECT_TRUE(fs::exists(root / "KorvaneGuild" / "KorvaneGuildTool_Data.lua"));
}

TEST_F(Install, NewsDataCarriedOver) {
    write_text(root / "KorvaneNews" / "Data" / "NewsData.lua", "ns.DB = { news = 1 }\n");
    ASSERT_EQ(install("news", zip_of({{"KorvaneNews/KorvaneNews.toc", toc("1")}})), 0);
    EXPECT_EQ(read_text(root / "KorvaneNews" / "Data" / "NewsData.lua"), "ns.DB = { news = 1 }\n");
    EXPECT_TRUE(logged("Preserved KorvaneNews/Data/NewsData.lua."));
}

TEST_F(Install, ClassToolKeepsRealMetaNotTheStub) {
    auto full_zip = build_zip({{"KorvaneClassTool/KorvaneClassTool.toc", toc("5.0")},
                               {"KorvaneClassTool/BuildFlags.lua", "ns.BUILD_HAS_META = false\n"},
                               {"KorvaneClassTool/Data/MarletData.lua", STUB_META},
                               {"KorvaneClassTool_Data/KorvaneClassTool_Data.toc", toc("5.0")},
                               {"KorvaneClassTool_Data/MarletData.lua", STUB_META}});
    // Real data survives the reinstall, into both locations.
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua", REAL_META);
    ASSERT_EQ(install("class", full_zip), 0);
    EXPECT_EQ(read_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua"), REAL_META);
    EXPECT_EQ(read_text(root / "KorvaneClassTool_Data" / "MarletData.lua"), REAL_META);
    EXPECT_EQ(read_text(root / "KorvaneClassTool" / "BuildFlags.lua"),
              "-- Sync: FULL (Meta Builds)\nlocal ADDON, ns = ...\nns.BUILD_HAS_META = true\n");
    EXPECT_TRUE(
        logged("Installed extra KorvaneClassTool_Data -> " + path_text(root / "KorvaneClassTool_Data")));
    EXPECT_TRUE(logged("Preserved KorvaneClassTool/Data/MarletData.lua."));
    EXPECT_TRUE(logged("Preserved KorvaneClassTool_Data/MarletData.lua."));
    EXPECT_TRUE(logged("Class Tool Full (Meta Builds) flags set."));
    EXPECT_TRUE(class_tool_is_full(root / "KorvaneClassTool"));

    // A stub on disk is not carried: the archive's files stand.
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua", STUB_META);
    lines.clear();
    ASSERT_EQ(install("class", full_zip), 0);
    EXPECT_EQ(read_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua"), STUB_META);
    EXPECT_FALSE(logged("Preserved KorvaneClassTool/Data/MarletData.lua."));

    // An archive without the data folder: logged as optional, flags still full.
    lines.clear();
    ASSERT_EQ(
        install("class", zip_of({{"KorvaneClassTool/KorvaneClassTool.toc", toc("5.1")}, {"x/y.txt", "y"}})),
        0);
    EXPECT_TRUE(logged("Zip has no extra folder KorvaneClassTool_Data — skipped (optional)."));
    EXPECT_TRUE(logged("Class Tool Full (Meta Builds) flags set."));

    // Real data carried while the archive has no data folder: the one already there gets it.
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua", REAL_META);
    lines.clear();
    ASSERT_EQ(
        install("class", zip_of({{"KorvaneClassTool/KorvaneClassTool.toc", toc("5.2")}, {"x/y.txt", "y"}})),
        0);
    EXPECT_EQ(read_text(root / "KorvaneClassTool_Data" / "MarletData.lua"), REAL_META);
    EXPECT_EQ(read_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua"), REAL_META);
    EXPECT_TRUE(logged("Preserved KorvaneClassTool_Data/MarletData.lua."));
}

TEST_F(Install, RouteAddonRemovesEarlierReleaseFolders) {
    for (const char* old : {"Wayline", "Wayline_DungeonData", "KorvaneWaylineData"})
        write_text(root / old / "a.lua", "x");
    write_text(root / "WaylineOther" / "a.lua", "x");
    ASSERT_EQ(install("wayline", zip_of({{"KorvaneWayline/KorvaneWayline.toc", toc("1")}})), 0);
    for (const char* old : {"Wayline", "Wayline_DungeonData", "KorvaneWaylineData"}) {
        EXPECT_FALSE(fs::exists(root / old)) << old;
        EXPECT_TRUE(logged(std::string("Removed legacy folder ") + old));
    }
    EXPECT_TRUE(fs::exists(root / "WaylineOther"));
}

TEST_F(Install, PlaceFolderReplacesWholeFolders) {
    fs::path src = base / "src";
    write_text(src / "new.txt", "new");
    write_text(root / "Dest" / "old.txt", "old");
    place_folder(src, root / "Dest");
    EXPECT_EQ(read_text(root / "Dest" / "new.txt"), "new");
    EXPECT_FALSE(fs::exists(root / "Dest" / "old.txt"));
    EXPECT_FALSE(fs::exists(src));
    // A plain file in the way is replaced too.
    write_text(src / "n.txt", "n");
    write_text(root / "File", "f");
    place_folder(src, root / "File");
    EXPECT_EQ(read_text(root / "File" / "n.txt"), "n");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
}

class Uninstall : public AddonFolder {};

TEST_F(Uninstall, HubLeavesSharedAllRemovesIt) {
    for (const char* f : {"Korvane", "KorvaneShared", "KorvaneClassTool", "KorvaneClassTool_Data",
                          "KorvaneNews", "Wayline", "KorvaneGuild"})
        write_text(root / f / "x.lua", "x");
    write_text(wow / "WTF" / "Account" / "A" / "SavedVariables" / "Korvane.lua", "sv");
    ASSERT_EQ(cmd_uninstall_addons(cfg, "hub", logger()), Result::ok);
    EXPECT_FALSE(fs::exists(root / "Korvane"));
    EXPECT_TRUE(fs::exists(root / "KorvaneShared"));
    EXPECT_TRUE(logged("Removed Korvane Suite: Korvane"));

    lines.clear();
    ASSERT_EQ(cmd_uninstall_addons(cfg, " ALL ", logger()), Result::ok);
    EXPECT_TRUE(logged("Removed Korvane Class Tool (Meta Builds): KorvaneClassTool, KorvaneClassTool_Data"));
    EXPECT_TRUE(logged("Korvane Suite is not installed."));
    EXPECT_TRUE(logged("Removed KorvaneShared"));
    EXPECT_FALSE(fs::exists(root / "KorvaneShared"));
    // Earlier releases' folders and SavedVariables are never removed.
    EXPECT_TRUE(fs::exists(root / "Wayline"));
    EXPECT_TRUE(fs::exists(root / "KorvaneGuild"));
    EXPECT_TRUE(fs::exists(wow / "WTF" / "Account" / "A" / "SavedVariables" / "Korvane.lua"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
}

TEST_F(Uninstall, ErrorsAndPlainFiles) {
    write_text(root / "KorvaneLoot", "a file, not a folder");
    ASSERT_EQ(cmd_uninstall_addon(cfg, "kvl", logger()), Result::ok);
    EXPECT_FALSE(fs::exists(root / "KorvaneLoot"));
    EXPECT_THROW(cmd_uninstall_addons(cfg, "nope", logger()), CompanionError);
    Settings c = cfg;
    c.wow_path = "  ";
    EXPECT_EQ(cmd_uninstall_addons(c, "news", logger()), Result::failed);
    EXPECT_TRUE(logged("ERROR KorvaneNews: Set the WoW _retail_ folder in the settings to remove addons."));
}

TEST_F(Install, FileSystemFailuresAreSaidInOurWords) {
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    const std::string bytes = zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.0")}});
    // No usable temporary folder: a file stands where it should be.
    fs::path not_a_folder = base / "tmp-file";
    write_text(not_a_folder, "x");
    {
        // TMPDIR here, TMP and TEMP on Windows.
        kx::testing::ScopedEnv tmpdir("TMPDIR", not_a_folder.string());
        kx::testing::ScopedEnv tmp_env("TMP", not_a_folder.string());
        kx::testing::ScopedEnv temp_env("TEMP", not_a_folder.string());
        for (const std::string& err :
             {install_error("news", bytes),
              kx::testing::error_of([&] { cmd_install_addon(cfg, "news", logger()); }, "")}) {
            EXPECT_EQ(err.rfind("Could not install KorvaneNews: the temporary folder cannot be written (", 0),
                      0u)
                << err;
            EXPECT_EQ(err.find("filesystem error"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0"));
}

TEST_F(Install, ReadOnlyAddOnsIsSaidInOurWords) {
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", toc("1.0"));
    const std::string bytes = zip_of({{"KorvaneNews/KorvaneNews.toc", toc("2.0")}});
    // Only where this user's permissions bind (not for root).
    fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::error_code probe;
    bool writable = std::ofstream(root / "probe").good();
    fs::remove(root / "probe", probe);
    if (!writable) {
        std::string err = install_error("news", bytes);
        EXPECT_EQ(err.rfind("Could not install KorvaneNews: " + path_text(root) + " cannot be written (", 0),
                  0u)
            << err;
        EXPECT_EQ(read_text(root / "KorvaneNews" / "KorvaneNews.toc"), toc("1.0"));
    }
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
    if (writable) GTEST_SKIP() << "permissions do not bind for this user: the read-only case was not run";
}

TEST_F(Install, StagingOnAnotherDrive) {
    // Staging on a different file system: content is copied beside the
    // addon folder, then renamed into place.
    fs::path other = "/dev/shm";
    std::error_code ec;
    if (!fs::is_directory(other, ec) || fs::status(other).type() != fs::file_type::directory)
        GTEST_SKIP() << "no second file system";
    fs::path shm_tmp = make_temp_dir((other / "kx-test-staging-").string());
    kx::testing::ScopedEnv tmpdir("TMPDIR", shm_tmp.string());
    write_text(root / "Korvane" / "Old.lua", "old");
    write_text(root / "KorvaneShared" / "KorvaneShared.toc", toc("1.0"));
    ASSERT_EQ(install("hub", zip_of({{"Korvane/Korvane.toc", toc("2.0")},
                                     {"Korvane/Sub/Deep.lua", "deep"},
                                     {"KorvaneShared/KorvaneShared.toc", toc("1.5")}})),
              0);
    EXPECT_EQ(read_text(root / "Korvane" / "Sub" / "Deep.lua"), "deep");
    EXPECT_FALSE(fs::exists(root / "Korvane" / "Old.lua"));
    EXPECT_EQ(read_toc_version(root / "KorvaneShared" / "KorvaneShared.toc"), "1.5");
    EXPECT_TRUE(fs::is_empty(shm_tmp));
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_NE(e.path().filename().string().rfind(".kx-", 0), 0u) << e.path();
    fs::remove_all(shm_tmp);
}
