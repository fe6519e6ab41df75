/*
 * Tests how push payloads are built. parse_players_from_data_lua turns the import rows of the Lua
 * data file into player objects with a fixed member order and defaults. build_push_payload prefers
 * staged in-game edits over the data file. merge_push_with_server overlays local rows on the site
 * roster by a name key from norm_name, keeps site values where the local field is empty, and logs
 * one summary line.
 */
#include <gtest/gtest.h>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "roster_fixture.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using namespace kx::test;
using kx::testing::error_of;

namespace {

// There are four import rows: one full, one with only a name, one without a name and one with an
// empty name. The guild members table after the import table also holds a named row, which must
// not become a player.
const char* DATA_LUA = R"(-- Roster data from the guild site.
KorvaneGuildToolDB_Import = {
  meta = {
    guild = "Alpha",
    realm = "Silvermoon",
    revision = 42,
    formatVersion = 3,
  },
  players = {
    {
      name = "Aeryn",
      class = "PRIEST",
      spec = "Holy",
      primaryRole = "healer",
      offRoles = { "dps" },
      attendance = 92,
      raidDays = { "wed", "sun" },
      mplusDays = { 1, 3 },
      status = "core",
      priority = nil,
      intends = true,
      mythic = false,
      tags = {},
      notes = "Plays \"disc\" too\nand shadow",
      officerNotes = "a\\b",
      gear = { trinket = "x" },
    },
    {
      name = "Borin",
      raidDays = {},
    },
    {
      class = "MAGE",
      status = "bench",
    },
    {
      name = "",
      status = "core",
    },
  },
}
KorvaneGuildToolDB_Guild = {
  members = {
    {
      name = "Member1",
      status = "online",
      itemLevel = 610,
    },
  },
}
)";

}  // namespace

// Only the two named rows are kept. Members come out in one fixed order. Keys absent from the
// source, such as launch and guildNote, are filled in, while gear, which is not in the list, is
// dropped.
TEST(DataFilePlayers, ImportRowsOnlyWithDefaults) {
    Config players = parse_players_from_data_lua(DATA_LUA);
    ASSERT_EQ(players.size(), 2u) << players.dump();
    const Config& a = players[0];
    std::vector<std::string> keys;
    for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "primaryRole", "class", "spec", "offRoles", "attendance",
                                        "raidDays", "mplusDays", "status", "launch", "priority", "intends",
                                        "mythic", "tags", "notes", "guildNote", "officerNotes"}));
    EXPECT_EQ(a["name"], "Aeryn");
    EXPECT_EQ(a["offRoles"], Config::parse(R"(["dps"])"));
    EXPECT_EQ(a["attendance"], 92);
    EXPECT_EQ(a["mplusDays"], Config::parse("[1,3]"));
    EXPECT_EQ(a["priority"], nullptr);
    EXPECT_EQ(a["intends"], true);
    EXPECT_EQ(a["mythic"], false);
    EXPECT_EQ(a["tags"], Config::array());
    EXPECT_EQ(a["notes"], "Plays \"disc\" too\nand shadow");
    EXPECT_EQ(a["officerNotes"], "a\\\\b");  // only \" and \n are unescaped
    const Config& b = players[1];
    // The name-only row gets defaults: the dps role, the to_evaluate status and null attendance.
    // Its empty Lua table becomes an empty array.
    EXPECT_EQ(b["primaryRole"], "dps");
    EXPECT_EQ(b["status"], "to_evaluate");
    EXPECT_EQ(b["attendance"], nullptr);
    EXPECT_EQ(b["raidDays"], Config::array());
}

TEST(DataFilePlayers, LongNotesAreReadWhole) {
    // 200,000 characters are followed by an escaped quote. The string must be read up to its real
    // closing quote, not cut short.
    std::string notes(200000, 'n');
    std::string lua =
        "KorvaneGuildToolDB_Import = {\n  players = {\n    {\n      name = \"Long\",\n"
        "      notes = \"" +
        notes + "\\\"q\",\n      status = \"core\",\n    },\n  },\n}\n";
    Config players = parse_players_from_data_lua(lua);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]["notes"], notes + "\"q");
}

// The over-long attendance becomes null, and the 20-digit priority, past the 64-bit range, becomes
// the double 1e20. The over-long list item is dropped, which leaves [2].
TEST(DataFilePlayers, OversizedNumbersNeverThrow) {
    const std::string huge(400, '7');
    std::string lua =
        "KorvaneGuildToolDB_Import = {\n  players = {\n    {\n      name = \"Big\",\n"
        "      attendance = " +
        huge +
        ",\n      priority = 99999999999999999999,\n"
        "      mplusDays = { 2, " +
        huge + " },\n      status = \"core\",\n    },\n  },\n}\n";
    Config players;
    ASSERT_NO_THROW(players = parse_players_from_data_lua(lua));
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]["attendance"], nullptr);
    EXPECT_EQ(players[0]["priority"], 1e20);
    EXPECT_EQ(players[0]["mplusDays"], Config::parse("[2]"));
}

