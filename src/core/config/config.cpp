#include "core/config/config.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/paths.hpp"
#include "core/config/secrets.hpp"
#include "core/config/site_values.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {

const char* const SECRET_FIELDS[] = {"api_token", "payload_key", "token"};
const char* const LANGUAGES[] = {"auto", "en", "it", "de", "fr", "es", "ru", "pt"};

std::string trimmed_text(const Config& v) { return trim(text_of(v)); }

// Whole-number reading; `fallback` when the value does not count as true or
// cannot be read.
template <class J>
long long whole_or(const J& v, long long fallback) {
    if (!counts_as_true(v)) return fallback;
    auto n = whole_number(v);
    return n ? *n : fallback;
}

}  // namespace

Config example_config() {
    Config c = Config::object();
    c["base_url"] = site::DEFAULT_BASE_URL;
    c["email"] = "";
    c["api_token"] = "";
    c["payload_key"] = "";
    c["guild_id"] = 0;
    c["is_officer"] = false;
    c["user_name"] = "";
    c["battle_tag"] = "";
    c["bnet_linked"] = false;
    c["guilds"] = Config::array();
    c["token"] = "";
    c["wow_path"] = default_wow_path();
    c["account"] = "";
    c["realm"] = "";
    c["character"] = "";
    c["pull_interval_seconds"] = 120;
    c["expected_guild"] = "";
    c["expected_realm"] = "";
    c["start_watch_on_launch"] = true;
    c["notifications"] = true;
    c["ui_language"] = "auto";
    c["last_push_ack_hash"] = "";
    c["last_push_ack_revision"] = "";
    c["last_meta_hash"] = "";
    c["last_news_hash"] = "";
    c["last_calendar_ack_hash"] = "";
    return c;
}

Config normalize_config(const Config& data) {
    static const Config empty = Config::object();
    const Config& src = data.is_object() ? data : empty;
    Config c = example_config();
    for (auto it = c.begin(); it != c.end(); ++it) {
        auto found = src.find(it.key());
        if (found != src.end()) it.value() = *found;
    }

    auto [token, address] = extract_token_and_base(text_of(c["token"]));
    c["token"] = token;

    std::string base = trimmed_text(c["base_url"]);
    if (address && (base.empty() || base.find("REPLACE") != std::string::npos || ends_with(base, ":8000")))
        base = *address;
    c["base_url"] = prefer_https(base);

    for (const char* k : {"email", "api_token", "payload_key", "user_name", "battle_tag"})
        c[k] = trimmed_text(c[k]);
    c["bnet_linked"] = counts_as_true(c["bnet_linked"]);
    if (!c["guilds"].is_array()) c["guilds"] = Config::array();
    c["guild_id"] = whole_or(c["guild_id"], 0);
    c["is_officer"] = counts_as_true(c["is_officer"]);
    c["wow_path"] = trimmed_text(c["wow_path"]);

    const Config& interval = c["pull_interval_seconds"];
    long long seconds = 120;
    if (counts_as_true(interval)) {
        auto n = whole_number(interval);
        if (!n)
            throw CompanionError(
                i18n::t("config.bad_interval",
                        {{"value", interval.dump(-1, ' ', false, Config::error_handler_t::replace)}}));
        seconds = *n;
    }
    c["pull_interval_seconds"] = std::max<long long>(seconds, 30);

    c["start_watch_on_launch"] =
        src.contains("start_watch_on_launch") ? counts_as_true(src["start_watch_on_launch"]) : true;
    // Tray notifications are on unless turned off.
    c["notifications"] = src.contains("notifications") ? counts_as_true(src["notifications"]) : true;

    const Config& lang_v = c["ui_language"];
    std::string lang = lower_ascii(trim(counts_as_true(lang_v) ? text_of(lang_v) : std::string("auto")));
    if (std::find(std::begin(LANGUAGES), std::end(LANGUAGES), lang) == std::end(LANGUAGES)) lang = "auto";
    c["ui_language"] = lang;

    for (const char* k : {"last_push_ack_hash", "last_push_ack_revision", "last_meta_hash", "last_news_hash",
                          "last_calendar_ack_hash"})
        c[k] = text_of(c[k]);
    return c;
}

