#include "gui/account_controller.hpp"

#include <QComboBox>
#include <QLabel>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/flows/account.hpp"
#include "core/game/sv_backup.hpp"
#include "core/update/install_layout.hpp"
#include "gui/addon_page.hpp"
#include "gui/diagnose_dialog.hpp"
#include "gui/restore_dialog.hpp"
#include "gui/settings_page.hpp"
#include "gui/sidebar.hpp"
#include "gui/sync_page.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;
using i18n::tn;
namespace fs = std::filesystem;

namespace {

// The name the sidebar greets: the user's name, else the e-mail, else "?".
std::string display_name(const Settings& s) {
    if (!s.user_name.empty()) return s.user_name;
    if (!s.email.empty()) return s.email;
    return "?";
}

}  // namespace

AccountController::AccountController(WindowContext& ctx, FormConfig& form,
                                     std::shared_ptr<GameSearchSystem> game_search,
                                     std::shared_ptr<Autostart> autostart)
    : ctx_(ctx), form_(form), game_search_(std::move(game_search)), autostart_(std::move(autostart)) {}

// ---- language --------------------------------------------------------------------

void AccountController::peek_language() {
    std::string preference = "auto";
    std::error_code ec;
    if (std::filesystem::exists(ctx_.cfg_path, ec)) {
        try {
            preference = load_settings(ctx_.cfg_path, false).ui_language;
        } catch (...) {
            // An unreadable file keeps the system's language.
        }
    }
    ctx_.vars.settings.set(&Settings::ui_language, preference);
    i18n::set_language(preference);
}

void AccountController::on_language_selected() {
    QComboBox* combo = ctx_.chrome.settings_page ? ctx_.chrome.settings_page->lang_combo() : nullptr;
    if (!combo || combo->currentIndex() < 0) return;
    const auto index = static_cast<size_t>(combo->currentIndex());
    if (index >= i18n::LANG_CHOICES.size()) return;
    const std::string code(i18n::LANG_CHOICES[index].first);
    if (code == ctx_.vars.settings.get().ui_language &&
        i18n::resolve_language(code) == i18n::current_language()) {
        return;
    }
    ctx_.vars.settings.set(&Settings::ui_language, code);
    i18n::set_language(code);
    try {
        save_settings(form_.form_settings(), ctx_.cfg_path);
    } catch (...) {
        // The language still changes; the next save keeps it.
    }
    emit language_changed();
}

// ---- role and session view ---------------------------------------------------------

void AccountController::refresh_role_actions() {
    const bool officer = form_.is_officer();
    const std::string suffix = officer ? "" : "_member";
    Chrome& chrome = ctx_.chrome;
    if (chrome.sync_page) chrome.sync_page->set_officer(officer);
    if (chrome.sidebar) {
        if (chrome.sidebar->flow_5()) chrome.sidebar->flow_5()->setVisible(officer);
        if (chrome.sidebar->hint())
            chrome.sidebar->hint()->setText(QString::fromStdString(t("side_hint" + suffix)));
    }
    if (chrome.addon_page) chrome.addon_page->set_officer(officer);
    emit role_changed();
}

void AccountController::set_connected_ui(bool connected, const std::string& detail) {
    FormVars& vars = ctx_.vars;
    vars.status_dot.set("\u25CF");
    vars.status_title.set(t(connected ? "status_connected" : "status_disconnected"));
    const char* colour = connected ? C_OK : C_ERR;
    if (Sidebar* sidebar = ctx_.chrome.sidebar) {
        Kit::paint_fg(sidebar->status_dot(), colour);
        Kit::paint_fg(sidebar->status_title(), colour);
    }
    vars.status_detail.set(detail);
    refresh_role_actions();
}

void AccountController::restore_session_ui(const Settings& s) {
    FormVars& vars = ctx_.vars;
    vars.settings.set(&Settings::api_token, s.api_token);
    vars.settings.set(&Settings::email, s.email);
    Config guilds = Config::array();
    // Records that are not objects name no guild; they are left out.
    for (const auto& g : s.guilds) {
        if (g.is_object()) guilds.push_back(g);
    }
    form_.set_guilds(guilds);

    // The saved guild, else the first; without guilds the box keeps its text.
    std::string selected = vars.guild_label.get();
    if (!guilds.empty()) {
        selected = form_.guild_label(guilds.front());
        for (const auto& g : guilds) {
            if (whole_number(field(g, "id")) == s.guild_id) {
                selected = form_.guild_label(g);
                break;
            }
        }
    }
    if (QComboBox* combo = ctx_.chrome.settings_page ? ctx_.chrome.settings_page->guild_combo() : nullptr) {
        const QSignalBlocker quiet(combo);
        combo->clear();
        for (const auto& g : guilds) combo->addItem(QString::fromStdString(form_.guild_label(g)));
        combo->setCurrentIndex(combo->findText(QString::fromStdString(selected)));
    }
    vars.guild_label.set(selected);

    const std::string name = display_name(s);
    // "Battle.net: Name#1234" when linked, "Battle.net: not linked" when not.
    std::string tag = s.battle_tag;
    if (!s.bnet_linked) {
        tag = t("bnet_missing");
    } else if (tag.empty()) {
        tag = t("bnet_ok");
    }
    vars.user_info.set(t("user_info", {{"name", name}, {"email", s.email}, {"tag", tag}}));

    if (has_session(s)) {
        set_connected_ui(true, t("session_saved", {{"name", name}}));
    } else {
        set_connected_ui(false, t("status_login_hint"));
    }
}