// The import table has no rows, and 50 member rows follow in the guild table. None of them is read
// as a player.
TEST(DataFilePlayers, MemberListNeverBecomesRows) {
    std::string lua =
        "KorvaneGuildToolDB_Import = {\n  meta = { guild = \"Alpha\", revision = 7 },\n  players = {\n  "
        "},\n}\n"
        "KorvaneGuildToolDB_Guild = {\n  members = {\n";
    for (int i = 0; i < 50; ++i)
        lua += "    {\n      name = \"M" + std::to_string(i) + "\",\n      status = \"online\",\n    },\n";
    lua += "  },\n}\n";
    EXPECT_TRUE(parse_players_from_data_lua(lua).empty());
}

class PushPayload : public GameFolder {};

TEST_F(PushPayload, Sources) {
    cfg.token = "kx_abc";
    // Neither staged nor a data file.
    EXPECT_EQ(error_of([&] { build_push_payload(cfg); }),
              "Nothing to push: run /kx pushprep in-game (then /reload) or pull first.");
    write_text(data_path(), DATA_LUA);
    // With false as the third argument, the data file may not stand in for staged edits, so a data
    // file alone is refused.
    EXPECT_EQ(error_of([&] { build_push_payload(cfg, {}, false); }),
              "No edits staged in-game. In-game: /kx pushprep, then /reload.")
        << "data-file fallback taken despite require_pushprep";
    Recorder rec;
    // With the default arguments, the data file is used. base_revision comes from the meta
    // revision, guild and realm come from meta, updated_by is companion, and the players are the
    // two named rows.
    Config p = build_push_payload(cfg, rec.log());
    EXPECT_EQ(rec.lines,
              std::vector<std::string>{"Data to push: KorvaneGuildTool_Data.lua (no staged edits found)"});
    EXPECT_EQ(p["base_revision"], 42);
    EXPECT_EQ(p["guild"], "Alpha");
    EXPECT_EQ(p["realm"], "Silvermoon");
    EXPECT_EQ(p["updated_by"], "companion");
    EXPECT_EQ(p["players"].size(), 2u);
    EXPECT_EQ(local_data_revision(cfg), 42);

    // A staged request wins, even with an empty players array.
    put_sv("ACC", sv_file(R"({"guild":"Alpha","players":[],"x":1})"));
    Recorder rec2;
    // The staged request is passed on as it is, extra member x included, and the log names the
    // saved-variables file as the source.
    Config staged = build_push_payload(cfg, rec2.log(), false);
    EXPECT_EQ(staged["x"], 1);
    EXPECT_EQ(rec2.lines, std::vector<std::string>{"Data to push: SavedVariables (KorvaneGuildTool.lua)"});

    // A data file without an import table or rows.
    fs::remove_all(wow / "WTF");
    write_text(data_path(), "-- nothing\nrevision = 3\n");
    EXPECT_EQ(error_of([&] { build_push_payload(cfg); }),
              "Could not read the players from KorvaneGuildTool_Data.lua");
    write_text(data_path(),
               "KorvaneGuildToolDB_Import = {\n  players = {\n    {\n      name = \"Solo\",\n      status = "
               "\"core\",\n    },\n  },\n}\n");
    // With rows but no meta revision, base_revision falls back to 1 and local_data_revision
    // reports no revision.
    EXPECT_EQ(build_push_payload(cfg)["base_revision"], 1);
    EXPECT_FALSE(local_data_revision(cfg));
}

TEST(NameKey, CaseAndEveryBlank) {
    // The key lowercases the name, non-ASCII capitals included, and strips every whitespace
    // character, tabs and no-break spaces too. It keeps the hyphen before a realm suffix.
    EXPECT_EQ(norm_name("  Mary Jane\t"), "maryjane");
    EXPECT_EQ(norm_name("ÉLODIE\u00a0Dupont"), "élodiedupont");
    EXPECT_EQ(norm_name("Zoë - Silvermoon"), "zoë-silvermoon");
}

