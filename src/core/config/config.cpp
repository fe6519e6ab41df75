/*
 * Converts between config.json and the typed Settings through one table of rows, each pairing a
 * JSON key with a Settings member, a normaliser used when reading and a plain writer. Reading
 * fills only the keys that are present, then applies the one cross-field rule; writing emits every
 * row. Loading checks the file, then UTF-8, then that it is a JSON object, unprotects the secret
 * strings and then reads. Saving normalises by a round trip, protects the secrets, converts line
 * ends and writes atomically under a process-wide mutex. The session helpers merge a login answer
 * into Settings, and copy or clear that group of fields.
 */
#include "core/config/config.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/paths.hpp"
#include "core/config/secrets.hpp"
#include "core/config/settings.hpp"
#include "core/config/site_values.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {

// The accepted values of ui_language; language() returns its fallback for anything else.
const char* const LANGUAGES[] = {"auto", "en", "it", "de", "fr", "es", "ru", "pt"};

// ---- normalisers: the stored value (and the field's default) to the member ----

std::string trimmed(const Config& v, const std::string&) { return trim(text_of(v)); }
// Unlike trimmed, keeps surrounding whitespace: used for the token and the stored hashes.
std::string plain_text(const Config& v, const std::string&) { return text_of(v); }
bool truth(const Config& v, bool) { return counts_as_true(v); }
Config as_stored(const Config& v, const Config&) { return v; }
// A non-array, including null, becomes an empty array, so guilds is an array after every read.
Config array_or_empty(const Config& v, const Config&) { return v.is_array() ? v : Config::array(); }

// Whole-number reading; the default when the value does not count as true
// or cannot be read.
long long whole_or_default(const Config& v, long long fallback) {
    // A value that counts_as_true rejects gives the fallback before any parsing; a readable 42
    // gives 42, and an unreadable one gives the fallback.
    if (!counts_as_true(v)) return fallback;
    return whole_number(v).value_or(fallback);
}

// Like whole_or_default, but a value that is no whole number is an error
// (a typo must not quietly become the default), and never below the floor.
long long interval(const Config& v, long long fallback) {
    // Whether stored or the fallback, the result is raised to MIN_PULL_INTERVAL_SECONDS when it is
    // below that floor.
    long long seconds = fallback;
    if (counts_as_true(v)) {
        auto n = whole_number(v);
        // Throwing makes load_settings fail and show the stored value, instead of quietly using
        // the default.
        if (!n)
            throw CompanionError(
                i18n::t("config.bad_interval",
                        {{"value", v.dump(-1, ' ', false, Config::error_handler_t::replace)}}));
        seconds = *n;
    }
    return std::max(seconds, MIN_PULL_INTERVAL_SECONDS);
}

std::string language(const Config& v, const std::string& fallback) {
    // A falsy stored value uses the fallback; the text is trimmed and lowercased, so " EN "
    // becomes "en".
    std::string lang = lower_ascii(trim(counts_as_true(v) ? text_of(v) : fallback));
    if (std::find(std::begin(LANGUAGES), std::end(LANGUAGES), lang) == std::end(LANGUAGES)) return fallback;
    return lang;
}

// ---- the field table ----

// One row per field of config.json, in the file's order. An absent key keeps
// the member's default; a present one (also null) goes through the
// normaliser. Secret fields are protected in the file.
struct FieldRow {
    const char* name;
    bool secret;
    // Assigns the normalised stored value; the member's current value, its default, is passed to
    // the normaliser as the fallback.
    void (*read)(Settings&, const Config& stored);
    // Converts the member back to JSON without normalising it.
    Config (*write)(const Settings&);
};

// The captureless lambdas decay to the plain function pointers that FieldRow holds, which is what
// lets FIELDS be constexpr.
template <auto Member, auto Normalise>
constexpr FieldRow row(const char* name, bool secret = false) {
    return {name, secret, [](Settings& s, const Config& stored) { s.*Member = Normalise(stored, s.*Member); },
            [](const Settings& s) { return Config(s.*Member); }};
}

constexpr bool SECRET = true;

