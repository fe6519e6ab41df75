#include "core/flows/account.hpp"

#include <cstdlib>
#include <mutex>

#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "core/addons/news.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/net/request.hpp"
#include "core/update/launch.hpp"

#include "core/base/json.hpp"
#include "core/flows/browser_platform.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

std::string site_address(const Config& cfg) {
    std::string base = text_of(field(cfg, "base_url"));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return prefer_https(base);
}

std::string bearer(const Config& cfg) { return session_token(cfg); }

json parse_answer(const std::string& body, const char* what, bool require_object) {
    json data = json::parse(body, nullptr, false);
    if (data.is_discarded() || (require_object && !data.is_object()))
        throw CompanionError(std::string(what) + ": the site's answer is not a JSON object");
    return data;
}

std::mutex opener_mu;
BrowserOpener& opener_slot() {
    static BrowserOpener slot;
    return slot;
}

bool web_address(const std::string& url) {
    std::string low = lower_ascii(url);
    size_t rest;
    if (starts_with(low, "https://"))
        rest = 8;
    else if (starts_with(low, "http://"))
        rest = 7;
    else
        return false;
    if (url.size() <= rest || url[rest] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

BrowserOpener set_browser_opener(BrowserOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mu);
    BrowserOpener prev = std::move(opener_slot());
    opener_slot() = std::move(opener);
    return prev;
}

bool open_in_browser(const std::string& url, const LogFn& log, const std::string& token) {
    if (!web_address(url)) {
        _emit(log, "Browser not opened: only http/https addresses are allowed (" + url + ").", token);
        return false;
    }
    BrowserOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mu);
        opener = opener_slot();
    }
    bool ok = opener ? opener(url) : browser_platform::system_open(url);
    if (!ok) _emit(log, "Browser could not be opened; open this address by hand: " + url, token);
    return ok;
}

std::string _login_body(const std::string& email, const std::string& password) {
    auto text = [](const std::string& s) {
        return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    return "{\"email\": " + text(email) + ", \"password\": " + text(password) +
           ", \"device_name\": " + text(LOGIN_DEVICE_NAME) + "}";
}

json cmd_login(Config& cfg, const std::string& email, const std::string& password, const LogFn& log) {
    const std::string base = site_address(cfg);
    const std::string mail = trim(email);
    RequestOptions opts;
    opts.body = _login_body(mail, password);
    opts.headers = {{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "application/json"}};
    Response r = request("POST", base + "/api/v1/companion/login", "", opts);
    if (r.status != 200) throw CompanionError(_api_error_message(r.status, r.body));
    json data = parse_answer(utf8_replace(r.body), "Login", false);
    if (!counts_as_true(field(data, "token"))) throw CompanionError("Login OK but token missing");

    cfg["base_url"] = base;
    cfg["email"] = mail;
    apply_session_from_login(cfg, data);
    const std::string token = bearer(cfg);

    std::string tag = text_of(field(cfg, "battle_tag"));
    size_t guilds = field(cfg, "guilds").is_array() ? field(cfg, "guilds").size() : 0;
    _emit(log,
          "Login OK as " + mail + " · bnet=" + (tag.empty() ? std::string("not linked") : tag) +
              " · guilds=" + std::to_string(guilds) + " (sessione salvata)",
          token);

    // The follow-ups keep their hashes in memory only: the caller saves the
    // session to its own config.json, which may not be the default one.
    const fs::path keep_in_memory;
    if (!trim(text_of(field(cfg, "wow_path"))).empty()) {
        _emit(log, "Aggiornamento addon (" + addon_short_names() + ")…", token);
        try {
            cmd_update_addons(cfg, "all", log, keep_in_memory);
        } catch (const std::exception& e) {
            _emit(log, std::string("Addon update after login: ") + e.what(), token);
        }
    }
    try {
        sync_class_meta(cfg, log, true, keep_in_memory);
    } catch (const std::exception& e) {
        _emit(log, std::string("Meta sync after login: ") + e.what(), token);
    }
    try {
        sync_news(cfg, log, true, keep_in_memory);
    } catch (const std::exception& e) {
        _emit(log, std::string("News sync after login: ") + e.what(), token);
    }
    return data;
}

json cmd_me(Config& cfg, const LogFn& log) {
    (void)log;
    const std::string token = bearer(cfg);
    if (token.empty()) throw CompanionError("Not logged in", ErrorKind::needs_user);
    RequestOptions opts;
    opts.cfg = &cfg;
    Response r = request("GET", site_address(cfg) + "/api/v1/companion/me", token, opts);
    if (r.status == 401) throw CompanionError("SESSION_EXPIRED", ErrorKind::session_expired);
    if (r.status != 200) throw CompanionError(_api_error_message(r.status, r.body));
    json data = parse_answer(utf8_replace(r.body), "Profile", true);
    apply_session_from_login(cfg, data);
    return data;
}

Result cmd_bnet_sync(Config& cfg, const LogFn& log, bool open_browser) {
    const std::string token = bearer(cfg);
    if (token.empty()) throw CompanionError("Login required for Battle.net sync", ErrorKind::needs_user);
    RequestOptions opts;
    opts.cfg = &cfg;
    opts.body = std::string("{}");
    opts.headers = {{"Content-Type", "application/json"}};
    Response r = request("POST", site_address(cfg) + "/api/v1/companion/bnet/sync", token, opts);
    json data = json::parse(utf8_replace(r.body), nullptr, false);
    if (data.is_discarded() || !data.is_object()) data = json::object();

    if (r.status == 409 && counts_as_true(field(data, "needs_link")) && counts_as_true(field(data, "url"))) {
        if (open_browser) {
            _emit(log, "Battle.net non collegato / token scaduto — apro il browser…", token);
            open_in_browser(text_of(field(data, "url")), log, token);
            _emit(log, "Completa OAuth nel browser, poi premi di nuovo Sync Battle.net.", token);
        } else {
            _emit(log, "Watch: Battle.net non collegato — salto, continuo col pull.", token);
        }
        return Result::needs_user;
    }
    if (r.status == 401)
        throw CompanionError("Sessione scaduta — rifai login nel sync.", ErrorKind::session_expired);
    if (r.status != 200) {
        if (counts_as_true(field(data, "message"))) throw CompanionError(text_of(field(data, "message")));
        throw CompanionError("Bnet sync failed HTTP " + std::to_string(r.status));
    }
    std::string tag = text_of(field(field(data, "bnet"), "battle_tag"));
    if (!tag.empty()) cfg["battle_tag"] = tag;
    _emit(log,
          counts_as_true(field(data, "message")) ? text_of(field(data, "message")) : "Battle.net sync OK",
          token);
    return Result::ok;
}

void cmd_logout(Config& cfg) {
    if (has_session(cfg)) {
        try {
            // Short: the window waits for it, and an unreachable site must
            // not hold the user.
            RequestOptions opts;
            opts.body = std::string("{}");
            opts.cfg = &cfg;
            opts.timeout = 4;
            request("POST", prefer_https(text_of(field(cfg, "base_url"))) + "/api/v1/companion/logout",
                    session_token(cfg), opts);
        } catch (...) {
            // The local logout goes on whatever the site said.
        }
    }
    clear_session(cfg);
}

}  // namespace kx