void AccountController::apply_me(const json& profile, Settings s) {
    apply_session_from_login(s, profile);
    restore_session_ui(s);
    set_connected_ui(
        true, tn("guilds_n", static_cast<long long>(form_.guilds().size()), {{"name", display_name(s)}}));
}

// ---- start ---------------------------------------------------------------------------

void AccountController::load_into_form() {
    Settings saved;
    try {
        saved = load_settings(ctx_.cfg_path, true);
    } catch (const std::exception& e) {
        saved = Settings{};
        ctx_.runner.log(t("config_new", {{"err", e.what()}}));
    }
    ctx_.vars.settings.load(saved);
    // The built-in guess is not the user's choice; a found folder may replace it.
    find_game_folders(!saved.wow_path.empty() && saved.wow_path != default_wow_path());
    i18n::set_language(saved.ui_language);
    restore_session_ui(saved);
    ctx_.runner.log(t("config_loaded", {{"path", path_text(ctx_.cfg_path)}}));
    if (has_session(saved)) {
        std::string who = saved.email;
        if (who.empty()) who = saved.user_name;
        if (who.empty()) who = "ok";
        ctx_.runner.log(t("session_restored", {{"who", who}}));
        ctx_.chrome.show_page("sync");
        refresh_me_async();
    } else {
        ctx_.chrome.show_page("settings");
    }
}

void AccountController::fill_settings_page() {
    SettingsPage* page = ctx_.chrome.settings_page;
    if (!page) return;
    page->set_found_game_folders(found_game_folders_);
    page->set_autostart(autostart_->enabled());
}

void AccountController::refresh_me_async() {
    Settings settings = form_.live_settings();
    const auto path = ctx_.cfg_path;
    ctx_.runner.run({.work =
                         [this, settings, path]() mutable {
                             json profile = cmd_me(settings, ctx_.runner.reporter());
                             save_session(settings, path);
                             ctx_.runner.post([this, profile, settings] { apply_me(profile, settings); });
                             return Result::ok;
                         },
                     .busy = false,
                     // An expired session goes to the context's handler instead.
                     .on_error =
                         [this](const std::string& msg, Result) {
                             ctx_.runner.log(t("session_log", {{"msg", msg}}));
                         }});
}

void AccountController::end_expired_session() {
    emit session_ending();
    Settings s = form_.form_settings();
    clear_session(s);
    form_.save(s);
    restore_session_ui(s);
    set_connected_ui(false, t("session_expired"));
    ctx_.chrome.show_page("settings");
    ctx_.runner.log(t("session_expired"));
    ctx_.runner.status(t("session_expired"));
    ctx_.notify("session", t("notify_session"), "settings");
}

// ---- account -----------------------------------------------------------------------------

void AccountController::login() {
    if (!ctx_.may_start()) return;
    const std::string email = trim(ctx_.vars.settings.get().email);
    const std::string password = ctx_.vars.password.get();
    if (email.empty() || password.empty()) {
        ctx_.error_box(t("need_email_pass"));
        return;
    }
    Settings settings = form_.form_settings();
    ctx_.runner.log("\u2014\u2014 " + t("login_log") + " \u2014\u2014");
    const auto path = ctx_.cfg_path;
    ctx_.runner.run({.work =
                         [this, settings, path, email, password]() mutable {
                             JobRunner& runner = ctx_.runner;
                             json profile = cmd_login(settings, email, password, runner.reporter());
                             runner.post([this] {
                                 if (ctx_.chrome.settings_page) ctx_.chrome.settings_page->clear_password();
                             });
                             // The login's own fields only: the rest of the form
                             // waits for Save, like every other form change.
                             update_saved_settings(
                                 settings,
                                 [&settings](Settings& saved) {
                                     copy_session(settings, saved);
                                     saved.base_url = settings.base_url;
                                     saved.last_meta_hash = settings.last_meta_hash;
                                     saved.last_news_hash = settings.last_news_hash;
                                 },
                                 path);
                             runner.post([this, profile, settings] { apply_me(profile, settings); });
                             runner.post([this] { ctx_.chrome.show_page("sync"); });
                             runner.status(t("login_ok"));
                             runner.log(t("config_saved", {{"path", path_text(path)}}));
                             runner.post([this] { emit logged_in(); });
                             return Result::ok;
                         },
                     .done =
                         [this](std::optional<Result> result) {
                             if (!result) set_connected_ui(false, t("login_fail"));
                         }});
}

