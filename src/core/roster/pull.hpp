#pragma once
// The roster pull, and the small pieces the other roster operations share:
// the data file's location, the roster API URL, the bearer token, the meta
// fields of a data file and the guild/realm check.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/config/report.hpp"
#include "core/config/values.hpp"
#include "core/roster/data_file.hpp"

namespace kx {

// The roster data file, relative to wow_path.
inline constexpr const char* DATA_REL = "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua";
inline constexpr const char* DATA_FILE_NAME = "KorvaneGuildTool_Data.lua";

std::filesystem::path addon_data_path(const Config& cfg);
std::filesystem::path etag_path(const std::filesystem::path& cfg_dir);

// Roster export URL in "lua" or "json" form (session or legacy token path).
std::string api_url(const Config& cfg, const std::string& format = "lua");
// Bearer token for roster, push and calendar calls.
std::string auth_bearer(const Config& cfg);

// guild, realm, region, season, scope (texts), revision, formatVersion
// (whole numbers); a key without a match is absent.
Config extract_meta_from_lua(std::string_view text);

// A run of decimal digits from a data file as a JSON number: whole when it
// fits in 64 bits, else the nearest floating value; null beyond that range.
Config decimal_digits_value(const std::string& digits);

// Compares expected_guild / expected_realm with meta (or a push payload):
// a mismatch (ignoring letter case) is logged as a WARNING, or thrown as
// CompanionError when for_push.
void check_guild_match(const Config& cfg, const Config& meta, bool for_push, const LogFn& log = {});

// "HTTP <status>: " and at most `limit` bytes of the body in byte-string
// notation: the tail of the pull, push and calendar failure lines.
std::string http_failure_text(int status, std::string_view body, size_t limit);

// "itemLevel=N rioScore=N guild_dump=yes|no analyzer=yes|no"
std::string lua_combat_summary(std::string_view text);

// GET the roster data file and write it into the guild addon. Returns 0,
// 1 (request failed, 304, other HTTP errors) or 401. `force` has no effect:
// the pull always downloads and rewrites. Sets cfg["is_officer"] from the
// site's x-is-officer header (not saved). Throws CompanionError only from
// validate_config (or when the data file cannot be written).
int cmd_pull(Config& cfg, const std::filesystem::path& cfg_dir, bool force = true, const LogFn& log = {},
             const StepFn& on_step = {});

}  // namespace kx
