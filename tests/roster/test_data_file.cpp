/*
 * Tests the code that reads and writes the addon's Lua data file. extract_meta_from_lua picks
 * single meta values out of the text. lua_combat_summary counts combat fields and reports which
 * tables are present. check_guild_match compares the file's guild and realm with the configured
 * ones, only warning on pull but refusing on push. write_data_lua stores the downloaded bytes.
 */
#include <gtest/gtest.h>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/roster/pull.hpp"
#include "roster_fixture.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kx::test;
using kx::testing::error_of;

// expected_guild = "Wrong" comes first but is skipped, because guild must stand as a whole word
// and the underscore counts as part of a word. The first real match, Alpha, wins over the later
// Second. Spacing around = does not matter, and keys that are not found are left out rather than
// set to null.
TEST(DataFileMeta, FirstMatchAndWordBoundaries) {
    std::string lua =
        "KorvaneGuildToolDB_Import = {\n  meta = {\n    expected_guild = \"Wrong\",\n    guild = \"Alpha\",\n"
        "    realm=\"Silvermoon\",\n    revision = 42,\n    formatVersion = 3,\n    scope = \"officer\",\n  "
        "},\n"
        "  guild = \"Second\",\n}\n";
    Config meta = extract_meta_from_lua(lua);
    EXPECT_EQ(meta["guild"], "Alpha");
    EXPECT_EQ(meta["realm"], "Silvermoon");
    EXPECT_EQ(meta["revision"], 42);
    EXPECT_EQ(meta["formatVersion"], 3);
    EXPECT_EQ(meta["scope"], "officer");
    EXPECT_FALSE(meta.contains("region"));
    EXPECT_FALSE(meta.contains("season"));
    EXPECT_TRUE(extract_meta_from_lua("no meta here").empty());
}

// A 20-digit revision that fits an unsigned 64-bit integer stays exact, and 21 digits fall back to
// a double. 400 digits lie past the double range, so the key is dropped, yet formatVersion on the
// next line is still read.
TEST(DataFileMeta, OversizedNumbersNeverThrow) {
    const std::string huge(400, '9');
    struct Case {
        std::string digits;
        Config revision;  // null: the key is left out
    };
    const std::vector<Case> cases = {
        {"18446744073709551615", 18446744073709551615ull},
        {"100000000000000000000", 1e20},
        {huge, nullptr},
    };
    for (const auto& c : cases) {
        Config meta;
        ASSERT_NO_THROW(meta = extract_meta_from_lua("revision = " + c.digits + "\nformatVersion = 3\n"))
            << c.digits;
        EXPECT_EQ(field(meta, "revision"), c.revision) << c.digits;
        EXPECT_EQ(meta["formatVersion"], 3);
    }
}

// All 25 rows count for itemLevel, but only the 18 with a non-nil rioScore count for rioScore.
// maxItemLevel is not taken as itemLevel, so the count stays 25.
TEST(DataFileMeta, CombatSummary) {
    std::string lua = "KorvaneGuildToolDB_Guild = {\n";
    for (int i = 0; i < 25; ++i)
        lua += "{ itemLevel = 61" + std::to_string(i % 10) + ", " +
               (i < 18 ? "rioScore = 2100.5 " : "rioScore = nil ") + "},\n";
    lua += "maxItemLevel = 640, }\n";
    EXPECT_EQ(lua_combat_summary(lua), "itemLevel=25 rioScore=18 guild_dump=yes analyzer=no");
    EXPECT_EQ(lua_combat_summary("KorvaneGuildToolDB_Analyzer = {}"),
              "itemLevel=0 rioScore=0 guild_dump=no analyzer=yes");
}

// Both sides are trimmed and compared without letter case. On pull, each mismatch becomes a
// WARNING line with the configured token masked as ***, and a value holding an apostrophe is
// quoted with double quotes. On push, the first mismatch is thrown with the text unmasked. An
// empty or missing guild is not checked, and an empty refusal stands for no exception.
TEST(GuildCheck, WarnsOnPullAndRefusesOnPush) {
    Settings cfg;
    cfg.expected_guild = " Alpha ";
    cfg.expected_realm = "Silvermoon";
    cfg.token = "kx_secret";
    struct Case {
        Config meta;
        std::vector<std::string> warnings;  // pull: logged, token redacted
        std::string refusal;                // push: the first mismatch, raised
    };
    const std::vector<Case> cases = {
        {{{"guild", "ALPHA"}, {"realm", "silvermoon"}}, {}, ""},
        {{{"guild", "Beta"}, {"realm", "Silvermoon"}},
         {"WARNING: Guild mismatch: the config expects 'Alpha' (expected_guild), the data says 'Beta'"},
         "Guild mismatch: the config expects 'Alpha' (expected_guild), the data says 'Beta'"},
        {{{"guild", "Alpha"}, {"realm", "Ragnaros"}},
         {"WARNING: Realm mismatch: the config expects 'Silvermoon' (expected_realm), the data says "
          "'Ragnaros'"},
         "Realm mismatch: the config expects 'Silvermoon' (expected_realm), the data says 'Ragnaros'"},
        {{{"guild", "O'Neil kx_secret"}, {"realm", "Ragnaros"}},
         {"WARNING: Guild mismatch: the config expects 'Alpha' (expected_guild), the data says \"O'Neil "
          "***\"",
          "WARNING: Realm mismatch: the config expects 'Silvermoon' (expected_realm), the data says "
          "'Ragnaros'"},
         "Guild mismatch: the config expects 'Alpha' (expected_guild), the data says \"O'Neil kx_secret\""},
        {{{"guild", ""}}, {}, ""},
        {Config::object(), {}, ""},
    };
    for (const auto& c : cases) {
        Recorder rec;
        check_guild_match(cfg, c.meta, false, rec.log());
        EXPECT_EQ(rec.lines, c.warnings) << c.meta.dump();
        EXPECT_EQ(error_of([&] { check_guild_match(cfg, c.meta, true, rec.log()); }, ""), c.refusal)
            << c.meta.dump();
    }
    // With neither expected_guild nor expected_realm set, nothing is compared, so even a push
    // accepts any guild and logs nothing.
    const Settings no_expect;
    Recorder rec;
    EXPECT_NO_THROW(check_guild_match(no_expect, {{"guild", "Beta"}}, true, rec.log()));
    EXPECT_TRUE(rec.lines.empty());
}

TEST(GuildCheck, LetterCaseBeyondAscii) {
    Settings cfg;
    cfg.expected_guild = "Élan Vital";
    cfg.expected_realm = "Ревущий фьорд";
    Recorder rec;
    EXPECT_NO_THROW(
        check_guild_match(cfg, {{"guild", "élan vital"}, {"realm", "РЕВУЩИЙ ФЬОРД"}}, true, rec.log()));
}

// The target folders do not exist yet inside the new temp folder, so the write must create them.
// CRLF, a blank last line and non-ASCII text come back byte for byte, and the shorter second write
// leaves nothing of the first behind.
TEST(DataFileWrite, BytesGoToDiskUnchanged) {
    fs::path dir = make_temp_dir("kx_datafile_");
    fs::path p = dir / "Interface" / "AddOns" / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua";
    std::string bytes = "-- é\nA = 1\r\nB = \"\\n\"\n\n";
    write_data_lua(p, bytes);
    EXPECT_EQ(read_text(p), bytes);
    write_data_lua(p, "x");
    EXPECT_EQ(read_text(p), "x");
    fs::remove_all(dir);
}
