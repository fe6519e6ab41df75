/*
 * Checks the addon catalog's plain helpers (version parsing and comparison, name-to-key
 * resolution, entry order and the texts naming the family), then, on a temporary game folder,
 * reading the Version line of .toc files, finding the AddOns folder, offline status rows and
 * with_base_addon_keys. Most tests are case tables run through one call, with the input put into
 * the failure message.
 */
#include <map>

#include <gtest/gtest.h>

#include "addon_fixture.hpp"
#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::error_of;

// Each run of digits becomes one number, so "1.3.4-beta2" gives 1,3,4,2 and leading zeros drop out
// ("007" gives 7). Text without digits, empty text and an absent value all give {0}; a run too big
// for 64 bits saturates to all ones.
TEST(AddonVersions, ParseIntoNumbers) {
    struct Case {
        std::optional<std::string> text;
        std::vector<unsigned long long> want;
    } cases[] = {
        {"1.4.6", {1, 4, 6}},
        {"1.3.4-beta", {1, 3, 4}},
        {"v2", {2}},
        {"1.3.4-beta2", {1, 3, 4, 2}},
        {"beta", {0}},
        {"", {0}},
        {std::nullopt, {0}},
        {"  007.10 ", {7, 10}},
        {"99999999999999999999999", {~0ULL}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version_tuple(c.text), c.want) << c.text.value_or("<absent>");
}

// Newer means strictly greater. A longer tuple with an equal prefix wins, so "1.4.0" beats "1.4";
// "1.3.4-beta" and "1.3.4" both parse to 1,3,4 and are equal. Empty and absent act as {0}, so
// "1.0" beats "" and nothing beats absent against absent.
TEST(AddonVersions, ComparisonTable) {
    struct Case {
        std::optional<std::string> remote, local;
        bool newer;
    } cases[] = {
        {"1.4.0", "1.4", true},
        {"1.4", "1.4.0", false},
        {"1.3.4-beta", "1.3.4", false},
        {"1.3.4-beta2", "1.3.4", true},
        {"beta", "0", false},
        {"1", "beta", true},
        {"1.10", "1.9", true},
        {"2.0", "10.0", false},
        {"1.2.3", "1.2.3", false},
        {"", "1.0", false},
        {std::nullopt, std::nullopt, false},
        {"1.0", "", true},
        {"0.0.1", std::nullopt, true},
        // Digit runs longer than 64 bits still compare exactly.
        {"1.123456789012345678901", "1.123456789012345678900", true},
        {"1.0000000000000000000000002", "1.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_is_newer(c.remote, c.local), c.newer)
            << c.remote.value_or("<absent>") << " vs " << c.local.value_or("<absent>");
}

// Input is trimmed and lowercased before lookup, as " KVS " and "KVL" show; several names lead to
// each key.
TEST(AddonKeys, AliasesResolve) {
    struct Case {
        const char* in;
        const char* key;
    } cases[] = {
        {" KVS ", "hub"},  {"KorvaneShared", "hub"}, {"suite", "hub"},
        {"kv", "hub"},     {"kx", "guild"},          {"GuildMarlet", "guild"},
        {"kvgt", "guild"}, {"kz", "class"},          {"korvaneclasstool", "class"},
        {"kvn", "news"},   {"kvy", "wayline"},       {"kvw", "whispers"},
        {"KVL", "loot"},   {"loomwell", "wardrobe"}, {"wardrobe", "wardrobe"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_addon_key(c.in), c.key) << c.in;
}

// The message keeps the text untrimmed, spaces included; "all" appears in the usage list but is
// not a key this call accepts.
TEST(AddonKeys, UnknownNamesFailWithTheTextAsGiven) {
    for (const char* in : {"all", "*", " Bogus ", ""}) {
        EXPECT_EQ(error_of([&] { resolve_addon_key(in); }),
                  std::string("Unknown addon: ") + in +
                      " (use hub|guild|class|news|wayline|whispers|loot|wardrobe|all)");
    }
}

// addon_keys gives the catalog order; wayline replaces three folders when installed.
TEST(AddonCatalog, OrderAndOwnedFolders) {
    EXPECT_EQ(addon_keys(), (std::vector<std::string>{"hub", "guild", "class", "news", "wayline", "whispers",
                                                      "loot", "wardrobe"}));
    EXPECT_EQ(catalog_entry("class").legacy_zip_path, "/api/v1/companion/addons/class-tool");
    EXPECT_EQ(catalog_entry("wayline").replace_folders.size(), 3u);
}

// Every alias and id must already be lowercase and trimmed, claimed by one entry only, and resolve
// back to that entry; "all" must stay unclaimed.
TEST(AddonCatalog, EveryNameLeadsToOneKey) {
    // The aliases sit in the entries now: one name claimed by two entries
    // would install whichever comes first.
    std::map<std::string, std::string> owner;
    for (const auto& e : ADDON_CATALOG) {
        EXPECT_FALSE(e.label.empty()) << e.id;
        EXPECT_FALSE(e.short_name.empty()) << e.id;
        std::vector<std::string> names = e.aliases;
        names.push_back(e.id);
        for (const auto& name : names) {
            EXPECT_EQ(name, lower_ascii(trim(name))) << e.id;
            EXPECT_TRUE(owner.emplace(name, e.id).second) << name << ": " << owner[name] << " and " << e.id;
            EXPECT_EQ(resolve_addon_key(name), e.id) << name;
        }
    }
    EXPECT_EQ(owner.count("all"), 0u);
}

TEST(AddonCatalog, TextsThatNameTheWholeFamily) {
    EXPECT_EQ(addon_targets_text(" | "),
              "hub | guild | class | news | wayline | whispers | loot | wardrobe | all");
    EXPECT_EQ(addon_short_names(), "Suite, Guild, Class, News, Wayline, Whispers, Loot, Loomwell");
    EXPECT_EQ(catalog_entry("guild").label, "Korvane Guild");
    EXPECT_EQ(catalog_entry("loot").label, "KV Loot");
}

class TocAndStatus : public AddonFolder {};

// Cases show that surrounding spaces and a trailing \r are trimmed, "##version:" matches without a
// space and in any case, a single '#' does not count, an invalid byte comes back as the
// replacement character, the first Version line wins, an empty or blank value gives no version and
// a leading byte-order mark is skipped.
TEST_F(TocAndStatus, ReadsTheVersionLine) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"## Title: X\n## Version: 1.2.3  \r\n", "1.2.3"},
        {"##version:2.0\n", "2.0"},
        {"## Title: X\n", std::nullopt},
        {"# Version: 1.0\n", std::nullopt},
        {"## Version: \xff"
         "1.0\n",
         "\xEF\xBF\xBD"
         "1.0"},
        {"## Notes: a\n## Version: 3\n## Version: 4\n", "3"},
        // An empty value stays empty: the next line is not the version.
        {"## Version:\n## X-Curse-Project-ID: 3358\n", std::nullopt},
        {"## Version: \t\r\n## Title: X\n", std::nullopt},
        // A byte-order mark before a first-line version.
        {"\xEF\xBB\xBF## Version: 5.0\n", "5.0"},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same file, so no case sees an earlier one's text.
        write_text(root / "X" / "X.toc", c.text);
        EXPECT_EQ(read_toc_version(root / "X" / "X.toc"), c.want) << c.text;
    }
    // A missing file gives no version rather than an error.
    EXPECT_EQ(read_toc_version(root / "Nope" / "Nope.toc"), std::nullopt);
}

// Only when F.toc is missing does F_Mainline.toc or F-Mainline.toc count; a plain F.toc always
// wins, and a file of another flavour alone gives nothing.
TEST_F(TocAndStatus, FlavourFileStandsInForAMissingPlainToc) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // name in folder F, text
        std::optional<std::string> want;
    } cases[] = {
        {{{"F_Mainline.toc", toc("2.0")}, {"F_Vanilla.toc", toc("1.0-classic")}}, "2.0"},
        {{{"F-Mainline.toc", toc("2.1")}}, "2.1"},
        {{{"F.toc", toc("3.0")}, {"F_Mainline.toc", toc("2.0")}}, "3.0"},
        {{{"F_Vanilla.toc", toc("1.0")}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The folder is emptied so flavour files from an earlier case cannot answer for this one.
        fs::remove_all(root / "F");
        for (const auto& [name, text] : c.files) write_text(root / "F" / name, text);
        EXPECT_EQ(read_toc_version(root / "F" / "F.toc"), c.want) << c.files.front().first;
    }
}

// With Interface/AddOns removed, addons_dir creates it again under the existing game folder; an
// empty or nonexistent wow_path fails with the path quoted.
TEST_F(TocAndStatus, AddonsDirNeedsAnExistingGameFolder) {
    fs::remove_all(root.parent_path());
    EXPECT_EQ(addons_dir(cfg), root);
    EXPECT_TRUE(fs::is_directory(root));
    for (const char* bad : {"", "/definitely/not/here"}) {
        Settings c = cfg;
        c.wow_path = bad;
        EXPECT_EQ(error_of([&] { addons_dir(c); }), std::string("WoW path not found: ") + bad);
    }
}

TEST_F(TocAndStatus, OfflineRulesForHubAndClass) {
    // No remote check: latest absent everywhere, only the hub and class rules flag updates.
    write_text(root / "Korvane" / "Korvane.toc", toc("1.0"));
    write_text(root / "KorvaneClassTool" / "KorvaneClassTool.toc", toc("2.0"));
    write_text(root / "KorvaneClassTool" / "Data" / "MarletData.lua",
               "ns.DB = {} generated = \"2025-01-01\"");
    write_text(root / "KorvaneNews" / "KorvaneNews.toc", "## Title: no version\n");
    // All eight catalog entries come back, hub first, installed or not.
    auto rows = cmd_addon_status(cfg, false);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].id, "hub");
    EXPECT_TRUE(rows[0].installed);
    // The suite folder is present but KorvaneShared is missing, which alone flags the hub.
    EXPECT_TRUE(rows[0].update_available) << "shared library missing";
    const AddonStatus* cls = find_status(rows, "class");
    EXPECT_TRUE(cls->installed);
    // No BuildFlags.lua and data only inside the addon's own Data folder, so the class tool is
    // flagged.
    EXPECT_TRUE(cls->update_available) << "real data only inside the addon's Data folder is not full";
    EXPECT_EQ(cls->version, "2.0");
    const AddonStatus* news = find_status(rows, "news");
    EXPECT_TRUE(news->installed);
    EXPECT_FALSE(news->version);
    // A .toc without a Version line still counts as installed, with no version and no update.
    EXPECT_FALSE(news->update_available);
    // The expected folder path is reported even for an addon not on disk.
    EXPECT_EQ(find_status(rows, "loot")->path, root / "KorvaneLoot");
    EXPECT_FALSE(find_status(rows, "loot")->installed);

    // Adding the shared library, the meta flag and real data in the sibling KorvaneClassTool_Data
    // folder clears both flags.
    write_text(root / "KorvaneShared" / "KorvaneShared.toc", toc("1.0"));
    write_text(root / "KorvaneClassTool" / "BuildFlags.lua", "ns.BUILD_HAS_META = true\n");
    write_text(root / "KorvaneClassTool_Data" / "MarletData.lua", "ns.DB = {} generated = \"2025-01-01\"");
    rows = cmd_addon_status(cfg, false);
    EXPECT_FALSE(rows[0].update_available);
    EXPECT_FALSE(find_status(rows, "class")->update_available);
}

TEST_F(TocAndStatus, BaseKeysGoFirst) {
    using V = std::vector<std::string>;
    // A true second argument puts hub in front; a hub already listed moves to the front rather
    // than appearing twice.
    EXPECT_EQ(with_base_addon_keys({"guild", "news"}, true), (V{"hub", "guild", "news"}));
    EXPECT_EQ(with_base_addon_keys({"guild", "hub"}), (V{"hub", "guild"}));
    // Without the flag and without a configuration nothing is added.
    EXPECT_EQ(with_base_addon_keys({"guild"}), (V{"guild"}));
    // With the configuration: added while the suite or its shared library is missing.
    EXPECT_EQ(with_base_addon_keys({"guild"}, false, &cfg), (V{"hub", "guild"}));
    write_text(root / "Korvane" / "Korvane.toc", toc("1"));
    EXPECT_EQ(with_base_addon_keys({"guild"}, false, &cfg), (V{"hub", "guild"}));
    write_text(root / "KorvaneShared" / "KorvaneShared.toc", toc("1"));
    EXPECT_TRUE(shared_on_disk(cfg));
    EXPECT_EQ(with_base_addon_keys({"guild"}, false, &cfg), (V{"guild"}));
}