Config load_config(const std::optional<fs::path>& path, bool create_if_missing) {
    fs::path p = path ? *path : default_config_path();
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
        if (create_if_missing) {
            Config c = example_config();
            save_config(c, p);
            return c;
        }
        throw CompanionError(i18n::t("config.missing", {{"path", path_text(p)}}));
    }
    auto bytes = read_file(p);
    if (!bytes) throw CompanionError(i18n::t("config.unreadable", {{"path", path_text(p)}}));
    if (!is_valid_utf8(*bytes)) throw CompanionError(i18n::t("config.not_utf8", {{"path", path_text(p)}}));
    Config data;
    try {
        data = Config::parse(*bytes);
    } catch (const Config::exception& e) {
        // Any library error (syntax, number out of range, ...) becomes the loader's one line:
        // "[json.exception.parse_error.101] parse error at line 1, ..." -> keep the sentence.
        std::string what = e.what();
        auto close = what.find("] ");
        if (close != std::string::npos) what = what.substr(close + 2);
        throw CompanionError(i18n::t("config.not_json", {{"path", path_text(p)}, {"err", what}}));
    }
    if (!data.is_object()) throw CompanionError(i18n::t("config.not_object"));
    for (const char* k : SECRET_FIELDS) {
        auto it = data.find(k);
        if (it != data.end() && it->is_string()) *it = unprotect_secret(it->get<std::string>());
    }
    return normalize_config(data);
}

fs::path save_config(const Config& cfg, const std::optional<fs::path>& path) {
    static std::mutex save_mutex;
    fs::path p = path ? *path : default_config_path();
    std::lock_guard<std::mutex> lock(save_mutex);
    Config c = normalize_config(cfg);
    for (const char* k : SECRET_FIELDS) c[k] = protect_secret(c[k].get<std::string>());
    std::string text = c.dump(2, ' ', false, Config::error_handler_t::replace);
    if (std::string(NATIVE_LINE_END) != "\n") {
        std::string crlf;
        crlf.reserve(text.size() + text.size() / 16);
        for (char ch : text) {
            if (ch == '\n')
                crlf += NATIVE_LINE_END;
            else
                crlf += ch;
        }
        text.swap(crlf);
    }
    text += NATIVE_LINE_END;
    write_file_atomic(p, text);
    return p;
}

void validate_config(const Config& cfg) {
    const std::string prefix = site::LEGACY_TOKEN_PREFIX;
    if (!counts_as_true(field(cfg, "base_url"))) throw CompanionError(i18n::t("config.no_base_url"));
    const Config& wow = field(cfg, "wow_path");
    if (!counts_as_true(wow)) throw CompanionError(i18n::t("config.no_wow_path"));
    std::string wow_text = text_of(wow);
    std::error_code ec;
    if (!fs::is_directory(path_from_text(wow_text), ec))
        throw CompanionError(i18n::t("config.wow_path_missing", {{"path", wow_text}}));
    if (uses_user_auth(cfg)) return;
    if (counts_as_true(field(cfg, "api_token")) && !counts_as_true(field(cfg, "guild_id")))
        throw CompanionError(i18n::t("config.choose_guild"));
    const Config& token = field(cfg, "token");
    if (!counts_as_true(token)) throw CompanionError(i18n::t("config.need_login", {{"prefix", prefix}}));
    if (!starts_with(text_of(token), prefix))
        throw CompanionError(i18n::t("config.bad_token", {{"prefix", prefix}}));
}

std::string session_token(const Config& cfg) { return trim(text_of(field(cfg, "api_token"))); }

bool has_session(const Config& cfg) { return !session_token(cfg).empty(); }

bool uses_user_auth(const Config& cfg) {
    if (!has_session(cfg)) return false;
    return whole_or(field(cfg, "guild_id"), 0) > 0;
}

