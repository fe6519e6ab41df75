// The account, the session view and what the Settings page's controls do.
#include <QComboBox>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/flows/account.hpp"
#include "core/net/request.hpp"
#include "gui/addon_page.hpp"
#include "gui/companion_app.hpp"
#include "gui/settings_page.hpp"
#include "gui/sidebar.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;
using i18n::tn;
namespace fs = std::filesystem;

namespace {

std::string trimmed(const StrVar& var) { return trim(var.get()); }

// The watch interval typed in the form: a whole number, else 120.
long long interval_of(const std::string& typed) {
    const std::string text = typed.empty() ? "120" : typed;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() > 18) return 120;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return 120;
    }
    return std::stoll(text);
}

// A saved value, or "" when the key is missing or not text.
std::string saved_text(const Config& cfg, const char* key) { return text_of(field(cfg, key)); }

}  // namespace

// ---- snapshot ------------------------------------------------------------------

Config CompanionApp::_form_cfg() {
    const long long interval = interval_of(trimmed(vars.pull_interval_seconds));

    const Config* guild = nullptr;
    for (const auto& g : _guilds) {
        if (g.is_object() && _guild_label(g) == vars.guild_label.get()) {
            guild = &g;
            break;
        }
    }
    const long long guild_id = guild ? whole_number(field(*guild, "id")).value_or(0) : 0;
    const bool officer = guild && counts_as_true(field(*guild, "is_officer"));

    Config prev = Config::object();
    std::error_code ec;
    if (std::filesystem::exists(_cfg_path, ec)) {
        try {
            prev = load_config(_cfg_path, false);
        } catch (...) {
            prev = Config::object();
        }
    }
    auto form_or_prev = [&](const StrVar& var, const char* key) -> Config {
        const std::string v = trimmed(var);
        return v.empty() ? field(prev, key) : Config(v);
    };
    // The guild the user picked decides whose profile is pulled and pushed.
    auto expected = [&](const StrVar& var, const char* key, const char* guild_key) -> Config {
        if (guild) {
            const std::string v = trim(text_of(field(*guild, guild_key)));
            if (!v.empty()) return v;
        }
        return form_or_prev(var, key);
    };

    Config out = Config::object();
    out["base_url"] = trimmed(vars.base_url);
    out["email"] = form_or_prev(vars.email, "email");
    out["api_token"] = form_or_prev(vars.api_token, "api_token");
    out["payload_key"] = field(prev, "payload_key");
    out["guild_id"] = guild_id ? Config(guild_id) : field(prev, "guild_id");
    out["is_officer"] = guild_id ? Config(officer) : field(prev, "is_officer");
    out["token"] = form_or_prev(vars.token, "token");
    out["wow_path"] = trimmed(vars.wow_path);
    out["account"] = trimmed(vars.account);
    out["pull_interval_seconds"] = interval;
    out["expected_guild"] = expected(vars.expected_guild, "expected_guild", "name");
    out["expected_realm"] = expected(vars.expected_realm, "expected_realm", "realm");
    out["start_watch_on_launch"] = vars.start_watch_on_launch.get();
    const std::string lang = trimmed(vars.ui_language);
    out["ui_language"] = lang.empty() ? "auto" : lang;
    for (const char* key : {"user_name", "battle_tag", "bnet_linked"}) out[key] = field(prev, key);
    const Config& prev_guilds = field(prev, "guilds");
    out["guilds"] = prev_guilds.is_array() && !prev_guilds.empty() ? prev_guilds : _guilds;
    for (const char* key : {"last_push_ack_hash", "last_push_ack_revision", "last_meta_hash",
                            "last_news_hash", "last_calendar_ack_hash"}) {
        out[key] = field(prev, key);
    }
    out["notifications"] = _notify_on;
    // Keys the form does not know (a newer version's) are kept as saved.
    if (prev.is_object()) {
        for (auto it = prev.begin(); it != prev.end(); ++it) {
            if (!out.contains(it.key())) out[it.key()] = it.value();
        }
    }
    return normalize_config(out);
}

