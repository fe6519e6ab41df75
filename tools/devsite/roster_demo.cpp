#include "roster_demo.hpp"

#include <cstdio>
#include "core/base/json.hpp"

namespace kx::devsite {

using ojson = nlohmann::ordered_json;

namespace {

ojson player(const char* name, const char* cls, const char* spec, const char* role, ojson off,
             ojson attendance, ojson raid_days, ojson mplus_days, const char* status, ojson priority,
             ojson intends, ojson mythic, ojson tags, const char* notes, const char* guild_note,
             const char* officer_notes) {
    return ojson{{"name", name},
                 {"primaryRole", role},
                 {"class", cls},
                 {"spec", spec},
                 {"offRoles", off},
                 {"attendance", attendance},
                 {"raidDays", raid_days},
                 {"mplusDays", mplus_days},
                 {"status", status},
                 {"launch", ""},
                 {"priority", priority},
                 {"intends", intends},
                 {"mythic", mythic},
                 {"tags", tags},
                 {"notes", notes},
                 {"guildNote", guild_note},
                 {"officerNotes", officer_notes}};
}

ojson member(const char* name, const char* cls, const char* rank, int ilvl, ojson rio, bool online) {
    return ojson{{"name", name},      {"class", cls},    {"rank", rank},    {"level", 80},
                 {"itemLevel", ilvl}, {"rioScore", rio}, {"online", online}};
}

std::string lua_value(const ojson& v);

std::string lua_list(const ojson& v) {
    if (v.empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        out += lua_value(e);
    }
    return out + " }";
}

std::string lua_value(const ojson& v) {
    if (v.is_null()) return "nil";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_string()) return lua_quote(v.get<std::string>());
    if (v.is_array()) return lua_list(v);
    if (v.is_number()) return v.dump();
    return "nil";
}

}  // namespace

std::string lua_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\%03d", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

RosterGuild demo_guild() {
    RosterGuild g;
    g.id = 7;
    g.name = "Alpha";
    g.realm = "Silvermoon";
    g.region = "eu";
    g.season = "tww-s3";
    g.revision = 42;
    const ojson none = ojson::array();
    auto days = [](std::initializer_list<const char*> d) {
        ojson a = ojson::array();
        for (auto x : d) a.push_back(x);
        return a;
    };
    g.players = ojson::array({
        player("Aeryn", "PRIEST", "Holy", "healer", days({"dps"}), 96, days({"wed", "sun"}),
               ojson::array({1, 3}), "core", 1, true, true, days({"raid-lead"}), "Plays \"Disc\" for M+",
               "Officer", "Loot council"),
        player("Borin", "WARRIOR", "Protection", "tank", none, 91, days({"wed", "sun"}), ojson::array({2}),
               "core", 1, true, true, none, "", "Main tank", ""),
        player("Zoë", "DRUID", "Restoration", "healer", days({"tank", "dps"}), 88, days({"wed"}), none,
               "core", 2, true, nullptr, none, "", "", ""),
        player("Kaelthas", "MAGE", "Fire", "dps", none, 84, days({"wed", "sun"}), ojson::array({4, 5}),
               "core", 2, true, true, none, "", "", "Wants to try Arcane"),
        player("Nyxara", "DEMONHUNTER", "Havoc", "dps", days({"tank"}), 79, days({"sun"}), none, "trial",
               nullptr, true, false, days({"trial"}), "Trial until next reset", "", ""),
        player("Thornwick", "HUNTER", "Marksmanship", "dps", none, 93, days({"wed", "sun"}), none, "core", 3,
               true, true, none, "", "", ""),
        player("Séraphine", "PALADIN", "Holy", "healer", days({"tank"}), 72, days({"wed"}), ojson::array({6}),
               "bench", nullptr, nullptr, nullptr, none, "Alt: Séra", "", ""),
        player("Grimtusk", "SHAMAN", "Enhancement", "dps", days({"healer"}), 67, days({"sun"}), none,
               "social", nullptr, false, false, none, "", "", ""),
        player("Vexis", "ROGUE", "Outlaw", "dps", none, 89, days({"wed", "sun"}), ojson::array({1}), "core",
               2, true, true, none, "", "", ""),
        player("Mirelle", "EVOKER", "Augmentation", "dps", days({"healer"}), 0, days({"wed"}), none,
               "to_evaluate", nullptr, nullptr, nullptr, none, "", "", ""),
        player("Dravok", "DEATHKNIGHT", "Blood", "tank", days({"dps"}), 85, days({"wed", "sun"}), none,
               "core", 1, true, true, none, "", "Off tank", ""),
        player("Lunewhisper", "MONK", "Mistweaver", "healer", none, 76, days({"sun"}), ojson::array({2, 3}),
               "core", 3, true, true, none, "", "", ""),
    });
    g.members = ojson::array({
        member("Aeryn", "PRIEST", "Officer", 641, 3120, true),
        member("Borin", "WARRIOR", "Officer", 643, 3305, false),
        member("Zoë", "DRUID", "Raider", 638, 2987, true),
        member("Kaelthas", "MAGE", "Raider", 640, 3010, false),
        member("Nyxara", "DEMONHUNTER", "Trial", 631, 2544, true),
        member("Thornwick", "HUNTER", "Raider", 639, 2890, false),
        member("Séraphine", "PALADIN", "Raider", 627, 2301, false),
        member("Grimtusk", "SHAMAN", "Member", 612, 1876, false),
        member("Vexis", "ROGUE", "Raider", 642, 3150, true),
        member("Mirelle", "EVOKER", "Member", 624, 2210, false),
        member("Dravok", "DEATHKNIGHT", "Raider", 640, 3044, false),
        member("Lunewhisper", "MONK", "Raider", 636, 2760, true),
        member("Pebble", "WARLOCK", "Alt", 598, nullptr, false),
        member("Quillshot", "HUNTER", "Member", 605, 1420, false),
        member("Ashbringer", "PALADIN", "Guild Master", 644, 3390, true),
    });
    return g;
}

