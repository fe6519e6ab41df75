#pragma once
// The account and the Settings page: loading the saved configuration into
// the form, the session view in the sidebar, the profile refresh, login,
// Battle.net, logout, the guild and language choices, and the settings
// saved at once (start at login, notifications).
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/autostart.hpp"
#include "core/game/game_locate.hpp"
#include "gui/form_config.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class AccountController : public QObject {
    Q_OBJECT
public:
    AccountController(WindowContext& ctx, FormConfig& form, std::shared_ptr<GameSearchSystem> game_search,
                      std::shared_ptr<Autostart> autostart);

    // The saved language, set before anything is built.
    void peek_language();
    // The saved configuration into the form, the session view, and the
    // profile refresh when a session was saved.
    void load_into_form();
    // The page widgets of a fresh build get what only this controller holds.
    void fill_settings_page();

    void refresh_role_actions();
    void set_connected_ui(bool connected, const std::string& detail);
    void restore_session_ui(const Settings& s);
    // The site refused the session (the context's `session_expired`): it is
    // cleared and saved, the Settings page shown, the user told once.
    void end_expired_session();

    // ---- Settings page commands ------------------------------------------------
    void login();
    void bnet_sync();
    void logout();
    void on_guild_selected();
    void on_language_selected();
    void browse_wow();
    void open_backups();
    // The dialog that puts a SavedVariables backup back.
    void restore_backup();
    // The Diagnose page: every check of `korvane doctor`, run at once.
    void diagnose();
    void set_autostart(bool on);
    void set_notifications(bool on);
    void save();

signals:
    // The language changed: the window builds itself again.
    void language_changed();
    // Officer or member: the lanes are drawn again.
    void role_changed();
    // Logout begins: watch stops first.
    void logout_starting();
    // An expired session is about to be cleared: watch stops, quietly.
    void session_ending();
    // A good login was applied.
    void logged_in();

private:
    void apply_me(const json& profile, Settings s);
    void refresh_me_async();
    void find_game_folders(bool user_set);

    WindowContext& ctx_;
    FormConfig& form_;
    std::shared_ptr<GameSearchSystem> game_search_;
    std::shared_ptr<Autostart> autostart_;
    // Game folders found at start, offered on the Settings page.
    std::vector<std::string> found_game_folders_;
};

}  // namespace kx::gui
