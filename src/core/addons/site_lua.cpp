/*
 * Holds the steps shared by the site's Lua data downloads. fetch_site_lua skips or requests, and
 * hands back only a 200 response. site_lua_text checks and normalises the body, report_same_hash
 * reports an unchanged hash, and remember_data_hash stores the new one. Callers run them in that
 * order, and each reports under the kind's step name in the pull lane.
 */
#include "core/addons/site_lua.hpp"

#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

SiteLuaFetch fetch_site_lua(const Settings& settings, const SiteLuaKind& kind, const Reporter& report) {
    SiteLuaFetch f;
    f.token = session_token(settings);
    // tell is built before any report, so even the skip lines hide the token. opts.report points
    // at it, and that pointer stays valid because tell outlives the request.
    const Reporter tell = report.hiding(f.token);
    if (f.token.empty()) {
        tell.step(Lane::pull, kind.step, StepState::skip, "login");
        return f;
    }
    std::string wow = trim(settings.wow_path);
    std::error_code ec;
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec)) {
        tell.step(Lane::pull, kind.step, StepState::skip, "wow");
        return f;
    }
    tell.step(Lane::pull, kind.step, StepState::run);
    std::string base = prefer_https(settings.base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    RequestOptions opts;
    opts.settings = &settings;
    opts.headers["Accept"] = "text/plain, */*";
    opts.max_body = ROSTER_BODY_LIMIT;  // a generated data file, like the roster's
    opts.deadline = ROSTER_DEADLINE;
    opts.report = &tell;
    Response r = request("GET", base + kind.api_path, f.token, opts);
    if (r.status == 404) {
        tell.line(i18n::t(kind.none_key));
        tell.step(Lane::pull, kind.step, StepState::skip, "none");
        return f;
    }
    if (r.status != 200) {
        tell.line(
            i18n::t(kind.failed_key, {{"status", r.status}, {"err", site_reason(r.status, r.body, base)}}));
        tell.step(Lane::pull, kind.step, StepState::err, "HTTP " + std::to_string(r.status));
        f.code = Result::failed;
        return f;
    }
    f.response = std::move(r);
    return f;
}

void report_same_hash(const SiteLuaKind& kind, const Reporter& report) {
    report.line(i18n::t(kind.same_hash_key));
    report.step(Lane::pull, kind.step, StepState::skip, "hash");
}

std::optional<std::string> site_lua_text(const Response& r, const SiteLuaKind& kind, const Reporter& report) {
    std::string text = utf8_replace(r.body);
    if (text.find("ns.DB") == std::string::npos) {
        report.line(i18n::t(kind.bad_lua_key));
        report.step(Lane::pull, kind.step, StepState::err, "lua");
        return std::nullopt;
    }
    // The text contains ns.DB at this point, so it is never empty and back() has a character to
    // read.
    if (text.back() != '\n') text += '\n';
    return text;
}

void remember_data_hash(Settings& settings, std::string Settings::*member, const std::string& hash,
                        const std::optional<fs::path>& cfg_path) {
    settings.*member = hash;
    // A present but empty path means memory only; nullopt still saves, to the default path.
    if (cfg_path && cfg_path->empty()) return;
    try {
        update_saved_settings(
            settings, [&](Settings& saved) { saved.*member = hash; }, cfg_path);
    } catch (const std::exception&) {
        // The hash still lives in memory.
    }
}

}  // namespace kx
