#include "core/flows/account.hpp"

#include <cstdlib>
#include <mutex>

#include "core/addons/catalog.hpp"
#include "core/addons/install.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/net/request.hpp"
#include "core/update/launch.hpp"

#include "core/base/json.hpp"
#include "core/flows/browser_platform.hpp"
#include "core/flows/refresh.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

std::string site_address(const Settings& s) { return prefer_https(s.base_url); }

// `refusal`: the catalog key of the sentence raised for an answer that is
// not JSON (or not an object when one is required).
json parse_answer(const std::string& body, const char* refusal, bool require_object) {
    json data = json::parse(body, nullptr, false);
    if (data.is_discarded() || (require_object && !data.is_object())) throw CompanionError(i18n::t(refusal));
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

bool open_in_browser(const std::string& url, const Reporter& report) {
    if (!web_address(url)) {
        report.line(i18n::t("account.browser_refused", {{"url", url}}));
        return false;
    }
    BrowserOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mu);
        opener = opener_slot();
    }
    bool ok = opener ? opener(url) : browser_platform::system_open(url);
    if (!ok) report.line(i18n::t("account.browser_failed", {{"url", url}}));
    return ok;
}

std::string login_body(const std::string& email, const std::string& password) {
    auto text = [](const std::string& s) {
        return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    return "{\"email\": " + text(email) + ", \"password\": " + text(password) +
           ", \"device_name\": " + text(LOGIN_DEVICE_NAME) + "}";
}

json cmd_login(Settings& s, const std::string& email, const std::string& password, const Reporter& report) {
    const std::string base = site_address(s);
    const std::string mail = trim(email);
    RequestOptions opts;
    opts.body = login_body(mail, password);
    opts.headers = {{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "application/json"}};
    // The password travels in the body, the session comes back in the answer.
    warn_plain_http_session(base + "/api/v1/companion/login", report.lines_only());
    Response r = request("POST", base + "/api/v1/companion/login", "", opts);
    if (r.status != 200) throw CompanionError(api_error_message(r.status, r.body, base));
    json data = parse_answer(utf8_replace(r.body), "account.login_not_json", false);
    if (!counts_as_true(field(data, "token"))) throw CompanionError(i18n::t("account.no_token"));

    s.base_url = base;
    s.email = mail;
    apply_session_from_login(s, data);
    const std::string token = session_token(s);
    // The follow-ups draw no lanes: a login is no sync.
    const Reporter tell = report.hiding(token).lines_only();

    const std::string& tag = s.battle_tag;
    tell.line(i18n::t("account.logged_in", {{"email", mail},
                                            {"tag", tag.empty() ? i18n::t("account.bnet_not_linked") : tag},
                                            {"n", s.guilds.size()}}));

    // The follow-ups keep their hashes in memory only: the caller saves the
    // session to its own config.json, which may not be the default one.
    const fs::path keep_in_memory;
    if (!trim(s.wow_path).empty()) {
        tell.line(i18n::t("account.updating_addons", {{"names", addon_short_names()}}));
        try {
            cmd_update_addons(s, "all", tell, keep_in_memory);
        } catch (const std::exception& e) {
            tell.line(i18n::t("account.addons_failed", {{"err", e.what()}}));
        }
    }
    walk_refresh_steps({.settings = s,
                        .cfg_dir = {},
                        .cfg_path = keep_in_memory,
                        .report = tell,
                        .caller = RefreshCaller::login,
                        .force = true});
    return data;
}

json cmd_me(Settings& s, const Reporter& report) {
    const std::string token = session_token(s);
    const Reporter tell = report.hiding(token);
    if (token.empty()) throw CompanionError(i18n::t("account.not_logged_in"), Result::needs_user);
    RequestOptions opts;
    opts.settings = &s;
    opts.report = &tell;
    Response r = request("GET", site_address(s) + "/api/v1/companion/me", token, opts);
    if (r.status == 401) throw CompanionError("SESSION_EXPIRED", Result::session_expired);
    if (r.status != 200) throw CompanionError(api_error_message(r.status, r.body, site_address(s)));
    json data = parse_answer(utf8_replace(r.body), "account.profile_not_json", true);
    apply_session_from_login(s, data);
    return data;
}

Result cmd_bnet_sync(Settings& s, const Reporter& report, bool open_browser) {
    const std::string token = session_token(s);
    const Reporter tell = report.hiding(token);
    if (token.empty()) throw CompanionError(i18n::t("account.bnet_needs_login"), Result::needs_user);
    RequestOptions opts;
    opts.settings = &s;
    opts.body = std::string("{}");
    opts.headers = {{"Content-Type", "application/json"}};
    opts.report = &tell;
    Response r = request("POST", site_address(s) + "/api/v1/companion/bnet/sync", token, opts);
    json data = json::parse(utf8_replace(r.body), nullptr, false);
    if (data.is_discarded() || !data.is_object()) data = json::object();

    if (r.status == 409 && counts_as_true(field(data, "needs_link")) && counts_as_true(field(data, "url"))) {
        if (open_browser) {
            tell.line(i18n::t("account.bnet_opening"));
            open_in_browser(text_of(field(data, "url")), tell);
            tell.line(i18n::t("account.bnet_finish"));
        } else {
            tell.line(i18n::t("account.bnet_watch_skip"));
        }
        return Result::needs_user;
    }
    if (r.status == 401) throw CompanionError(i18n::t("account.session_expired"), Result::session_expired);
    if (r.status != 200) {
        if (counts_as_true(field(data, "message"))) throw CompanionError(text_of(field(data, "message")));
        throw CompanionError(i18n::t("account.bnet_failed", {{"status", r.status}}));
    }
    std::string tag = text_of(field(field(data, "bnet"), "battle_tag"));
    if (!tag.empty()) s.battle_tag = tag;
    // Said in the user's language: the site's own message is in the site's.
    tell.line(tag.empty() ? i18n::t("account.bnet_ok") : i18n::t("account.bnet_synced", {{"tag", tag}}));
    return Result::ok;
}

void cmd_logout(Settings& s) {
    if (has_session(s)) {
        try {
            // Short: the window waits for it, and an unreachable site must
            // not hold the user.
            RequestOptions opts;
            opts.body = std::string("{}");
            opts.settings = &s;
            opts.timeout = 4;
            request("POST", site_address(s) + "/api/v1/companion/logout", session_token(s), opts);
        } catch (...) {
            // The local logout goes on whatever the site said.
        }
    }
    clear_session(s);
}

}  // namespace kx
