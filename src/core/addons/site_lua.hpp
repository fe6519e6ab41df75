#pragma once
// What the site's Lua data downloads (class meta data, news) have in common:
// the skips, the request, the answers that end the download, the body check
// and keeping the data hash.
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/net/request.hpp"

namespace kx {

// One kind of Lua data, reported as a step of the `pull` lane.
struct SiteLuaKind {
    const char* step;      // "meta" or "news"
    const char* api_path;  // below base_url
    // Catalog keys of the log lines: the site has none (404), the hash is
    // unchanged, another answer than 200 ({status}, {err}), a body that is
    // not the data.
    const char* none_key;
    const char* same_hash_key;
    const char* failed_key;
    const char* bad_lua_key;
};

struct SiteLuaFetch {
    std::optional<Response> response;  // a 200 answer to go on with
    Result code = Result::ok;          // the result when there is none
    std::string token;                 // the session, for log redaction
};

// Skips without a session or game folder, otherwise GETs the data. 404 and
// other answers than 200 are reported here and leave `response` absent.
// Request errors throw CompanionError after the step was set to run.
SiteLuaFetch fetch_site_lua(const Settings& settings, const SiteLuaKind& kind, const Reporter& report);

// Reports the skip of data whose hash the site says is unchanged.
void report_same_hash(const SiteLuaKind& kind, const Reporter& report);

// The body as text ending with a line feed; absent (reported as an error
// step) when it is not the site's Lua data.
std::optional<std::string> site_lua_text(const Response& r, const SiteLuaKind& kind, const Reporter& report);

// Keeps the hash in `settings.*member` and saves that field alone to cfg_path
// (absent: the default path; empty: memory only, for a caller that saves
// itself). A failed save is ignored: the next run from the file only
// writes the data again.
void remember_data_hash(Settings& settings, std::string Settings::*member, const std::string& hash,
                        const std::optional<std::filesystem::path>& cfg_path);

}  // namespace kx