// Only these keys are read or written, so any other key in the file is gone after the next save.
constexpr FieldRow FIELDS[] = {
    row<&Settings::base_url, trimmed>("base_url"),
    row<&Settings::email, trimmed>("email"),
    row<&Settings::api_token, trimmed>("api_token", SECRET),
    row<&Settings::payload_key, trimmed>("payload_key", SECRET),
    row<&Settings::guild_id, whole_or_default>("guild_id"),
    row<&Settings::is_officer, truth>("is_officer"),
    row<&Settings::user_name, trimmed>("user_name"),
    row<&Settings::battle_tag, trimmed>("battle_tag"),
    row<&Settings::bnet_linked, truth>("bnet_linked"),
    row<&Settings::guilds, array_or_empty>("guilds"),
    row<&Settings::token, plain_text>("token", SECRET),
    row<&Settings::wow_path, trimmed>("wow_path"),
    row<&Settings::account, as_stored>("account"),
    row<&Settings::realm, as_stored>("realm"),
    row<&Settings::character, as_stored>("character"),
    row<&Settings::pull_interval_seconds, interval>("pull_interval_seconds"),
    row<&Settings::expected_guild, as_stored>("expected_guild"),
    row<&Settings::expected_realm, as_stored>("expected_realm"),
    row<&Settings::start_watch_on_launch, truth>("start_watch_on_launch"),
    row<&Settings::notifications, truth>("notifications"),
    row<&Settings::ui_language, language>("ui_language"),
    row<&Settings::last_push_ack_hash, plain_text>("last_push_ack_hash"),
    row<&Settings::last_push_ack_revision, plain_text>("last_push_ack_revision"),
    row<&Settings::last_meta_hash, plain_text>("last_meta_hash"),
    row<&Settings::last_news_hash, plain_text>("last_news_hash"),
    row<&Settings::last_calendar_ack_hash, plain_text>("last_calendar_ack_hash"),
};

// The one rule across fields: a pasted export URL of the legacy roster API
// leaves only its token, and its site address replaces an empty,
// placeholder or local development one.
void adopt_legacy_export_url(Settings& s) {
    // A pasted export URL yields the token plus its scheme and host; a bare or plain token yields
    // no address.
    auto [token, address] = extract_token_and_base(s.token);
    s.token = token;
    // The found address replaces base_url only when base_url is empty, contains REPLACE or ends
    // with :8000; any other address already set is kept.
    if (address && (s.base_url.empty() || s.base_url.find("REPLACE") != std::string::npos ||
                    ends_with(s.base_url, ":8000")))
        s.base_url = *address;
    // Runs on every read, so base_url always comes out trimmed, without trailing slashes, and on
    // https where prefer_https allows it.
    s.base_url = prefer_https(s.base_url);
}

}  // namespace

// A non-object gives all the defaults; the legacy rule still runs on them.
Settings settings_from_json(const Config& data) {
    Settings s;
    if (data.is_object()) {
        for (const FieldRow& f : FIELDS) {
            auto found = data.find(f.name);
            // A present key, null included, goes through the normaliser; an absent key leaves the
            // member's default.
            if (found != data.end()) f.read(s, *found);
        }
    }
    adopt_legacy_export_url(s);
    return s;
}

Config settings_to_json(const Settings& s) {
    Config c = Config::object();
    for (const FieldRow& f : FIELDS) c[f.name] = f.write(s);
    return c;
}

// The JSON round trip applies every normaliser and the legacy URL rule, so the result matches what
// a load would return after a save.
Settings normalized(const Settings& s) { return settings_from_json(settings_to_json(s)); }