Config CompanionApp::_live_cfg() {
    Config cfg = _form_cfg();
    cfg["api_token"] = trimmed(vars.api_token);
    return cfg;
}

bool CompanionApp::_save_cfg(const Config& cfg) {
    try {
        save_config(cfg, _cfg_path);
        return true;
    } catch (const std::exception& e) {
        _append_log(e.what());
        _error_box(e.what());
        return false;
    }
}

std::optional<Config> CompanionApp::_checked_cfg() {
    Config cfg = _live_cfg();
    try {
        validate_config(cfg);
    } catch (const CompanionError& e) {
        _error_box(e.what());
        return std::nullopt;
    }
    if (!_save_cfg(cfg)) return std::nullopt;
    return cfg;
}

// ---- language --------------------------------------------------------------------

void CompanionApp::_peek_language() {
    std::string preference = "auto";
    std::error_code ec;
    if (std::filesystem::exists(_cfg_path, ec)) {
        try {
            Config cfg = load_config(_cfg_path, false);
            std::string saved = text_of(field(cfg, "ui_language"));
            if (!saved.empty()) preference = saved;
        } catch (...) {
            // An unreadable file keeps the system's language.
        }
    }
    vars.ui_language.set(preference);
    i18n::set_language(preference);
}

void CompanionApp::_on_language_selected() {
    QComboBox* combo = settings_page_ ? settings_page_->lang_combo() : nullptr;
    if (!combo || combo->currentIndex() < 0) return;
    const auto index = static_cast<size_t>(combo->currentIndex());
    if (index >= i18n::LANG_CHOICES.size()) return;
    const std::string code(i18n::LANG_CHOICES[index].first);
    if (code == vars.ui_language.get() && i18n::resolve_language(code) == i18n::current_language()) {
        return;
    }
    vars.ui_language.set(code);
    i18n::set_language(code);
    try {
        save_config(_form_cfg(), _cfg_path);
    } catch (...) {
        // The language still changes; the next save keeps it.
    }
    _rebuild_chrome();
}

// ---- role and session view ---------------------------------------------------------

std::string CompanionApp::_guild_label(const Config& g) {
    const std::string name = text_of(field(g, "name"));
    std::string realm = text_of(field(g, "realm"));
    if (realm.empty()) realm = "?";
    const bool officer = counts_as_true(field(g, "is_officer"));
    return name + " \u2014 " + realm + " (" + t(officer ? "role_officer" : "role_member") + ")";
}

bool CompanionApp::_is_officer() {
    for (const auto& g : _guilds) {
        if (g.is_object() && _guild_label(g) == vars.guild_label.get()) {
            return counts_as_true(field(g, "is_officer"));
        }
    }
    return false;
}

void CompanionApp::_refresh_role_actions() {
    const bool officer = _is_officer();
    const std::string suffix = officer ? "" : "_member";
    if (sync_page_) sync_page_->set_officer(officer);
    if (sidebar_) {
        if (sidebar_->flow_5()) sidebar_->flow_5()->setVisible(officer);
        if (sidebar_->hint()) sidebar_->hint()->setText(QString::fromStdString(t("side_hint" + suffix)));
    }
    if (addon_page_) addon_page_->set_officer(officer);
    _draw_steps();
}

void CompanionApp::_set_connected_ui(bool connected, const std::string& detail) {
    vars.status_dot.set("\u25CF");
    vars.status_title.set(t(connected ? "status_connected" : "status_disconnected"));
    const char* colour = connected ? C_OK : C_ERR;
    if (sidebar_) {
        Kit::_paint_fg(sidebar_->status_dot(), colour);
        Kit::_paint_fg(sidebar_->status_title(), colour);
    }
    vars.status_detail.set(detail);
    _refresh_role_actions();
}

void CompanionApp::_set_watch_ui(bool running) {
    vars.watch_status.set(t(running ? "watch_on" : "watch_off"));
    if (!sidebar_) return;
    Kit::_paint_fg(sidebar_->watch_title(), running ? C_OK : C_MUTED);
    kit_->_set_btn_icon(sidebar_->watch_button(), running ? "stop" : "play");
    kit_->_set_tip(sidebar_->watch_button(), running ? "tip_watch_stop" : "tip_watch_start");
}

