#include "core/flows/doctor.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "core/addons/catalog.hpp"
#include "core/base/errors.hpp"
#include "core/base/file_lock.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/config/secrets.hpp"
#include "core/flows/doctor_platform.hpp"
#include "core/flows/sync_lock.hpp"
#include "core/game/game_folder.hpp"
#include "core/game/game_locate.hpp"
#include "core/game/game_process.hpp"
#include "core/game/staging.hpp"
#include "core/net/downloads.hpp"
#include "core/net/envelope.hpp"
#include "core/net/request.hpp"
#include "core/net/url.hpp"
#include "core/update/client_update.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Below this a disk is too full for backups, downloads and atomic writes.
constexpr std::uintmax_t LOW_SPACE_BYTES = 200ull << 20;
// A clock further off than this from the site's is worth fixing.
constexpr long long CLOCK_SKEW_LIMIT = 300;
// An answer slower than this makes syncs run into their time limits.
constexpr double SLOW_MS = 5000;

std::string ms_text(double ms) { return i18n::t("doctor.ms", {{"n", (long long)std::llround(ms)}}); }

std::string size_text(std::uintmax_t bytes) {
    const std::uintmax_t mb = bytes >> 20;
    if (mb < 10 * 1024) return i18n::t("doctor.size_mb", {{"n", (long long)mb}});
    return i18n::t("doctor.size_gb", {{"n", (long long)(mb / 1024)}});
}

std::string skew_text(long long seconds) {
    if (seconds < 120) return i18n::t("doctor.sec", {{"n", seconds}});
    return i18n::t("doctor.min", {{"n", (seconds + 30) / 60}});
}

bool is_email_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' ||
           c == '-';
}

// Unix seconds of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
std::optional<long long> parse_http_date(const std::string& text) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int d = 0, y = 0, hh = 0, mm = 0, ss = 0;
    char mon[4] = {0};
    if (std::sscanf(text.c_str(), "%*3s, %d %3s %d %d:%d:%d", &d, mon, &y, &hh, &mm, &ss) != 6)
        return std::nullopt;
    int m = 0;
    for (int i = 0; i < 12; ++i)
        if (std::string(mon) == MONTHS[i]) m = i + 1;
    if (m == 0) return std::nullopt;
    // Days from the civil date (Howard Hinnant's algorithm).
    long long yy = m <= 2 ? y - 1 : y;
    long long era = (yy >= 0 ? yy : yy - 399) / 400;
    long long yoe = yy - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

bool looks_like_html(const Response& r) {
    if (lower_ascii(r.header("content-type")).find("text/html") != std::string::npos) return true;
    size_t lead = r.body.find_first_not_of(" \t\r\n\f\v");
    std::string head = lower_ascii(r.body.substr(lead == std::string::npos ? r.body.size() : lead, 16));
    return starts_with(head, "<!doctype") || starts_with(head, "<html");
}

// Creates and removes a file in `dir`: the one sure answer to "can we write
// here". The reason when we cannot.
std::optional<std::string> write_probe(const fs::path& dir) {
    std::random_device rd;
    const fs::path file = dir / (".kx-doctor-" + std::to_string(rd()) + ".tmp");
    errno = 0;
    {
        std::ofstream out(file, std::ios::binary);
        if (out) out << "korvane";
        if (out) out.flush();
        if (!out) {
            const int err = errno ? errno : EACCES;
            std::error_code rm;
            fs::remove(file, rm);
            return std::error_code(err, std::generic_category()).message();
        }
    }
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::optional<std::uintmax_t> free_space(const fs::path& p) {
    std::error_code ec;
    fs::path at = p;
    while (!at.empty() && !fs::exists(at, ec)) {
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    fs::space_info info = fs::space(at.empty() ? fs::path(".") : at, ec);
    if (ec) return std::nullopt;
    return info.available;
}

std::string joined(const std::vector<std::string>& items, size_t most = 100) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (out.empty() ? "" : ", ") + items[i];
    if (items.size() > most) out += ", \u2026";
    return out;
}

// Replaces every secret and e-mail, and the home folder, in what a report
// shows.
class Scrubber {
public:
    void secret(const std::string& s) {
        std::string t = trim(s);
        if (t.size() >= 4 && std::find(secrets_.begin(), secrets_.end(), t) == secrets_.end())
            secrets_.push_back(t);
        std::sort(secrets_.begin(), secrets_.end(),
                  [](const auto& a, const auto& b) { return a.size() > b.size(); });
    }
    void home(const fs::path& h, const char* placeholder) {
        home_ = path_text(h);
        while (home_.size() > 1 && (home_.back() == '/' || home_.back() == '\\')) home_.pop_back();
        placeholder_ = placeholder;
    }
    std::string operator()(std::string text) const {
        for (const auto& s : secrets_) {
            for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
                text.replace(at, s.size(), "***");
        }
        text = mask_emails(text);
        if (home_.size() > 1) text = without_home(text);
        return text;
    }

private:
    // Windows names are compared without case, and either slash ends the folder.
    std::string without_home(const std::string& text) const {
#ifdef _WIN32
        const std::string hay = lower_ascii(text), needle = lower_ascii(home_);
#else
        const std::string &hay = text, &needle = home_;
#endif
        std::string out;
        size_t from = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
            size_t end = at + needle.size();
            if (end < text.size() && text[end] != '/' && text[end] != '\\') continue;
            if (at < from) continue;
            out += text.substr(from, at - from) + placeholder_;
            from = end;
        }
        return out + text.substr(from);
    }

    std::vector<std::string> secrets_;
    std::string home_, placeholder_;
};