RosterGuild demo_member_guild() {
    RosterGuild g;
    g.id = 12;
    g.name = "Beta";
    g.realm = "Draenor";
    g.region = "eu";
    g.season = "tww-s3";
    g.revision = 5;
    const ojson none = ojson::array();
    g.players = ojson::array({
        player("Halvard", "WARRIOR", "Arms", "dps", none, 70, ojson::array({"fri"}), none, "core", nullptr,
               true, false, none, "", "Guild Master", ""),
        player("Ilse", "SHAMAN", "Restoration", "healer", none, 64, ojson::array({"fri"}), none, "core",
               nullptr, true, false, none, "", "", ""),
        player("Jorund", "PALADIN", "Protection", "tank", none, 58, ojson::array({"fri"}), none, "core",
               nullptr, true, false, none, "", "", ""),
    });
    g.members = ojson::array({
        member("Halvard", "WARRIOR", "Guild Master", 620, 2100, true),
        member("Ilse", "SHAMAN", "Member", 615, 1950, false),
        member("Jorund", "PALADIN", "Member", 611, nullptr, false),
    });
    return g;
}

std::string render_roster_lua(const RosterGuild& g, const std::string& scope) {
    std::string out;
    out += "-- KorvaneGuildTool roster data, generated by the guild site. Changes here are overwritten.\n";
    out += "KorvaneGuildToolDB_Import = {\n";
    out += "  meta = {\n";
    out += "    guild = " + lua_quote(g.name) + ",\n";
    out += "    realm = " + lua_quote(g.realm) + ",\n";
    out += "    region = " + lua_quote(g.region) + ",\n";
    out += "    season = " + lua_quote(g.season) + ",\n";
    out += "    scope = " + lua_quote(scope) + ",\n";
    out += "    revision = " + std::to_string(g.revision) + ",\n";
    out += "    formatVersion = 3,\n";
    out += "    generatedAt = " + std::to_string(g.generated_at) + ",\n";
    out += "  },\n";
    out += "  players = {\n";
    for (const auto& p : g.players) {
        out += "    {\n";
        for (auto it = p.begin(); it != p.end(); ++it)
            out += "      " + it.key() + " = " + lua_value(*it) + ",\n";
        out += "    },\n";
    }
    out += "  },\n";
    out += "}\n";
    out += "KorvaneGuildToolDB_Guild = {\n";
    out += "  guild = " + lua_quote(g.name) + ",\n";
    out += "  members = {\n";
    for (const auto& m : g.members) {
        out += "    { ";
        bool first = true;
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += it.key() + " = " + lua_value(*it);
        }
        out += " },\n";
    }
    out += "  },\n";
    out += "}\n";
    return out;
}

ojson render_roster_json(const RosterGuild& g, const std::string& scope) {
    if (g.id == 12)
        return ojson{{"guild", g.name}, {"realm", g.realm}, {"revision", g.revision}, {"players", g.players}};
    return ojson{{"guild", g.name},
                 {"realm", g.realm},
                 {"region", g.region},
                 {"season", g.season},
                 {"scope", scope},
                 {"revision", g.revision},
                 {"roster", {{"players", g.players}}},
                 {"members", g.members}};
}

}  // namespace kx::devsite