void CompanionApp::_restore_session_ui(const Config& cfg) {
    // Form values of the saved session.
    vars.api_token.set(saved_text(cfg, "api_token"));
    vars.email.set(saved_text(cfg, "email"));
    _guilds = Config::array();
    if (const Config& list = field(cfg, "guilds"); list.is_array()) {
        // Records that are not objects name no guild; they are left out.
        for (const auto& g : list) {
            if (g.is_object()) _guilds.push_back(g);
        }
    }

    // The guild list, keeping the saved guild selected.
    std::string selected = vars.guild_label.get();
    if (!_guilds.empty()) {
        selected = _guild_label(_guilds.front());
        const auto want = whole_number(field(cfg, "guild_id"));
        for (const auto& g : _guilds) {
            if (want && whole_number(field(g, "id")) == want) {
                selected = _guild_label(g);
                break;
            }
        }
    }
    if (QComboBox* combo = settings_page_ ? settings_page_->guild_combo() : nullptr) {
        const QSignalBlocker quiet(combo);
        combo->clear();
        for (const auto& g : _guilds) combo->addItem(QString::fromStdString(_guild_label(g)));
        combo->setCurrentIndex(combo->findText(QString::fromStdString(selected)));
    }
    vars.guild_label.set(selected);

    // Who is logged in.
    std::string name = saved_text(cfg, "user_name");
    if (name.empty()) name = saved_text(cfg, "email");
    if (name.empty()) name = "?";
    // "Battle.net: Name#1234" when linked, "Battle.net: not linked" when not.
    std::string tag = saved_text(cfg, "battle_tag");
    if (!counts_as_true(field(cfg, "bnet_linked"))) {
        tag = t("bnet_missing");
    } else if (tag.empty()) {
        tag = t("bnet_ok");
    }
    vars.user_info.set(t("user_info", {{"name", name}, {"email", saved_text(cfg, "email")}, {"tag", tag}}));

    // Connected or not.
    if (has_session(cfg)) {
        _set_connected_ui(true, t("session_saved", {{"name", name}}));
    } else {
        _set_connected_ui(false, t("status_login_hint"));
    }
}

void CompanionApp::_apply_me(const json& profile, Config cfg) {
    apply_session_from_login(cfg, profile);
    _restore_session_ui(cfg);
    std::string name = saved_text(cfg, "user_name");
    if (name.empty()) name = saved_text(cfg, "email");
    if (name.empty()) name = "?";
    _set_connected_ui(true, tn("guilds_n", static_cast<long long>(_guilds.size()), {{"name", name}}));
}

// ---- start ---------------------------------------------------------------------------

void CompanionApp::_load_into_form() {
    // The configuration, or the example one when it cannot be read.
    Config cfg;
    try {
        cfg = load_config(_cfg_path, true);
    } catch (const std::exception& e) {
        cfg = example_config();
        _append_log(t("config_new", {{"err", e.what()}}));
    }
    // The form's fields.
    vars.base_url.set(saved_text(cfg, "base_url"));
    vars.email.set(saved_text(cfg, "email"));
    vars.api_token.set(saved_text(cfg, "api_token"));
    vars.token.set(saved_text(cfg, "token"));
    vars.wow_path.set(cfg.contains("wow_path") ? saved_text(cfg, "wow_path") : default_wow_path());
    // The built-in guess is not the user's choice; a found folder may replace it.
    _find_game_folders(cfg.contains("wow_path") && !saved_text(cfg, "wow_path").empty() &&
                       saved_text(cfg, "wow_path") != default_wow_path());
    vars.account.set(saved_text(cfg, "account"));
    const auto interval = whole_number(field(cfg, "pull_interval_seconds"));
    vars.pull_interval_seconds.set(std::to_string(interval.value_or(120)));
    vars.expected_guild.set(saved_text(cfg, "expected_guild"));
    vars.expected_realm.set(saved_text(cfg, "expected_realm"));
    _notify_on = !cfg.contains("notifications") || counts_as_true(field(cfg, "notifications"));
    if (settings_page_) settings_page_->set_notifications(_notify_on);
    vars.start_watch_on_launch.set(!cfg.contains("start_watch_on_launch") ||
                                   counts_as_true(field(cfg, "start_watch_on_launch")));
    if (const std::string lang = saved_text(cfg, "ui_language"); !lang.empty()) {
        vars.ui_language.set(lang);
        i18n::set_language(lang);
    }
    // The saved session.
    _restore_session_ui(cfg);
    _append_log(t("config_loaded", {{"path", path_text(_cfg_path)}}));
    // A restored session opens on the Sync page and refreshes the profile.
    if (!trim(vars.api_token.get()).empty()) {
        std::string who = saved_text(cfg, "email");
        if (who.empty()) who = saved_text(cfg, "user_name");
        if (who.empty()) who = "ok";
        _append_log(t("session_restored", {{"who", who}}));
        _show_page("sync");
        _refresh_me_async();
    } else {
        _show_page("settings");
    }
    // Role-dependent buttons, then the update check.
    post([this] { _refresh_role_actions(); });
    if (opts_.start_timers) post([this] { _boot_updates(); }, 250);
}