class Doctor {
public:
    Doctor(const DoctorOptions& opt, const std::function<void(const DoctorCheck&)>& on_check)
        : opt_(opt), on_check_(on_check) {
        scrub_.home(doctor_platform::home_folder(), doctor_platform::home_placeholder());
    }

    std::vector<DoctorCheck> run() {
        configuration();
        site();
        game();
        addons();
        companion();
        return std::move(checks_);
    }

private:
    void add(const std::string& id, CheckState state, const std::string& title_key, const std::string& fact,
             const std::string& fix_key = {}, const std::vector<i18n::Arg>& fix_args = {}) {
        add_titled(id, state, i18n::t(title_key), fact, fix_key, fix_args);
    }
    void add_titled(const std::string& id, CheckState state, const std::string& title,
                    const std::string& fact, const std::string& fix_key = {},
                    const std::vector<i18n::Arg>& fix_args = {}) {
        DoctorCheck c{
            id, state, scrub_(title), scrub_(fact),
            state == CheckState::fail && !fix_key.empty() ? scrub_(i18n::t(fix_key, fix_args)) : ""};
        checks_.push_back(c);
        if (on_check_) on_check_(checks_.back());
    }
    void skip(const std::string& id, const std::string& title_key, const std::string& why_key) {
        add(id, CheckState::skip, title_key, i18n::t(why_key));
    }
    // One check; whatever it throws fails that check alone.
    void guarded(const std::string& id, const std::string& title_key, const std::function<void()>& fn) {
        const size_t before = checks_.size();
        try {
            fn();
            return;
        } catch (const std::exception& e) {
            if (checks_.size() > before) return;
            add(id, CheckState::fail, title_key, i18n::t("doctor.f_check_failed", {{"reason", e.what()}}));
        }
    }

    // ------------------------------------------------------------ configuration

    void configuration() {
        const fs::path& path = opt_.config_path;
        std::error_code abs_ec;
        const fs::path absolute = fs::absolute(path, abs_ec);
        const std::string shown = path_text(abs_ec ? path : absolute);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            add("config.file", CheckState::fail, "doctor.t_config",
                i18n::t("doctor.f_config_missing", {{"path", shown}}), "doctor.fix_config_missing");
            skip("config.settings", "doctor.t_settings", "doctor.s_no_config");
            skip("config.secrets", "doctor.t_secrets", "doctor.s_no_config");
            return;
        }
        try {
            settings_ = load_settings(path);
        } catch (const std::exception& e) {
            add("config.file", CheckState::fail, "doctor.t_config", shown + ": " + e.what(),
                "doctor.fix_config_bad");
            skip("config.settings", "doctor.t_settings", "doctor.s_no_config");
            skip("config.secrets", "doctor.t_secrets", "doctor.s_no_config");
            return;
        }
        config_ok_ = true;
        hide_secrets();
        add("config.file", CheckState::pass, "doctor.t_config", shown);

        std::vector<std::string> missing;
        if (trim(settings_.base_url).empty()) missing.push_back(i18n::t("doctor.w_site"));
        if (wow_path_of(settings_).empty()) missing.push_back(i18n::t("doctor.w_game"));
        if (!has_session(settings_) && trim(settings_.token).empty())
            missing.push_back(i18n::t("doctor.w_login"));
        else if (has_session(settings_) && settings_.guild_id <= 0)
            missing.push_back(i18n::t("doctor.w_guild"));
        if (missing.empty())
            add("config.settings", CheckState::pass, "doctor.t_settings", i18n::t("doctor.f_settings_ok"));
        else
            add("config.settings", CheckState::fail, "doctor.t_settings",
                i18n::t("doctor.f_settings_missing", {{"what", joined(missing)}}), "doctor.fix_settings");