Config& apply_session_from_login(Config& cfg, const json& data) {
    static const json empty_obj = json::object();
    const json& user = counts_as_true(field(data, "user")) ? field(data, "user") : empty_obj;
    const json& bnet = counts_as_true(field(data, "bnet")) ? field(data, "bnet") : empty_obj;
    json guilds = field(data, "guilds").is_array() ? field(data, "guilds") : json::array();

    if (counts_as_true(field(data, "token"))) cfg["api_token"] = text_of(field(data, "token"));
    if (counts_as_true(field(data, "payload_key"))) cfg["payload_key"] = text_of(field(data, "payload_key"));

    if (counts_as_true(field(user, "name"))) cfg["user_name"] = text_of(field(user, "name"));
    if (counts_as_true(field(user, "email"))) cfg["email"] = text_of(field(user, "email"));

    if (counts_as_true(field(bnet, "battle_tag"))) cfg["battle_tag"] = text_of(field(bnet, "battle_tag"));
    cfg["bnet_linked"] = counts_as_true(field(bnet, "linked"));

    cfg["guilds"] = Config(guilds);

    long long gid = whole_or(field(cfg, "guild_id"), 0);
    if (!guilds.empty() && gid == 0) {
        const json& g = guilds.front();
        cfg["guild_id"] = whole_or(field(g, "id"), 0);
        cfg["is_officer"] = counts_as_true(field(g, "is_officer"));
        cfg["expected_guild"] = text_of(field(g, "name"));
        cfg["expected_realm"] = text_of(field(g, "realm"));
    } else if (gid != 0) {
        for (const json& g : guilds) {
            const json& id = field(g, "id");
            if (!counts_as_true(id) || whole_number(id) != gid) continue;
            cfg["is_officer"] = counts_as_true(field(g, "is_officer"));
            if (counts_as_true(field(g, "name"))) cfg["expected_guild"] = text_of(field(g, "name"));
            if (counts_as_true(field(g, "realm"))) cfg["expected_realm"] = text_of(field(g, "realm"));
            break;
        }
    }
    return cfg;
}

Config& clear_session(Config& cfg) {
    cfg["api_token"] = "";
    cfg["payload_key"] = "";
    cfg["user_name"] = "";
    cfg["battle_tag"] = "";
    cfg["bnet_linked"] = false;
    cfg["guilds"] = Config::array();
    cfg["guild_id"] = 0;
    cfg["is_officer"] = false;
    return cfg;
}

std::pair<std::string, std::optional<std::string>> extract_token_and_base(const std::string& raw) {
    static const std::string prefix = site::LEGACY_TOKEN_PREFIX;
    static const Regex export_url(R"((https?://[^/\s]+)(?:/\S*?)?/api/v1/kx/roster/()" + prefix +
                                  "[A-Za-z0-9]+)");
    static const Regex bare_token("(?<![A-Za-z0-9_])(" + prefix + "[A-Za-z0-9]{20,})(?![A-Za-z0-9_])");
    std::string s = trim(raw);
    if (s.empty()) return {"", std::nullopt};
    if (auto m = export_url.search(s)) return {m->str(2), m->str(1)};
    if (auto m = bare_token.search(s)) return {m->str(1), std::nullopt};
    if (starts_with(s, site::LEGACY_TOKEN_PREFIX)) {
        std::string t = s.substr(0, s.find('?'));
        t = t.substr(0, t.find('#'));
        return {trim(t), std::nullopt};
    }
    return {s, std::nullopt};
}

std::string prefer_https(const std::string& base_url) {
    std::string s = trim(base_url);
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (!starts_with(s, "http://")) return s;
    std::string host = s.substr(7);
    host = host.substr(0, host.find('/'));
    static const Regex port(R"(:[0-9]+\z)");
    std::string lower = lower_ascii(host);
    if (port.contains(host) || lower == "localhost" || lower == "127.0.0.1" || ends_with(lower, ".test"))
        return s;
    return "https://" + s.substr(7);
}

}  // namespace kx
