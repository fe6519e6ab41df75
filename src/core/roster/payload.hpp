#pragma once
// The roster push payload: choosing it (staged request or data file),
// reading players from the data file, the site's revision and roster, and
// the force merge of local edits onto the site's players.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// The addon's slash command that stages the in-game edits for a push.
inline constexpr const char* STAGE_EDITS_COMMAND = "/kx pushprep";

// The staged request from SavedVariables (its `players` an array, possibly
// empty), else, when allowed, a payload built from the roster data file.
// Throws CompanionError with the user's next step when there is none.
// `staged`, when given, is set to whether the payload is the request staged
// in SavedVariables (not the data-file fallback).
Config build_push_payload(const Settings& settings, const Reporter& report = {}, bool allow_data_lua = true,
                          bool* staged = nullptr);

// Player rows of the data file's import table (never its member list),
// each with the seventeen push members in order.
Config parse_players_from_data_lua(std::string_view text);

// The site's roster revision (roster export, Lua form), nullopt on an HTTP
// error or when none is given. Throws CompanionError when the site cannot
// be reached.
std::optional<long long> fetch_server_revision(const Settings& settings, const Reporter& report = {});
// The site's roster (export, JSON form) as an object, or nullopt.
std::optional<Config> fetch_server_roster_json(const Settings& settings, const Reporter& report = {});

// Name key: trimmed, lower-cased, every blank removed.
std::string norm_name(std::string_view name);

// Local edits laid over the site's players field by field; empty local
// values never wipe site data. Site players keep their order (one per name
// key), new local players follow; names in `deleted` are dropped. Both
// inputs are consumed (their players move into the result; pass copies to
// keep them).
Config merge_push_with_server(Config local_payload, Config server_data, const Reporter& report = {});

// The data file's `revision`, or nullopt (no file, unreadable, no revision).
std::optional<long long> local_data_revision(const Settings& settings);

}  // namespace kx