        guarded("config.secrets", "doctor.t_secrets", [&] { secrets(); });
    }

    void hide_secrets() {
        for (const std::string* s : {&settings_.api_token, &settings_.payload_key, &settings_.token})
            scrub_.secret(*s);
        // A password written into the address ("https://user:pass@host").
        const std::string base = trim(settings_.base_url);
        if (size_t scheme = base.find("://"); scheme != std::string::npos) {
            const std::string rest = base.substr(scheme + 3);
            const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
            if (size_t at = authority.rfind('@'); at != std::string::npos) {
                const std::string info = authority.substr(0, at);
                scrub_.secret(info);
                if (size_t colon = info.find(':'); colon != std::string::npos)
                    scrub_.secret(info.substr(colon + 1));
            }
        }
    }

    void secrets() {
        const std::optional<std::string> bytes = read_file(opt_.config_path);
        json raw = bytes ? json::parse(*bytes, nullptr, false) : json();
        bool any = false, plain = false, lost = false;
        for (auto [name, value] :
             {std::pair{"api_token", &settings_.api_token}, std::pair{"payload_key", &settings_.payload_key},
              std::pair{"token", &settings_.token}}) {
            if (!raw.is_object() || !raw.contains(name) || !raw[name].is_string()) continue;
            const std::string stored = trim(raw[name].get<std::string>());
            scrub_.secret(stored);
            if (stored.empty()) continue;
            any = true;
            if (!is_protected_secret(stored))
                plain = true;
            else if (value->empty())
                lost = true;
        }
        if (!any)
            skip("config.secrets", "doctor.t_secrets", "doctor.f_secrets_none");
        else if (plain)
            add("config.secrets", CheckState::fail, "doctor.t_secrets", i18n::t("doctor.f_secrets_plain"),
                "doctor.fix_secrets_plain");
        else if (lost)
            add("config.secrets", CheckState::fail, "doctor.t_secrets", i18n::t("doctor.f_secrets_lost"),
                "doctor.fix_session");
        else
            add("config.secrets", CheckState::pass, "doctor.t_secrets", i18n::t("doctor.f_secrets_ok"));
    }

    // ------------------------------------------------------------ site

    void skip_site_from(size_t first, const std::string& why_key) {
        static const std::pair<const char*, const char*> SITE[] = {
            {"site.address", "doctor.t_address"}, {"site.dns", "doctor.t_dns"},
            {"site.connect", "doctor.t_connect"}, {"site.tls", "doctor.t_tls"},
            {"site.api", "doctor.t_api"},         {"site.session", "doctor.t_session"},
            {"site.clock", "doctor.t_clock"},     {"site.speed", "doctor.t_speed"}};
        for (size_t i = first; i < std::size(SITE); ++i) skip(SITE[i].first, SITE[i].second, why_key);
    }

    void site() {
        if (!config_ok_) return skip_site_from(0, "doctor.s_no_config");
        base_ = base_without_slash(settings_);
        if (trim(base_).empty()) return skip_site_from(0, "doctor.s_no_site");
        const std::string url = upgrade_to_https(trim(base_));
        const UrlParts parts = url_parts(url);
        if (!parts.ok || (parts.scheme != "http" && parts.scheme != "https") || parts.host.empty()) {
            add("site.address", CheckState::fail, "doctor.t_address", i18n::t("doctor.f_address_bad"),
                "doctor.fix_address");
            return skip_site_from(1, "doctor.s_no_site");
        }
        const std::string address = parts.scheme + "://" + url_host_port(url);
        if (plain_http_remote(url))
            add("site.address", CheckState::fail, "doctor.t_address",
                i18n::t("doctor.f_address_plain", {{"address", address}}), "doctor.fix_address");
        else
            add("site.address", CheckState::pass, "doctor.t_address", address);

        const ConnectionProbe probe = probe_connection(url, opt_.deadline);
        const std::string host = parts.host;
        if (!probe.resolved) {
            add("site.dns", CheckState::fail, "doctor.t_dns", i18n::t("doctor.f_dns_fail", {{"host", host}}),
                "doctor.fix_dns");
            return skip_site_from(2, "doctor.s_unreachable");
        }
        add("site.dns", CheckState::pass, "doctor.t_dns",
            probe.ip.empty() ? host : host + " \u2192 " + probe.ip);
        if (!probe.connected) {
            add("site.connect", CheckState::fail, "doctor.t_connect",
                i18n::t("doctor.f_connect_fail",
                        {{"ip", probe.ip.empty() ? host : probe.ip}, {"port", probe.port}}),
                "doctor.fix_connect");
            return skip_site_from(3, "doctor.s_unreachable");
        }
        add("site.connect", CheckState::pass, "doctor.t_connect",
            i18n::t("doctor.f_connect_ok",
                    {{"ip", probe.ip}, {"port", probe.port}, {"time", ms_text(probe.connect_ms)}}));
        if (parts.scheme != "https") {
            skip("site.tls", "doctor.t_tls", "doctor.f_tls_none");
        } else if (!probe.secured) {
            add("site.tls", CheckState::fail, "doctor.t_tls",
                i18n::t("doctor.f_tls_fail", {{"reason", probe.reason}}), "doctor.fix_tls");
            return skip_site_from(4, "doctor.s_unreachable");
        } else if (!probe.cert_until.empty()) {
            add("site.tls", CheckState::pass, "doctor.t_tls",
                i18n::t("doctor.f_tls_ok",
                        {{"protocol", probe.tls_version.empty() ? "TLS" : probe.tls_version},
                         {"date", probe.cert_until}}));
        } else {
            add("site.tls", CheckState::pass, "doctor.t_tls",
                i18n::t("doctor.f_tls_ok_short",
                        {{"protocol", probe.tls_version.empty() ? "TLS" : probe.tls_version}}));
        }
        reachable_ = true;
        api_and_session();
        manifest();
    }

    RequestOptions short_request(const Settings* s) const {
        RequestOptions o;
        o.settings = s;
        o.deadline = opt_.deadline;
        o.timeout = std::min(opt_.deadline, 10.0);
        return o;
    }

    void api_and_session() {
        // The profile answers without a session too (401), which is enough
        // to tell the companion API from a 404 or some other web page; its
        // envelope key is only needed to read a signed-in answer.
        Settings keyed = settings_;
        if (trim(keyed.payload_key).empty() && trim(keyed.token).empty())
            keyed.payload_key = b64encode(std::string(32, '\0'));
        const std::string token = has_session(settings_) ? session_token(settings_) : std::string();
        Response r;
        double elapsed_ms = 0;
        try {
            const auto t0 = std::chrono::steady_clock::now();
            r = request("GET", base_ + "/api/v1/companion/me", token, short_request(&keyed));
            elapsed_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        } catch (const std::exception& e) {
            add("site.api", CheckState::fail, "doctor.t_api",
                i18n::t("doctor.f_api_error", {{"reason", e.what()}}), "doctor.fix_api_error");
            return skip_site_from(5, "doctor.s_unreachable");
        }
        bool api_ok = false;
        if (r.status == 404)
            add("site.api", CheckState::fail, "doctor.t_api", i18n::t("doctor.f_api_missing"),
                "doctor.fix_api_missing");
        else if (looks_like_html(r))
            add("site.api", CheckState::fail, "doctor.t_api", i18n::t("doctor.f_api_html"),
                "doctor.fix_api_html");
        else if (r.status >= 500)
            add("site.api", CheckState::fail, "doctor.t_api",
                i18n::t("doctor.f_api_error", {{"reason", api_error_message(r.status, r.body, base_)}}),
                "doctor.fix_api_error");
        else {
            api_ok = true;
            add("site.api", CheckState::pass, "doctor.t_api", i18n::t("doctor.f_api_ok"));
        }

        if (!api_ok)
            skip("site.session", "doctor.t_session", "doctor.s_unreachable");
        else if (!has_session(settings_))
            skip("site.session", "doctor.t_session",
                 trim(settings_.token).empty() ? "doctor.s_not_signed_in" : "doctor.f_session_legacy");
        else if (r.status == 401)
            add("site.session", CheckState::fail, "doctor.t_session", i18n::t("doctor.f_session_expired"),
                "doctor.fix_session");
        else if (r.status != 200)
            add("site.session", CheckState::fail, "doctor.t_session",
                i18n::t("doctor.f_api_error", {{"reason", api_error_message(r.status, r.body, base_)}}),
                "doctor.fix_api_error");
        else
            session_fact(r);

        if (auto date = parse_http_date(r.header("date"))) {
            const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            const long long ahead = now - *date;  // this computer ahead of the site
            const long long off = ahead < 0 ? -ahead : ahead;
            if (off <= CLOCK_SKEW_LIMIT)
                add("site.clock", CheckState::pass, "doctor.t_clock",
                    i18n::t("doctor.f_clock_ok", {{"time", skew_text(off)}}));
            else
                add("site.clock", CheckState::fail, "doctor.t_clock",
                    i18n::t(ahead > 0 ? "doctor.f_clock_ahead" : "doctor.f_clock_behind",
                            {{"time", skew_text(off)}}),
                    "doctor.fix_clock");
        } else {
            skip("site.clock", "doctor.t_clock", "doctor.f_clock_unknown");
        }

        if (elapsed_ms > SLOW_MS)
            add("site.speed", CheckState::fail, "doctor.t_speed",
                i18n::t("doctor.f_speed_slow", {{"time", ms_text(elapsed_ms)}}), "doctor.fix_speed");
        else
            add("site.speed", CheckState::pass, "doctor.t_speed", ms_text(elapsed_ms));
    }

    void session_fact(const Response& r) {
        json me = json::parse(r.body, nullptr, false);
        std::string email = settings_.email;
        if (me.is_object() && me.contains("user") && me["user"].is_object())
            if (std::string e = text_of(field(me["user"], "email")); !e.empty()) email = e;
        if (email.empty()) email = "?";
        const json* chosen = nullptr;
        if (me.is_object() && me.contains("guilds") && me["guilds"].is_array())
            for (const auto& g : me["guilds"])
                if (g.is_object() && text_of(field(g, "id")) == std::to_string(settings_.guild_id))
                    chosen = &g;
        if (!chosen) {
            add("site.session", CheckState::pass, "doctor.t_session",
                i18n::t("doctor.f_session_ok_noguild", {{"email", email}}));
            return;
        }
        add("site.session", CheckState::pass, "doctor.t_session",
            i18n::t("doctor.f_session_ok",
                    {{"email", email},
                     {"guild", text_of(field(*chosen, "name"))},
                     {"role", i18n::t(counts_as_true(field(*chosen, "is_officer")) ? "doctor.w_officer"
                                                                                   : "doctor.w_member")}}));
    }

    void manifest() {
        for (const char* where : {"/downloads/korvane-addons.json", "/downloads/marlet-addons.json"}) {
            try {
                Response r = request("GET", base_ + where, download_token(settings_), short_request(nullptr));
                if (r.status != 200) continue;
                manifest_ = parse_addon_manifest(r.body);
                return;
            } catch (const std::exception&) {
            }
        }
    }

    // ------------------------------------------------------------ game

    void game() {
        guarded("game.folder", "doctor.t_game", [&] { game_folder(); });
        if (game_root_.empty()) {
            for (auto [id, title] : {std::pair{"game.accounts", "doctor.t_accounts"},
                                     std::pair{"game.running", "doctor.t_running"},
                                     std::pair{"game.addons_dir", "doctor.t_addons_dir"},
                                     std::pair{"game.sv_dir", "doctor.t_sv_dir"},
                                     std::pair{"game.space", "doctor.t_game_space"}})
                skip(id, title, "doctor.s_no_game");
        } else {
            guarded("game.accounts", "doctor.t_accounts", [&] { accounts(); });
        }
        guarded("game.running", "doctor.t_running", [&] {
            if (game_root_.empty()) return;
            if (auto program = running_game_process())
                add("game.running", CheckState::pass, "doctor.t_running",
                    i18n::t("doctor.f_running_yes", {{"program", *program}}));
            else
                add("game.running", CheckState::pass, "doctor.t_running", i18n::t("doctor.f_running_no"));
        });
        if (game_root_.empty()) return;
        guarded("game.addons_dir", "doctor.t_addons_dir", [&] {
            const fs::path dir = game_root_ / "Interface" / "AddOns";
            std::error_code ec;
            if (!fs::is_directory(dir, ec))
                add("game.addons_dir", CheckState::fail, "doctor.t_addons_dir",
                    i18n::t("doctor.f_dir_missing", {{"path", path_text(dir)}}), "doctor.fix_addons_install");
            else
                writable("game.addons_dir", "doctor.t_addons_dir", dir);
        });
        guarded("game.sv_dir", "doctor.t_sv_dir", [&] { saved_variables(); });
        guarded("game.space", "doctor.t_game_space", [&] {
            auto free = free_space(game_root_);
            if (!free)
                skip("game.space", "doctor.t_game_space", "doctor.s_no_game");
            else if (*free < LOW_SPACE_BYTES)
                add("game.space", CheckState::fail, "doctor.t_game_space",
                    i18n::t("doctor.f_space_low", {{"free", size_text(*free)}}), "doctor.fix_space");
            else
                add("game.space", CheckState::pass, "doctor.t_game_space",
                    i18n::t("doctor.f_space_ok", {{"free", size_text(*free)}}));
        });
    }

    void game_folder() {
        std::unique_ptr<GameSearchSystem> own;
        const GameSearchSystem* search = opt_.search;
        if (!search) {
            own = real_game_search_system();
            search = own.get();
        }
        const std::string configured = config_ok_ ? wow_path_of(settings_) : std::string();
        std::error_code ec;
        if (!configured.empty() && fs::is_directory(path_from_text(configured), ec)) {
            game_root_ = path_from_text(configured);
            add("game.folder", CheckState::pass, "doctor.t_game", configured);
            return;
        }
        const std::vector<fs::path> found = find_retail_folders(*search);
        const std::string first = found.empty() ? std::string() : path_text(found.front());
        if (!found.empty()) game_root_ = found.front();
        if (!config_ok_) {
            if (found.empty())
                add("game.folder", CheckState::fail, "doctor.t_game", i18n::t("doctor.f_game_none"),
                    "doctor.fix_game");
            else
                add("game.folder", CheckState::pass, "doctor.t_game",
                    i18n::t("doctor.f_game_found", {{"path", first}}));
        } else if (configured.empty()) {
            if (found.empty())
                add("game.folder", CheckState::fail, "doctor.t_game", i18n::t("doctor.f_game_none"),
                    "doctor.fix_game");
            else
                add("game.folder", CheckState::fail, "doctor.t_game",
                    i18n::t("doctor.f_game_unset", {{"path", first}}), "doctor.fix_game_choose");
        } else if (found.empty()) {
            add("game.folder", CheckState::fail, "doctor.t_game",
                i18n::t("doctor.f_game_gone", {{"path", configured}}), "doctor.fix_game");
        } else {
            add("game.folder", CheckState::fail, "doctor.t_game",
                i18n::t("doctor.f_game_moved", {{"path", configured}, {"found", first}}),
                "doctor.fix_game_choose");
        }
    }

    void accounts() {
        const fs::path root = game_root_ / "WTF" / "Account";
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = path_text(it->path().filename());
            if (it->is_directory(ec) && name != "SavedVariables") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            add("game.accounts", CheckState::fail, "doctor.t_accounts", i18n::t("doctor.f_accounts_none"),
                "doctor.fix_accounts_none");
            return;
        }
        Settings at = settings_;
        at.wow_path = path_text(game_root_);
        if (const std::optional<fs::path> sv = find_savedvariables(at)) {
            sv_file_ = *sv;
            account_ = path_text(sv->parent_path().parent_path().filename());
            add("game.accounts", CheckState::pass, "doctor.t_accounts",
                i18n::t("doctor.f_accounts_ok", {{"accounts", joined(names, 6)}, {"account", account_}}));
            return;
        }
        const std::string configured = text_of(settings_.account);
        account_ = !configured.empty() ? configured : names.front();
        add("game.accounts", CheckState::fail, "doctor.t_accounts",
            i18n::t("doctor.f_accounts_nodata", {{"accounts", joined(names, 6)}}),
            "doctor.fix_accounts_nodata");
    }

    void saved_variables() {
        if (account_.empty()) return skip("game.sv_dir", "doctor.t_sv_dir", "doctor.s_no_account");
        const fs::path dir = game_root_ / "WTF" / "Account" / path_from_text(account_) / "SavedVariables";
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            add("game.sv_dir", CheckState::skip, "doctor.t_sv_dir",
                i18n::t("doctor.f_dir_new", {{"path", path_text(dir)}}));
            return;
        }
        if (!sv_file_.empty()) {
            const std::vector<std::string> holders = doctor_platform::programs_holding(sv_file_);
            if (!holders.empty()) {
                add("game.sv_dir", CheckState::fail, "doctor.t_sv_dir",
                    i18n::t("doctor.f_file_held",
                            {{"file", path_text(sv_file_.filename())}, {"programs", joined(holders, 4)}}),
                    "doctor.fix_file_held");
                return;
            }
        }
        writable("game.sv_dir", "doctor.t_sv_dir", dir);
    }

    void writable(const std::string& id, const std::string& title_key, const fs::path& dir) {
        if (auto why = write_probe(dir))
            add(id, CheckState::fail, title_key,
                i18n::t("doctor.f_dir_ro", {{"path", path_text(dir)}, {"reason", *why}}),
                "doctor.fix_dir_ro");
        else
            add(id, CheckState::pass, title_key, i18n::t("doctor.f_dir_ok", {{"path", path_text(dir)}}));
    }

    // ------------------------------------------------------------ addons

    void addons() {
        if (game_root_.empty()) {
            for (const AddonEntry& e : ADDON_CATALOG)
                add_titled("addon." + e.id, CheckState::skip, e.label, i18n::t("doctor.s_no_game"));
            return;
        }
        AddonStatusList rows;
        try {
            rows = addon_status_rows(game_root_ / "Interface" / "AddOns",
                                     manifest_ ? *manifest_ : json::object());
        } catch (const std::exception& e) {
            for (const AddonEntry& entry : ADDON_CATALOG)
                add_titled("addon." + entry.id, CheckState::fail, entry.label,
                           i18n::t("doctor.f_check_failed", {{"reason", e.what()}}));
            return;
        }
        for (const AddonStatus& row : rows) {
            const std::string id = "addon." + row.id;
            const std::string version = "v" + row.version.value_or("?");
            if (!row.installed) {
                if (row.id == "guild")
                    add_titled(id, CheckState::fail, row.name, i18n::t("doctor.f_addon_missing"),
                               "doctor.fix_addon_install");
                else
                    add_titled(id, CheckState::skip, row.name, i18n::t("doctor.f_addon_missing"));
            } else if (row.update_available) {
                if (row.latest && version_is_newer(row.latest, row.version))
                    add_titled(
                        id, CheckState::fail, row.name,
                        i18n::t("doctor.f_addon_old", {{"version", version}, {"latest", "v" + *row.latest}}),
                        "doctor.fix_addon_update");
                else
                    add_titled(id, CheckState::fail, row.name,
                               i18n::t("doctor.f_addon_incomplete", {{"version", version}}),
                               "doctor.fix_addon_update");
            } else if (!row.latest) {
                add_titled(id, CheckState::pass, row.name,
                           i18n::t("doctor.f_addon_unknown", {{"version", version}}));
            } else {
                add_titled(id, CheckState::pass, row.name,
                           i18n::t("doctor.f_addon_ok", {{"version", version}}));
            }
        }
    }

    // ------------------------------------------------------------ the companion

    void companion() {
        guarded("client.version", "doctor.t_client", [&] {
            const std::string mine = std::string("v") + client_version();
            if (!manifest_) {
                add("client.version", CheckState::skip, "doctor.t_client",
                    i18n::t("doctor.f_client_unknown", {{"version", mine}}));
                return;
            }
            const std::string latest = parse_client_manifest(*manifest_)["version"];
            if (version_is_newer(latest, std::string(client_version())))
                add("client.version", CheckState::fail, "doctor.t_client",
                    i18n::t("doctor.f_client_old", {{"version", mine}, {"latest", "v" + latest}}),
                    "doctor.fix_client");
            else
                add("client.version", CheckState::pass, "doctor.t_client",
                    i18n::t("doctor.f_client_ok", {{"version", mine}}));
        });
        guarded("client.data", "doctor.t_data", [&] {
            const fs::path dir = app_data_dir();
            std::error_code ec;
            if (!fs::is_directory(dir, ec)) {
                add("client.data", CheckState::pass, "doctor.t_data",
                    i18n::t("doctor.f_dir_new", {{"path", path_text(dir)}}));
                return;
            }
            if (auto why = write_probe(dir)) {
                add("client.data", CheckState::fail, "doctor.t_data",
                    i18n::t("doctor.f_dir_ro", {{"path", path_text(dir)}, {"reason", *why}}),
                    "doctor.fix_dir_ro");
                return;
            }
            auto free = free_space(dir);
            if (free && *free < LOW_SPACE_BYTES)
                add("client.data", CheckState::fail, "doctor.t_data",
                    i18n::t("doctor.f_data_low", {{"path", path_text(dir)}, {"free", size_text(*free)}}),
                    "doctor.fix_space");
            else
                add("client.data", CheckState::pass, "doctor.t_data",
                    i18n::t("doctor.f_data_ok",
                            {{"path", path_text(dir)}, {"free", free ? size_text(*free) : "?"}}));
        });
        guarded("client.journal", "doctor.t_journal", [&] { journal(); });
        guarded("client.lock", "doctor.t_lock", [&] { lock(); });
    }

    void journal() {
        const std::vector<json> records = journal_read(JOURNAL_MAX_RECORDS);
        if (records.empty()) {
            add("client.journal", CheckState::pass, "doctor.t_journal", i18n::t("doctor.f_journal_empty"));
            return;
        }
        auto failed = [](const json& r) { return text_of(field(r, "result")) != "ok"; };
        const json& newest = records.back();
        if (failed(newest)) {
            add("client.journal", CheckState::fail, "doctor.t_journal",
                i18n::t("doctor.f_journal_failed",
                        {{"when", text_of(field(newest, "time"))}, {"what", journal_summary(newest)}}),
                "doctor.fix_journal");
            return;
        }
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (!failed(*it)) continue;
            add("client.journal", CheckState::pass, "doctor.t_journal",
                i18n::t("doctor.f_journal_ok_err", {{"time", text_of(field(newest, "time"))},
                                                    {"when", text_of(field(*it, "time"))},
                                                    {"what", journal_summary(*it)}}));
            return;
        }
        add("client.journal", CheckState::pass, "doctor.t_journal",
            i18n::t("doctor.f_journal_ok", {{"time", text_of(field(newest, "time"))}}));
    }

    void lock() {
        const fs::path path = sync_lock_path();
        std::error_code ec;
        if (fs::exists(path, ec)) {
            FileLock probe(path);
            if (!probe.try_exclusive()) {
                std::optional<std::string> holder = doctor_platform::lock_holder(path);
                add("client.lock", CheckState::fail, "doctor.t_lock",
                    holder ? i18n::t("doctor.f_lock_held", {{"holder", *holder}})
                           : i18n::t("doctor.f_lock_held_unknown"),
                    "doctor.fix_lock");
                return;
            }
        }
        add("client.lock", CheckState::pass, "doctor.t_lock", i18n::t("doctor.f_lock_free"));
    }

    const DoctorOptions& opt_;
    const std::function<void(const DoctorCheck&)>& on_check_;
    Scrubber scrub_;
    std::vector<DoctorCheck> checks_;
    Settings settings_;
    bool config_ok_ = false;
    bool reachable_ = false;
    std::string base_;
    std::optional<json> manifest_;
    fs::path game_root_;
    fs::path sv_file_;
    std::string account_;
};