TEST(ForceMerge, OverlayRules) {
    // The site roster is taken from roster.players, and the top-level players beside it is
    // ignored. Of its four entries, the string and the blank name do not become players.
    Config site = Config::parse(R"({"roster":{"players":[
        {"name":"Aeryn","notes":"site notes","attendance":80,"raidDays":["wed"],"class":"PRIEST","extra":"keep",
         "priority":2,"mythic":true,"status":"core","tags":["a"]},
        {"name":"borin","primaryRole":"tank"},
        "not an object",
        {"name":"  "}
    ]}, "players":[{"name":"ignored"}]})");
    // Local has six entries. Two match site players by name key, Newbie carries only empty fields,
    // Fresh and Days are new, and 42 is not an object. deleted mixes an empty string, null and a
    // number.
    Config local = Config::parse(R"({"base_revision":9,"guild":"Alpha","players":[
        {"name":"Aeryn","notes":"  ","attendance":0,"raidDays":[],"class":null,"priority":null,"mythic":false,
         "status":"bench","tags":["b"],"extra":"local"},
        {"name":"B orin","primaryRole":"healer"},
        {"name":"Newbie","primaryRole":"","raidDays":[]},
        {"name":"Fresh","primaryRole":"dps"},
        {"name":"Days","raidDays":["sun"]},
        42
    ],"deleted":["", null, 7]})");
    Recorder rec;
    Config merged = merge_push_with_server(local, site, rec.log());
    struct Expect {
        size_t i;
        const char* member;
        Config value;
    };
    const Expect expect[] = {
        {0, "notes", "site notes"},                    // blank local text keeps the site's
        {0, "attendance", 0},                          // 0 overwrites
        {0, "raidDays", Config::parse(R"(["wed"])")},  // empty local list keeps the site's
        {0, "class", "PRIEST"},                        // null keeps the site's
        {0, "priority", 2},
        {0, "mythic", false},  // false overwrites
        {0, "status", "bench"},
        {0, "tags", Config::parse(R"(["b"])")},
        {0, "extra", "keep"},  // members outside the rules stay the site's
        {1, "name", "borin"},
        {1, "primaryRole", "healer"},  // name key ignores case and blanks
        {2, "name", "Fresh"},          // new local players follow the site's, in local order
        {3, "name", "Days"},
    };
    // The result holds the two overlaid site players, then Fresh and Days. Newbie, whose fields
    // are all empty, is not added.
    ASSERT_EQ(merged["players"].size(), 4u) << merged["players"].dump();
    for (const auto& e : expect)
        EXPECT_EQ(merged["players"][e.i][e.member], e.value) << e.i << " " << e.member;
    // base_revision is the local one and replace_missing is set to false. deleted keeps only 7,
    // turned into the string "7".
    EXPECT_EQ(merged["base_revision"], 9);
    EXPECT_EQ(merged["replace_missing"], false);
    EXPECT_EQ(merged["deleted"], Config::parse(R"(["7"])"));
    // Site 4 and local 6 are the raw entry counts of each side, and result 4 is the length of the
    // merged player list.
    EXPECT_EQ(rec.lines, std::vector<std::string>{"Safe force push merge: site 4, local 6, result 4, "
                                                  "overlaid 4. Empty local fields keep the site’s values."});
}

TEST(ForceMerge, DeletionsWithRealmSuffix) {
    // Deleting aeryn - Draenor removes every site player whose name before the realm suffix is
    // aeryn, whatever the realm. Aerynx only shares a prefix and stays. The deleted list is passed
    // on unchanged.
    Config site = Config::parse(R"({"players":[
        {"name":"Aeryn"},{"name":"Aeryn - Silvermoon"},{"name":"Aeryn - Ragnaros"},{"name":"Aerynx"},{"name":"Borin"}]})");
    Config local = Config::parse(R"({"players":[],"deleted":["aeryn - Draenor"]})");
    Config merged = merge_push_with_server(local, site);
    ASSERT_EQ(merged["players"].size(), 2u) << merged.dump();
    EXPECT_EQ(merged["players"][0]["name"], "Aerynx");
    EXPECT_EQ(merged["players"][1]["name"], "Borin");
    EXPECT_EQ(merged["deleted"], Config::parse(R"(["aeryn - Draenor"])"));
}

TEST(ForceMerge, DuplicateSiteNamesKeepOnePlayer) {
    // Aeryn and AERYN share one name key. The result keeps one player at the first one's place,
    // with the later entry's notes and the local status laid over it.
    Config site = Config::parse(
        R"({"players":[{"name":"Aeryn","notes":"first"},{"name":"Borin"},{"name":"AERYN","notes":"second"}]})");
    Config merged =
        merge_push_with_server(Config::parse(R"({"players":[{"name":"aeryn","status":"core"}]})"), site);
    ASSERT_EQ(merged["players"].size(), 2u) << merged.dump();
    EXPECT_EQ(merged["players"][0]["notes"], "second");
    EXPECT_EQ(merged["players"][0]["status"], "core");
    EXPECT_EQ(merged["players"][1]["name"], "Borin");
}

TEST(ForceMerge, OddShapesGiveAnEmptyRoster) {
    // Each case lacks a players array at roster.players or players, and the local players and
    // deleted are not arrays. All of them end as empty arrays rather than errors.
    for (const char* site : {"[]", "{}", R"({"players":"x"})", R"({"roster":[],"players":{}})"}) {
        Config merged =
            merge_push_with_server(Config::parse(R"({"players":"x","deleted":"y"})"), Config::parse(site));
        EXPECT_EQ(merged["players"], Config::array()) << site;
        EXPECT_EQ(merged["deleted"], Config::array()) << site;
    }
}
