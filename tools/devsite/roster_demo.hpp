#pragma once
// The stand-in site's guild roster: demo guild, players and members, the
// Lua data file the guild addon loads and the JSON export.
#include <nlohmann/json.hpp>

#include <string>

namespace kx::devsite {

struct RosterGuild {
    long long id = 0;
    std::string name, realm, region, season;
    long long revision = 1;
    nlohmann::ordered_json players = nlohmann::ordered_json::array();  // roster rows
    nlohmann::ordered_json members = nlohmann::ordered_json::array();  // guild member dump
    nlohmann::ordered_json calendar = nlohmann::ordered_json::object();
    long long generated_at = 1734000000;
};

// The demo guild 7 "Alpha" (Silvermoon, EU) with a dozen roster rows and
// its member list with item levels and Mythic+ scores.
RosterGuild demo_guild();
// The demo guild 12 "Beta" (Draenor), where the demo user is a member: three rows.
RosterGuild demo_member_guild();

// The roster data file as the site generates it: an import table (meta,
// then one block per player) followed by the guild member list.
std::string render_roster_lua(const RosterGuild& g, const std::string& scope);
// The roster export in JSON form (players under "roster" for Alpha, at the
// top level for Beta: the site has sent both shapes).
nlohmann::ordered_json render_roster_json(const RosterGuild& g, const std::string& scope);

// Lua string literal of a UTF-8 text.
std::string lua_quote(const std::string& s);

}  // namespace kx::devsite