const char* state_word(CheckState s) {
    switch (s) {
        case CheckState::pass:
            return "pass";
        case CheckState::fail:
            return "fail";
        case CheckState::skip:
            break;
    }
    return "skip";
}

}  // namespace

std::vector<DoctorCheck> cmd_doctor(const DoctorOptions& options,
                                    const std::function<void(const DoctorCheck&)>& on_check) {
    return Doctor(options, on_check).run();
}

bool doctor_passed(const std::vector<DoctorCheck>& checks) {
    return std::none_of(checks.begin(), checks.end(),
                        [](const auto& c) { return c.state == CheckState::fail; });
}

std::string doctor_line(const DoctorCheck& check) {
    const char* mark = check.state == CheckState::pass   ? "\u2713"
                       : check.state == CheckState::fail ? "\u2717"
                                                         : "\u2013";
    std::string line =
        std::string(mark) + " " + i18n::t("doctor.line", {{"title", check.title}, {"fact", check.fact}});
    if (check.state == CheckState::fail && !check.fix.empty()) line += "\n    \u2192 " + check.fix;
    return line;
}

std::string doctor_summary(const std::vector<DoctorCheck>& checks) {
    const long long failed = std::count_if(checks.begin(), checks.end(),
                                           [](const auto& c) { return c.state == CheckState::fail; });
    return failed == 0 ? i18n::t("doctor.summary_ok") : i18n::tn("doctor.summary_fail", failed);
}

json doctor_json(const std::vector<DoctorCheck>& checks) {
    json list = json::array();
    for (const auto& c : checks) {
        json item = {{"id", c.id}, {"state", state_word(c.state)}, {"title", c.title}, {"fact", c.fact}};
        if (!c.fix.empty()) item["fix"] = c.fix;
        list.push_back(std::move(item));
    }
    return {{"version", client_version()}, {"passed", doctor_passed(checks)}, {"checks", std::move(list)}};
}

std::string mask_emails(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        size_t start = at;
        while (start > from && is_email_char(text[start - 1])) --start;
        size_t end = at + 1;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == '-'))
            ++end;
        const std::string domain = text.substr(at + 1, end - at - 1);
        if (start == at || domain.find('.') == std::string::npos) continue;
        out += text.substr(from, start - from) + text[start] + "\u2022\u2022\u2022@";
        from = at + 1;
    }
    return out + text.substr(from);
}

}  // namespace kx
