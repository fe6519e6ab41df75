/*
 * Refreshes the news addon's Lua data file from the site. sync_news runs the shared fetch_site_lua
 * request and compares the x-news-hash header with the hash kept in Settings. It then checks and
 * writes the body, and records the new hash with remember_data_hash.
 */
#include "core/addons/news.hpp"

#include "core/addons/site_lua.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/game/data_file.hpp"
#include "core/game/game_folder.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

fs::path news_lua_path(const Settings& settings) {
    return addons_root(settings) / "KorvaneNews" / "Data" / "NewsData.lua";
}

Result sync_news(Settings& settings, const Reporter& report, bool force,
                 const std::optional<fs::path>& cfg_path) {
    static const SiteLuaKind NEWS{"news",        "/api/v1/companion/news?format=lua",
                                  "news.none",   "news.same_hash",
                                  "news.failed", "news.bad_lua"};
    SiteLuaFetch f = fetch_site_lua(settings, NEWS, report);
    // Every later line and step goes through tell, which hides the session token.
    const Reporter tell = report.hiding(f.token);
    // The response is absent after a skip (code ok) or after an answer other than 200 (code
    // failed); fetch_site_lua has already reported both.
    if (!f.response) return f.code;
    const Response& r = *f.response;
    // Only the hash decides: the file on disk is not looked at.
    std::string hash = trim(r.header("x-news-hash"));
    // An empty header never matches, so a site that sends no hash gets the file rewritten on each
    // run.
    if (!force && !hash.empty() && hash == settings.last_news_hash) {
        report_same_hash(NEWS, tell);
        return Result::ok;
    }
    auto text = site_lua_text(r, NEWS, tell);
    if (!text) return Result::failed;
    fs::path out = news_lua_path(settings);
    write_data_lua(out, *text);
    if (!hash.empty()) remember_data_hash(settings, &Settings::last_news_hash, hash, cfg_path);
    tell.line(i18n::t("news.updated", {{"path", path_text(out)}}));
    tell.step(Lane::pull, "news", StepState::ok);
    return Result::ok;
}

}  // namespace kx
