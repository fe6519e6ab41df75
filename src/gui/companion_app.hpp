#pragma once
// The companion's main window. The window class holds the behaviour (what
// every button does, the watch timer, the session, the gate); each page is a
// widget class of its own (sync_page, addon_page, settings_page,
// update_gate, sidebar, log_pane) built from the shared `Kit`.
//
// Threads: the window thread owns every widget, form variable, timer and
// state field. Workers (`_run_job`) never touch them; they report through
// `_append_log`, `_set_status`, `_set_busy` and `post`, which queue callables
// on the window thread in the order they were posted.
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/addons/catalog.hpp"
#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "core/config/autostart.hpp"
#include "core/flows/sv_watch.hpp"
#include "core/game/game_locate.hpp"
#include "core/net/request.hpp"
#include "core/update/client_update.hpp"
#include "gui/desktop.hpp"
#include "gui/form_vars.hpp"
#include "gui/kit.hpp"
#include "gui/sync_page.hpp"

namespace kx::gui {

class Sidebar;
class LogPane;
class AddonPage;
class SettingsPage;
class UpdateGate;
class HistoryView;

inline constexpr const char* APP_TITLE = "Korvane sync";
extern const char* const APP_VERSION;

// The drawn application icon: an orange disc with the dark initial.
QImage _app_icon_image(int size = 64);

// Watch run bookkeeping: present while watch is on.
struct WatchJob {
    int run = 0;             // identity of the active run
    int interval_ms = 0;     // fixed at the start of the run
    QPointer<QTimer> timer;  // null while the pending marker stands
};

// One core call run on a worker thread (see `_run_job`).
struct Job {
    // Runs on the worker; returns the core's result (0, 1, 2, 401).
    std::function<int()> work;
    // Runs on the window thread once the worker has ended, with the result,
    // or -1 when the work threw (the error has been reported by then).
    std::function<void(int)> done;
    // Hold the busy state for the whole run.
    bool busy = true;
    // Besides the log line, show an error in a message box.
    bool error_box = true;
    // Replaces the log line and the box: gets the error's text, on the worker.
    std::function<void(const std::string&)> on_error;
};

class CompanionApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The configuration file; empty means the window's usual choice.
        std::filesystem::path cfg_path;
        // Start-up timers (tray, profile refresh, update check); off in tests.
        bool start_timers = true;
        // Dialogs and the browser; null means the real desktop.
        std::shared_ptr<Desktop> desktop;
        // Where the game folder is looked for; null means this computer.
        std::shared_ptr<GameSearchSystem> game_search;
        // The login entry; null means this system's.
        std::shared_ptr<Autostart> autostart;
    };
    CompanionApp();
    explicit CompanionApp(Options opts);
    ~CompanionApp() override;

    // ---- callable from any thread -----------------------------------------
    // Queue `fn` on the window thread (after `delay_ms`); dropped if the
    // window is gone by then.
    void post(std::function<void()> fn, int delay_ms = 0);
    void _append_log(const std::string& message);
    void _set_status(const std::string& message);
    void _set_busy(bool busy);
    // The step callback every core sync operation reports through.
    void _on_sync_step(const std::string& lane, const std::string& key, const std::string& state,
                       const std::string& detail = "");
    // The sidebar's last-sync line, with the time read on the calling thread.
    void _mark_last_pull();

    // ---- window thread ------------------------------------------------------
    // Shows the window maximised and focused (a second start, the tray).
    void bring_to_front() { _show_from_tray(); }
    // Builds the whole content again in the current language.
    void _rebuild_chrome();

    // What the window shows, for checks: the form's values, the page on top,
    // the busy flag, the step lanes and the configuration file.
    FormVars& form() { return vars; }
    const std::string& current_page() const { return _current_page; }
    bool busy() const { return _busy; }
    const StepState& step_state() const { return _step_state; }
    const std::filesystem::path& config_path() const { return _cfg_path; }
    Kit& kit() { return *kit_; }
    // The page on top of the stack (the update gate included).
    QWidget* _top_of_stack() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _construct(Options opts);

    // ---- threads ------------------------------------------------------------
    void _spawn(std::function<void()> work);
    // Busy on (when asked), the work on a worker, any error to the log and a
    // message box, busy off, then `done` on the window thread.
    void _run_job(Job job);
    bool _message_box(BoxKind kind, const std::string& text);
    void _error_box(const std::string& text) { _message_box(BoxKind::Error, text); }
    void _info_box(const std::string& text) { _message_box(BoxKind::Info, text); }

    // ---- shell ----------------------------------------------------------------
    void _show_page(const std::string& key);
    void _build();
    QWidget* _build_header(QWidget* parent);
    void _collect_action_buttons();

    // ---- update gate ------------------------------------------------------------
    void _boot_updates();
    void _enter_update_gate(const UpdateInfo& info, bool auto_start = false);
    bool _client_outdated();
    void _apply_client_update_clicked();
    void _restart_after_client_update(const std::string& remote);

    // ---- sync page ------------------------------------------------------------
    void _apply_step(const std::string& lane, const std::string& key, const std::string& state,
                     const std::string& detail = "");
    void _reset_steps();
    void _ensure_pulse();
    void _tick_pulse();
    void _draw_steps();
    void _force_push();
    void _run(const std::string& action);

    // ---- addon page -------------------------------------------------------------
    void _paint_addon_rows();
    // Archive download progress for the status bar, callable from a worker.
    ProgressFn _download_progress();
    void _refresh_addon_status(bool auto_update = false);
    void _update_outdated();
    void _install(const std::string& target, bool reinstall = false);
    void _reinstall(const std::string& target);
    void _remove_addon(const std::string& target);

    // ---- settings page, account and session ---------------------------------------
    Config _form_cfg();
    // The snapshot with the live session token of the form.
    Config _live_cfg();
    // Saves `cfg` as the window's config.json; a failure is shown (log line
    // and error box) and gives false, the old file staying whole.
    bool _save_cfg(const Config& cfg);
    // The live snapshot, validated and saved before an action or watch
    // starts; nothing when either failed (the user has seen why).
    std::optional<Config> _checked_cfg();
    void _peek_language();
    void _on_language_selected();
    std::string _guild_label(const Config& g);
    bool _is_officer();
    void _refresh_role_actions();
    void _set_connected_ui(bool connected, const std::string& detail);
    void _set_watch_ui(bool running);
    void _restore_session_ui(const Config& cfg);
    void _apply_me(const json& profile, Config cfg);
    void _load_into_form();
    void _refresh_me_async();
    void _login();
    void _bnet_sync();
    void _logout();
    void _on_guild_selected();
    void _browse_wow();
    void _find_game_folders(bool user_set);
    void _set_autostart(bool on);
    void _set_notifications(bool on);
    void _save();

    // ---- watch ------------------------------------------------------------------
    void _toggle_watch();
    void _start_watch();
    void _restart_watch();
    void _stop_watch(bool quiet = false);
    void _watch_session_expired();
    void _watch_tick(int run);
    // Polls SavedVariables while watch is on; a save of the game runs a tick at once.
    void _poll_saved_variables();
    void _schedule_watch_tick(int run);

    // ---- tray and lifecycle -------------------------------------------------------
    void _apply_window_icon();
    QMenu* _tray_menu();
    void _setup_tray();
    void _refresh_tray_menu();
    void _show_from_tray();
    void _hide_to_tray();
    void _on_close();
    void _stop_tray();
    void _quit_app();
    // A tray notification of `kind` while the window is out of sight, at
    // most one a minute per kind; clicking it shows `page` (if any).
    void _notify(const std::string& kind, const std::string& text, const std::string& page = "");

    // ---- state ----------------------------------------------------------------------
    Options opts_;
    std::unique_ptr<Kit> kit_;
    FormVars vars;
    std::atomic<bool> _busy{false};
    std::optional<WatchJob> _watch_job;
    std::unique_ptr<SavedVariablesWatch> sv_watch_;
    Config sv_cfg_;
    QPointer<QTimer> sv_poll_;
    bool tick_in_flight_ = false;
    QPointer<QTimer> _pulse_job;
    int _pulse_phase = 0;
    int _watch_runs = 0;
    QPointer<QSystemTrayIcon> _tray;
    QIcon _tk_icon;
    bool _client_blocked = false;
    std::optional<UpdateInfo> _update_info;
    std::atomic<bool> _update_started{false};
    // lane -> (step key, status) in display order
    StepState _step_state;
    bool _want_watch_on_launch = false;
    std::string _current_page = "sync";
    std::filesystem::path _cfg_path;
    std::filesystem::path _cfg_dir;
    Config _guilds = Config::array();
    std::vector<QPointer<QPushButton>> _action_btns;
    std::map<std::string, AddonStatus> _addon_status;
    // Game folders found at start, offered on the Settings page.
    std::vector<std::string> _found_game_folders;
    // Tray notifications: on/off (config.json "notifications"), when each
    // kind was last shown, the page the last one opens.
    bool _notify_on = true;
    std::map<std::string, std::chrono::steady_clock::time_point> _notified_at;
    std::string _notify_page;
    int _watch_error_streak = 0;
    // Addons the start-up check found outdated; told once they are updated.
    std::string _start_update_names;

    // The content `_build` makes; all of it is made again on a rebuild.
    QPointer<QWidget> _root;
    QPointer<QWidget> _stack;
    QPointer<Sidebar> sidebar_;
    QPointer<LogPane> log_;
    QPointer<QLabel> status;
    std::map<std::string, QPointer<QFrame>> _pages;
    QPointer<SyncPage> sync_page_;
    QPointer<HistoryView> history_view_;
    QPointer<AddonPage> addon_page_;
    QPointer<SettingsPage> settings_page_;
    QPointer<UpdateGate> _update_gate;

    // Running workers, waited for by the destructor.
    std::mutex workers_mutex_;
    std::condition_variable workers_done_;
    int workers_ = 0;
    // Guards callables posted from workers against a window that is gone.
    QPointer<CompanionApp> self_;
};

}  // namespace kx::gui
