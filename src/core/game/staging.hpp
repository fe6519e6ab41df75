#pragma once
// What the guild addon stages in its SavedVariables file: finding the file,
// reading the roster and calendar requests, and blanking a pushed request.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/report.hpp"
#include "core/config/settings.hpp"

namespace kx {

// The guild addon's SavedVariables file names, newest first.
inline constexpr const char* SV_FILE_NAMES[] = {"KorvaneGuildTool.lua", "KorvaneGuild.lua",
                                                "GuildMarlet.lua"};

// The file the addon stages into, or nullopt. With `account` set only that
// account folder is looked at; otherwise the account whose file holds the
// most staged kinds wins, then the newest file.
std::optional<std::filesystem::path> find_savedvariables(const Settings& settings);

// One level of Lua string escaping undone: "\x" becomes "x" for any x.
std::string unescape_lua_string(std::string_view raw);

// The staged request objects (nullopt when absent, not JSON or not an object).
std::optional<Config> extract_push_request_json(std::string_view sv_text);
std::optional<Config> extract_calendar_push_json(std::string_view sv_text);

// The file looked at (nullopt when none was found) and the staged request,
// given only when its `players` (roster) / `events` (calendar) is a
// non-empty array.
struct StagedRequest {
    std::optional<std::filesystem::path> path;
    std::optional<Config> payload;
};
StagedRequest staged_pushprep(const Settings& settings);
StagedRequest staged_calendar_push(const Settings& settings);

// Replaces the first staged roster request's string by nil and rewrites the
// file at once (sibling temporary file + rename, permissions kept; never
// creates the file). True when the file was rewritten. With `only_if`, the
// request is blanked only when the predicate accepts the request the file
// holds at that moment (decoded, or nullopt when it is not a JSON object):
// an edit the game staged after the push was read stays for the next push.
bool clear_push_request_json(const std::filesystem::path& sv_path, const Reporter& report = {},
                             const std::function<bool(const std::optional<Config>&)>& only_if = {});

}  // namespace kx
