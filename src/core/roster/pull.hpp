#pragma once
// The roster pull, and the small pieces the other roster operations share:
// the data file's location, the roster API URL, the bearer token, the meta
// fields of a data file and the guild/realm check.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/game/data_file.hpp"
#include "core/game/data_meta.hpp"
#include "core/game/game_folder.hpp"

namespace kx {

std::filesystem::path etag_path(const std::filesystem::path& cfg_dir);

// Roster export URL in "lua" or "json" form (session or legacy token path).
std::string api_url(const Settings& settings, const std::string& format = "lua");
// Bearer token for roster, push and calendar calls.
std::string auth_bearer(const Settings& settings);

// Compares expected_guild / expected_realm with meta (or a push payload):
// a mismatch (ignoring letter case) is logged as a WARNING, or thrown as
// CompanionError when for_push.
void check_guild_match(const Settings& settings, const Config& meta, bool for_push,
                       const Reporter& report = {});

// The site's own reason for refusing (its message, or a sentence when it
// sent none): the tail of the pull, push and calendar failure lines.
std::string failure_body(int status, const std::string& body, const Settings& settings);

// GET the roster data file and write it into the guild addon. Returns ok,
// failed (request failed, 304, other HTTP errors) or session_expired. `force` has no effect:
// the pull always downloads and rewrites. Sets settings.is_officer from the
// site's x-is-officer header (not saved). Throws CompanionError only from
// validate_settings (or when the data file cannot be written).
Result cmd_pull(Settings& settings, const std::filesystem::path& cfg_dir, bool force = true,
                const Reporter& report = {});

// The data file's revision before an operation, as its journal record's
// "rev_before" (no field when the file has none).
json journal_revision_before(const Settings& settings);

}  // namespace kx