void CompanionApp::_refresh_me_async() {
    Config cfg = _live_cfg();
    const auto path = _cfg_path;
    _run_job({.work =
                  [this, cfg, path]() mutable {
                      json profile = cmd_me(cfg, [this](const std::string& l) { _append_log(l); });
                      save_config(cfg, path);
                      post([this, profile, cfg] { _apply_me(profile, cfg); });
                      return 0;
                  },
              .busy = false,
              .on_error =
                  [this](const std::string& msg) {
                      _append_log(t("session_log", {{"msg", msg}}));
                      if (msg != "SESSION_EXPIRED") return;
                      post([this] {
                          Config now = _form_cfg();
                          clear_session(now);
                          _save_cfg(now);
                          _restore_session_ui(now);
                          _set_connected_ui(false, t("session_expired"));
                          _show_page("settings");
                      });
                  }});
}

// ---- account -----------------------------------------------------------------------------

void CompanionApp::_login() {
    if (_client_outdated() || _busy) return;
    const std::string email = trimmed(vars.email);
    const std::string password = vars.password.get();
    if (email.empty() || password.empty()) {
        _error_box(t("need_email_pass"));
        return;
    }
    Config cfg = _form_cfg();
    _set_busy(true);
    _append_log("\u2014\u2014 " + t("login_log") + " \u2014\u2014");
    const auto path = _cfg_path;
    _run_job({.work =
                  [this, cfg, path, email, password]() mutable {
                      json profile =
                          cmd_login(cfg, email, password, [this](const std::string& l) { _append_log(l); });
                      post([this] {
                          if (settings_page_) settings_page_->clear_password();
                      });
                      save_config(cfg, path);
                      post([this, profile, cfg] { _apply_me(profile, cfg); });
                      post([this] { _show_page("sync"); });
                      _set_status(t("login_ok"));
                      _append_log(t("config_saved", {{"path", path_text(path)}}));
                      post([this] {
                          if (vars.start_watch_on_launch.get() || _watch_job) {
                              post([this] { _restart_watch(); }, 300);
                          }
                      });
                      return 0;
                  },
              .done =
                  [this](int code) {
                      if (code < 0) _set_connected_ui(false, t("login_fail"));
                  }});
}

void CompanionApp::_bnet_sync() {
    if (_client_outdated() || _busy) return;
    Config cfg = _live_cfg();
    if (!has_session(cfg)) {
        _error_box(t("need_login_first"));
        return;
    }
    _set_busy(true);
    _append_log("\u2014\u2014 " + t("bnet_log") + " \u2014\u2014");
    const auto path = _cfg_path;
    _run_job({.work = [this, cfg, path]() mutable {
        const LogFn log = [this](const std::string& l) { _append_log(l); };
        const int code = exit_code(cmd_bnet_sync(cfg, log));
        save_config(cfg, path);
        if (code == 0) {
            json profile = cmd_me(cfg, log);
            post([this, profile, cfg] { _apply_me(profile, cfg); });
        }
        _set_status(t("bnet_done", {{"code", code}}));
        return code;
    }});
}

