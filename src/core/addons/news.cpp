#include "core/addons/news.hpp"

#include "core/config/config.hpp"
#include "core/config/files.hpp"
#include "core/config/text.hpp"
#include "core/net/request.hpp"
#include "core/roster/data_file.hpp"

namespace kx {

namespace fs = std::filesystem;

fs::path news_lua_path(const Config& cfg) {
    return fs::u8path(trim(text_of(field(cfg, "wow_path")))) / "Interface" / "AddOns" / "KorvaneNews" / "Data" /
           "NewsData.lua";
}

int sync_news(Config& cfg, const LogFn& log, bool force, const std::optional<fs::path>& cfg_path,
              const StepFn& on_step) {
    std::string token = trim(text_of(field(cfg, "api_token")));
    if (token.empty()) {
        _step(on_step, "pull", "news", "skip", "login");
        return 0;
    }
    std::string wow = trim(text_of(field(cfg, "wow_path")));
    std::error_code ec;
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec)) {
        _step(on_step, "pull", "news", "skip", "wow");
        return 0;
    }
    _step(on_step, "pull", "news", "run");
    std::string base = prefer_https(text_of(field(cfg, "base_url")));
    while (!base.empty() && base.back() == '/') base.pop_back();
    RequestOptions opts;
    opts.cfg = &cfg;
    opts.headers["Accept"] = "text/plain, */*";
    Response r = request("GET", base + "/api/v1/companion/news?format=lua", token, opts);
    if (r.status == 404) {
        _emit(log, "News: nessuno cap sul sito — salto.", token);
        _step(on_step, "pull", "news", "skip", "none");
        return 0;
    }
    if (r.status != 200) {
        _emit(log, "News: HTTP " + std::to_string(r.status) + " — " + _api_error_message(r.status, r.body), token);
        _step(on_step, "pull", "news", "err", "HTTP " + std::to_string(r.status));
        return 1;
    }
    std::string hash = trim(r.header("x-news-hash"));
    if (!force && !hash.empty() && hash == text_of(field(cfg, "last_news_hash"))) {
        _emit(log, "News invariato (hash) — skip.", token);
        _step(on_step, "pull", "news", "skip", "hash");
        return 0;
    }
    std::string text = utf8_replace(r.body);
    if (text.find("ns.DB") == std::string::npos) {
        _emit(log, "News: risposta Lua non valida (manca ns.DB).", token);
        _step(on_step, "pull", "news", "err", "lua");
        return 1;
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    fs::path out = news_lua_path(cfg);
    write_data_lua(out, text);
    if (!hash.empty()) {
        cfg["last_news_hash"] = hash;
        if (!cfg_path || !cfg_path->empty()) {
            try {
                save_config(cfg, cfg_path);
            } catch (const std::exception&) {
                // The hash still lives in memory; the next run from the file rewrites the data.
            }
        }
    }
    _emit(log, "News aggiornato → " + path_text(out), token);
    _step(on_step, "pull", "news", "ok");
    return 0;
}

}  // namespace kx