void AccountController::bnet_sync() {
    if (!ctx_.may_start()) return;
    Settings settings = form_.live_settings();
    if (!has_session(settings)) {
        ctx_.error_box(t("need_login_first"));
        return;
    }
    ctx_.runner.log("\u2014\u2014 " + t("bnet_log") + " \u2014\u2014");
    const auto path = ctx_.cfg_path;
    ctx_.runner.run({.work = [this, settings, path]() mutable {
        JobRunner& runner = ctx_.runner;
        const Result result = cmd_bnet_sync(settings, runner.reporter());
        save_session(settings, path);
        if (result == Result::ok) {
            json profile = cmd_me(settings, runner.reporter());
            runner.post([this, profile, settings] { apply_me(profile, settings); });
        }
        runner.status(journal_outcome(t("hist_bnet"), exit_code(result)));
        return result;
    }});
}

void AccountController::logout() {
    if (ctx_.runner.busy()) return;
    emit logout_starting();
    Settings settings = form_.form_settings();
    cmd_logout(settings);
    FormVars& vars = ctx_.vars;
    vars.settings.set(&Settings::api_token, "");
    if (ctx_.chrome.settings_page) ctx_.chrome.settings_page->clear_password();
    vars.password.set("");
    form_.set_guilds(Config::array());
    if (QComboBox* combo = ctx_.chrome.settings_page ? ctx_.chrome.settings_page->guild_combo() : nullptr) {
        const QSignalBlocker quiet(combo);
        combo->clear();
    }
    vars.guild_label.set("");
    if (!form_.save(settings)) return;
    restore_session_ui(settings);
    ctx_.runner.log(t("logout_done"));
    ctx_.runner.status(t("logged_out"));
    ctx_.chrome.show_page("settings");
}

// ---- settings ------------------------------------------------------------------------------

void AccountController::on_guild_selected() {
    if (!form_.save(form_.form_settings())) return;
    ctx_.runner.log(t("guild_selected", {{"label", ctx_.vars.guild_label.get()}}));
    refresh_role_actions();
}

void AccountController::find_game_folders(bool user_set) {
    std::error_code ec;
    const std::string current = trim(ctx_.vars.settings.get().wow_path);
    if (!current.empty() && fs::is_directory(path_from_text(current), ec)) return;
    std::shared_ptr<GameSearchSystem> sys = game_search_;
    if (!sys) sys = real_game_search_system();
    found_game_folders_.clear();
    for (const fs::path& p : find_retail_folders(*sys)) found_game_folders_.push_back(path_text(p));
    if (found_game_folders_.empty()) return;
    for (const std::string& f : found_game_folders_) ctx_.runner.log(t("wow_found", {{"path", f}}));
    // A value the user typed stays; the list offers the alternatives.
    if (!user_set) ctx_.vars.settings.set(&Settings::wow_path, found_game_folders_.front());
    if (ctx_.chrome.settings_page) ctx_.chrome.settings_page->set_found_game_folders(found_game_folders_);
}

void AccountController::set_autostart(bool on) {
    // The login entry names the stable launcher, never a version folder an update removes.
    const std::filesystem::path program = install_layout::stable_program(executable_path());
    const bool ok = on ? autostart_->enable(program) : autostart_->disable();
    if (!ok) ctx_.runner.log(t("autostart_failed", {{"path", path_text(program)}}));
    // The box shows what the system now holds, not what was asked.
    if (ctx_.chrome.settings_page) ctx_.chrome.settings_page->set_autostart(autostart_->enabled());
}

void AccountController::set_notifications(bool on) {
    // Written at once, alone: the rest of the form waits for Save.
    Settings saved;
    std::error_code ec;
    if (std::filesystem::exists(ctx_.cfg_path, ec)) {
        try {
            saved = load_settings(ctx_.cfg_path, false);
        } catch (...) {
            saved = form_.form_settings();
        }
    }
    saved.notifications = on;
    form_.save(saved);
}

void AccountController::browse_wow() {
    auto chosen = ctx_.desktop.choose_folder(&ctx_.window, t("browse_wow"),
                                             path_from_text(ctx_.vars.settings.get().wow_path));
    if (chosen) ctx_.vars.settings.set(&Settings::wow_path, path_text(*chosen));
}

void AccountController::open_backups() {
    std::error_code ec;
    std::filesystem::create_directories(sv_backups_dir(), ec);
    ctx_.desktop.open_folder(sv_backups_dir());
}

void AccountController::restore_backup() {
    if (ctx_.runner.busy()) return;
    RestoreDialog dialog(ctx_.kit, form_.form_settings(), {.desktop = &ctx_.desktop}, &ctx_.window);
    connect(&dialog, &RestoreDialog::restored, this,
            [this](const QString& line) { ctx_.runner.log(line.toStdString()); });
    dialog.exec();
}

void AccountController::diagnose() {
    DiagnoseDialog dialog(ctx_.kit, ctx_.runner, ctx_.cfg_path, &ctx_.window);
    dialog.start();
    dialog.exec();
}

void AccountController::save() {
    if (!form_.save(form_.live_settings())) return;
    const std::string path = path_text(ctx_.cfg_path);
    ctx_.runner.log(t("config_saved", {{"path", path}}));
    ctx_.runner.status(t("config_saved_status", {{"path", path}}));
    ctx_.info_box(t("config_saved_box", {{"path", path}}));
}

}  // namespace kx::gui