void CompanionApp::_logout() {
    if (_busy) return;
    _stop_watch();
    Config cfg = _form_cfg();
    if (has_session(cfg)) {
        const std::string token = session_token(cfg);
        try {
            // The one request made on the window thread: kept short so an
            // unreachable site cannot freeze the window.
            RequestOptions opts;
            opts.body = "{}";
            opts.cfg = &cfg;
            opts.timeout = 4;
            request("POST", prefer_https(text_of(field(cfg, "base_url"))) + "/api/v1/companion/logout", token,
                    opts);
        } catch (...) {
            // The local logout goes on whatever the site said.
        }
    }
    clear_session(cfg);
    vars.api_token.set("");
    if (settings_page_) settings_page_->clear_password();
    vars.password.set("");
    _guilds = Config::array();
    if (QComboBox* combo = settings_page_ ? settings_page_->guild_combo() : nullptr) {
        const QSignalBlocker quiet(combo);
        combo->clear();
    }
    vars.guild_label.set("");
    if (!_save_cfg(cfg)) return;
    _restore_session_ui(cfg);
    _append_log(t("logout_done"));
    _set_status(t("logged_out"));
    _show_page("settings");
}

// ---- settings ------------------------------------------------------------------------------

void CompanionApp::_on_guild_selected() {
    if (!_save_cfg(_form_cfg())) return;
    _append_log(t("guild_selected", {{"label", vars.guild_label.get()}}));
    _refresh_role_actions();
}

void CompanionApp::_find_game_folders(bool user_set) {
    std::error_code ec;
    const std::string current = trim(vars.wow_path.get());
    if (!current.empty() && fs::is_directory(path_from_text(current), ec)) return;
    std::shared_ptr<GameSearchSystem> sys = opts_.game_search;
    if (!sys) sys = real_game_search_system();
    _found_game_folders.clear();
    for (const fs::path& p : find_retail_folders(*sys)) _found_game_folders.push_back(path_text(p));
    if (_found_game_folders.empty()) return;
    for (const std::string& f : _found_game_folders) _append_log(t("wow_found", {{"path", f}}));
    // A value the user typed stays; the list offers the alternatives.
    if (!user_set) vars.wow_path.set(_found_game_folders.front());
    if (settings_page_) settings_page_->set_found_game_folders(_found_game_folders);
}

void CompanionApp::_set_autostart(bool on) {
    const bool ok = on ? opts_.autostart->enable(executable_path()) : opts_.autostart->disable();
    if (!ok) _append_log(t("autostart_failed", {{"path", path_text(executable_path())}}));
    // The box shows what the system now holds, not what was asked.
    if (settings_page_) settings_page_->set_autostart(opts_.autostart->enabled());
}

void CompanionApp::_set_notifications(bool on) {
    _notify_on = on;
    // Written at once, alone: the rest of the form waits for Save.
    Config cfg = Config::object();
    std::error_code ec;
    if (std::filesystem::exists(_cfg_path, ec)) {
        try {
            cfg = load_config(_cfg_path, false);
        } catch (...) {
            cfg = _form_cfg();
        }
    }
    cfg["notifications"] = on;
    _save_cfg(cfg);
}

void CompanionApp::_browse_wow() {
    auto chosen = opts_.desktop->choose_folder(this, t("browse_wow"), path_from_text(vars.wow_path.get()));
    if (chosen) vars.wow_path.set(path_text(*chosen));
}

void CompanionApp::_save() {
    if (!_save_cfg(_live_cfg())) return;
    const std::string path = path_text(_cfg_path);
    _append_log(t("config_saved", {{"path", path}}));
    _set_status(t("config_saved_status", {{"path", path}}));
    _info_box(t("config_saved_box", {{"path", path}}));
}

}  // namespace kx::gui