Settings load_settings(const std::optional<fs::path>& path, bool create_if_missing) {
    fs::path p = path ? *path : default_config_path();
    std::error_code ec;
    // The error_code overload does not throw; a missing path or a directory both take this branch.
    if (!fs::is_regular_file(p, ec)) {
        if (create_if_missing) {
            Settings s;
            // The defaults are written so that the next load finds a file.
            save_settings(s, p);
            return s;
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
        // Without a closing bracket the whole message is kept.
        if (close != std::string::npos) what = what.substr(close + 2);
        throw CompanionError(i18n::t("config.not_json", {{"path", path_text(p)}, {"err", what}}));
    }
    if (!data.is_object()) throw CompanionError(i18n::t("config.not_object"));
    for (const FieldRow& f : FIELDS) {
        auto it = data.find(f.name);
        // Secrets are unprotected before reading so the normalisers see plain text; secret values
        // that are not strings reach the normaliser unchanged.
        if (f.secret && it != data.end() && it->is_string()) *it = unprotect_secret(it->get<std::string>());
    }
    return settings_from_json(data);
}

namespace {

// One lock for every write of config.json in the process: two saves never
// interleave, and a change of a few fields reads what the last save wrote.
std::mutex& save_mutex() {
    static std::mutex m;
    return m;
}

void write_settings(const Settings& settings, const fs::path& p) {
    // Normalising first makes the written file equal to what a later load would produce.
    Config c = settings_to_json(normalized(settings));
    for (const FieldRow& f : FIELDS) {
        if (f.secret) c[f.name] = protect_secret(c[f.name].get<std::string>());
    }
    // Indented by 2 spaces; invalid UTF-8 inside strings is replaced instead of throwing.
    std::string text = c.dump(2, ' ', false, Config::error_handler_t::replace);
    // Where the native line end is not \n, each \n becomes it; the reserve allows one extra byte
    // per 16.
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
    // The file always ends with one line end.
    text += NATIVE_LINE_END;
    write_file_atomic(p, text);
}

}  // namespace

fs::path save_settings(const Settings& settings, const std::optional<fs::path>& path) {
    fs::path p = path ? *path : default_config_path();
    // Held for the whole write, so saves from different threads never interleave.
    std::lock_guard<std::mutex> lock(save_mutex());
    write_settings(settings, p);
    return p;
}

void update_saved_settings(const Settings& whole, const std::function<void(Settings&)>& change,
                           const std::optional<fs::path>& path) {
    fs::path p = path ? *path : default_config_path();
    std::lock_guard<std::mutex> lock(save_mutex());
    std::error_code ec;
    // The load happens under the lock, so the change applies to the latest saved state; if
    // load_settings throws, nothing is written.
    Settings saved = fs::is_regular_file(p, ec) ? load_settings(p) : whole;
    change(saved);
    write_settings(saved, p);
}

void save_session(const Settings& s, const std::optional<fs::path>& path) {
    update_saved_settings(
        s, [&s](Settings& saved) { copy_session(s, saved); }, path);
}

void validate_settings(const Settings& s) {
    // The order of the checks decides which error the user sees first: site address, then game
    // folder, then whether it exists, then authentication.
    const std::string prefix = site::LEGACY_TOKEN_PREFIX;
    if (s.base_url.empty()) throw CompanionError(i18n::t("config.no_base_url"));
    if (s.wow_path.empty()) throw CompanionError(i18n::t("config.no_wow_path"));
    std::error_code ec;
    if (!fs::is_directory(path_from_text(s.wow_path), ec))
        throw CompanionError(i18n::t("config.wow_path_missing", {{"path", s.wow_path}}));
    // A session with a chosen guild needs no legacy token, so the token checks are skipped.
    if (uses_user_auth(s)) return;
    // A session without a guild cannot sync yet, so the user is asked to choose a guild.
    if (!s.api_token.empty() && s.guild_id == 0) throw CompanionError(i18n::t("config.choose_guild"));
    if (s.token.empty()) throw CompanionError(i18n::t("config.need_login", {{"prefix", prefix}}));
    if (!starts_with(s.token, prefix))
        throw CompanionError(i18n::t("config.bad_token", {{"prefix", prefix}}));
}

std::string session_token(const Settings& s) { return trim(s.api_token); }

bool has_session(const Settings& s) { return !session_token(s).empty(); }

// Requires both a non-blank api_token and a positive guild_id.
bool uses_user_auth(const Settings& s) { return has_session(s) && s.guild_id > 0; }

Settings& apply_session_from_login(Settings& s, const json& data) {
    static const json empty_obj = json::object();
    // A missing or falsy user or bnet becomes an empty object, so the lookups below read from that
    // object instead.
    const json& user = counts_as_true(field(data, "user")) ? field(data, "user") : empty_obj;
    const json& bnet = counts_as_true(field(data, "bnet")) ? field(data, "bnet") : empty_obj;
    json guilds = field(data, "guilds").is_array() ? field(data, "guilds") : json::array();

    // Only truthy values overwrite, so an answer without a token keeps the stored one.
    if (counts_as_true(field(data, "token"))) s.api_token = text_of(field(data, "token"));
    if (counts_as_true(field(data, "payload_key"))) s.payload_key = text_of(field(data, "payload_key"));

    if (counts_as_true(field(user, "name"))) s.user_name = text_of(field(user, "name"));
    if (counts_as_true(field(user, "email"))) s.email = text_of(field(user, "email"));

    if (counts_as_true(field(bnet, "battle_tag"))) s.battle_tag = text_of(field(bnet, "battle_tag"));
    // Unlike the fields above, linked is always overwritten: a missing bnet object sets it false.
    s.bnet_linked = counts_as_true(field(bnet, "linked"));

    s.guilds = Config(guilds);

    // With no guild chosen yet, the first listed guild becomes the chosen one, with its role, name
    // and realm: guilds [{id: 7, ...}] and guild_id 0 give guild_id 7.
    if (!guilds.empty() && s.guild_id == 0) {
        const json& g = guilds.front();
        const json& id = field(g, "id");
        s.guild_id = counts_as_true(id) ? whole_number(id).value_or(0) : 0;
        s.is_officer = counts_as_true(field(g, "is_officer"));
        s.expected_guild = text_of(field(g, "name"));
        s.expected_realm = text_of(field(g, "realm"));
    } else if (s.guild_id != 0) {
        for (const json& g : guilds) {
            const json& id = field(g, "id");
            // An unreadable id yields an empty optional, which never equals guild_id.
            if (!counts_as_true(id) || whole_number(id) != s.guild_id) continue;
            s.is_officer = counts_as_true(field(g, "is_officer"));
            if (counts_as_true(field(g, "name"))) s.expected_guild = text_of(field(g, "name"));
            if (counts_as_true(field(g, "realm"))) s.expected_realm = text_of(field(g, "realm"));
            break;
        }
    }
    return s;
}

// This is the set of fields that save_session writes over the file's values.
Settings& copy_session(const Settings& from, Settings& to) {
    to.api_token = from.api_token;
    to.payload_key = from.payload_key;
    to.user_name = from.user_name;
    to.email = from.email;
    to.battle_tag = from.battle_tag;
    to.bnet_linked = from.bnet_linked;
    to.guilds = from.guilds;
    to.guild_id = from.guild_id;
    to.is_officer = from.is_officer;
    to.expected_guild = from.expected_guild;
    to.expected_realm = from.expected_realm;
    return to;
}

// Leaves email, expected_guild and expected_realm unchanged, although copy_session copies them.
Settings& clear_session(Settings& s) {
    s.api_token.clear();
    s.payload_key.clear();
    s.user_name.clear();
    s.battle_tag.clear();
    s.bnet_linked = false;
    s.guilds = Config::array();
    s.guild_id = 0;
    s.is_officer = false;
    return s;
}

std::pair<std::string, std::optional<std::string>> extract_token_and_base(const std::string& raw) {
    static const std::string prefix = site::LEGACY_TOKEN_PREFIX;
    // Group 1 is the scheme and host, group 2 the token after /api/v1/kx/roster/; the lazy
    // optional path lets a prefix path sit before it.
    static const Regex export_url(R"((https?://[^/\s]+)(?:/\S*?)?/api/v1/kx/roster/()" + prefix +
                                  "[A-Za-z0-9]+)");
    // A bare token needs at least 20 letters or digits after the prefix, with no word character
    // touching either side, so it can be picked out of surrounding text.
    static const Regex bare_token("(?<![A-Za-z0-9_])(" + prefix + "[A-Za-z0-9]{20,})(?![A-Za-z0-9_])");
    std::string s = trim(raw);
    if (s.empty()) return {"", std::nullopt};
    if (auto m = export_url.search(s)) return {m->str(2), m->str(1)};
    if (auto m = bare_token.search(s)) return {m->str(1), std::nullopt};
    // A shorter prefixed token still loses any ?query or #fragment.
    if (starts_with(s, site::LEGACY_TOKEN_PREFIX)) {
        std::string t = s.substr(0, s.find('?'));
        t = t.substr(0, t.find('#'));
        return {trim(t), std::nullopt};
    }
    // Anything else comes back trimmed but otherwise as it is.
    return {s, std::nullopt};
}

std::string prefer_https(const std::string& base_url) {
    std::string s = trim(base_url);
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (!starts_with(s, "http://")) return s;
    std::string host = s.substr(7);
    // host is the part up to the first slash, with any port.
    host = host.substr(0, host.find('/'));
    static const Regex port(R"(:[0-9]+\z)");
    std::string lower = lower_ascii(host);
    if (port.contains(host) || lower == "localhost" || lower == "127.0.0.1" || ends_with(lower, ".test"))
        return s;
    return "https://" + s.substr(7);
}

}  // namespace kx
