#pragma once
// The companion's main window. One class holds the shell, the shared widget
// building blocks and every page; each page lives in its own source file
// (page_sync.cpp, page_addon.cpp, page_settings.cpp, gate.cpp, watch.cpp,
// tray.cpp), the shell in shell.cpp and the building blocks in widgets.cpp.
//
// Threads: the window thread owns every widget, form variable, timer and
// state field. Workers (`_spawn`) never touch them; they report through
// `_append_log`, `_set_status`, `_set_busy` and `post`, which queue callables
// on the window thread in the order they were posted.
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "gui/form_vars.hpp"
#include "gui/theme.hpp"

class QBoxLayout;
class QGridLayout;
class QScrollArea;

namespace kx::gui {

inline constexpr const char* APP_TITLE = "Korvane sync";
extern const char* const APP_VERSION;

inline constexpr std::array<const char*, 8> ADDON_KEYS = {
    "hub", "guild", "class", "news", "wayline", "whispers", "loot", "wardrobe"};
// Display name before the site's manifest has been read; "" for an unknown key.
std::string addon_fallback_name(const std::string& key);

// The style record every `_btn` button carries.
struct ButtonStyle {
    bool styled = false;  // icon and danger are fixed by the first styling
    bool icon = false;
    bool danger = false;
    bool primary = false;
    bool warn = false;
    bool ok = false;
    bool compact = false;
    QString base;
    QString hover;
    QString text;
    QString ring;
    std::string icon_name;
    QPixmap picture;
    bool hovered = false;
};

class KxButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    ButtonStyle style;
};

// Options of `_btn`. `icon` names the picture; `icon_flag` makes an icon
// button without one (a later `_set_btn_icon` gives it its picture).
struct BtnOpts {
    bool primary = false;
    bool compact = false;
    std::string icon;
    bool icon_flag = false;
    bool danger = false;
    std::string tip;
};

// Options of `_style_btn`.
struct StyleOpts {
    bool primary = false;
    bool compact = false;
    bool icon = false;
    bool danger = false;
    bool warn = false;
    bool ok = false;
};

// The form's observable values (see the construction order in shell.cpp).
struct FormVars {
    StrVar base_url, email, password, api_token, guild_label;
    StrVar ui_language{"auto"};
    StrVar user_info, token, wow_path, account;
    StrVar pull_interval_seconds{"120"};
    StrVar expected_guild, expected_realm;
    BoolVar start_watch_on_launch{true};
    BoolVar show_password{false};
    StrVar status_dot{"\u25CF"};
    StrVar status_title, status_detail, watch_status, watch_last, step_caption;
    StrVar client_gate_body;
};

// Widgets of one addon row.
struct AddonRow {
    QPointer<QLabel> dot, name, meta;
    QPointer<KxButton> btn, reinstall, remove;
};

// Message boxes, all titled APP_TITLE.
enum class BoxKind { Error, Info, AskYesNo, AskYesNoWarning };

// Watch run bookkeeping: present while watch is on.
struct WatchJob {
    int run = 0;                 // identity of the active run
    QPointer<QTimer> timer;      // null while the pending marker stands
};

class CompanionApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The configuration file; empty means the window's usual choice.
        std::filesystem::path cfg_path;
        // Start-up timers (tray, profile refresh, update check); off in tests.
        bool start_timers = true;
    };
    CompanionApp();
    explicit CompanionApp(Options opts);
    ~CompanionApp() override;

    // ---- threads -------------------------------------------------------
    // Queue `fn` on the window thread (after `delay_ms`); callable from any
    // thread; dropped if the window is gone by then.
    void post(std::function<void()> fn, int delay_ms = 0);
    // Start one detached worker thread.
    void _spawn(std::function<void()> work);
    const Options& options() const { return opts_; }

    // ---- message boxes (window thread) -----------------------------------
    // Shows the box; for the questions, true means Yes. When `box_hook` is
    // set it answers instead (tests run without anyone to click).
    bool _message_box(BoxKind kind, const std::string& text);
    void _error_box(const std::string& text) { _message_box(BoxKind::Error, text); }
    void _info_box(const std::string& text) { _message_box(BoxKind::Info, text); }
    std::function<bool(BoxKind, const std::string&)> box_hook;

    // ---- shell ---------------------------------------------------------
    void _show_page(const std::string& key);
    void _build();
    void _rebuild_chrome();
    void _append_log(const std::string& message);
    void _set_status(const std::string& message);
    void _set_busy(bool busy);

    // ---- theme and building blocks --------------------------------------
    int px(double n) const;
    double _read_dpi();
    void _apply_ui_scale();
    void _init_style();
    static std::filesystem::path _icon_dir();
    static std::array<int, 3> _hex_rgb(const std::string& text);
    int _icon_pixel_size() const;
    std::optional<QPixmap> _photo_icon(const std::string& name, std::array<int, 3> color,
                                       const std::string& bg);
    void _set_btn_icon(KxButton* button, const std::string& name);
    void _style_btn(KxButton* button, StyleOpts opts = {});
    KxButton* _btn(QWidget* parent, const QString& text, std::function<void()> command,
                   BtnOpts opts = {});
    void _bind_btn_hover(KxButton* button);
    void _set_tip(QWidget* widget, const std::string& key);
    void _tip_schedule(QWidget* widget);
    void _tip_cancel();
    void _tip_hide();
    void _tip_show(QWidget* widget);
    void _bind_mousewheel(QWidget* widget, QScrollArea* canvas);
    // The inner frame of a bordered card; the outer frame goes into `place_in`
    // (with `stretch`) when given.
    QFrame* _card(QWidget* parent, QBoxLayout* place_in = nullptr, int stretch = 0);
    QPushButton* _nav_button(QWidget* parent, const std::string& key, const std::string& label);

    // Small helpers of the layouts.
    QLabel* _label(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                   const char* bg = nullptr);
    QLabel* _wrapped(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                     int wrap);
    QFrame* _frame(QWidget* parent, const char* bg);
    // A C_BORDER frame holding, one pixel in from every side, a frame in
    // `inner_bg`; returns the inner frame (its parent is the outer one).
    QFrame* _bordered(QWidget* parent, const char* inner_bg);
    static void _paint_bg(QWidget* w, const char* bg);
    static void _paint_fg(QWidget* w, const char* fg);

    // ---- update gate ----------------------------------------------------
    void _build_update_gate(QWidget* stack);
    void _boot_updates();
    void _enter_update_gate(const Config& info, bool auto_start = false);
    bool _client_outdated();
    void _apply_client_update_clicked();
    void _restart_after_client_update(const std::string& remote);

    // ---- sync page --------------------------------------------------------
    void _build_tab_sync(QFrame* parent);
    void _on_sync_step(const std::string& lane, const std::string& key, const std::string& status,
                       const std::string& detail = "");
    void _apply_step(const std::string& lane, const std::string& key, const std::string& status,
                     const std::string& detail = "");
    void _reset_steps();
    void _ensure_pulse();
    void _tick_pulse();
    void _draw_steps();
    void _mark_last_pull();
    void _force_push();
    void _run(const std::string& action);

    // ---- addon page -------------------------------------------------------
    void _build_tab_addon(QFrame* parent);
    std::string _format_addon_meta(const Config& row);
    void _paint_addon_rows();
    void _refresh_addon_status(bool auto_update = false);
    void _update_outdated();
    void _install(const std::string& target, bool reinstall = false);
    void _reinstall(const std::string& target);
    void _remove_addon(const std::string& target);

    // ---- settings page, account and session --------------------------------
    void _build_tab_settings(QFrame* parent);
    QLineEdit* _row(QWidget* parent, QGridLayout* grid, int row, const std::string& label,
                    StrVar& var);
    Config _form_cfg();
    void _peek_language();
    void _on_language_selected();
    std::string _guild_label(const Config& g);
    bool _is_officer();
    void _refresh_role_actions();
    void _set_connected_ui(bool connected, const std::string& detail);
    void _set_watch_ui(bool running);
    void _restore_session_ui(const Config& cfg);
    void _apply_me(const json& data, Config cfg);
    void _load_into_form();
    void _refresh_me_async();
    void _login();
    void _bnet_sync();
    void _logout();
    void _on_guild_selected();
    void _browse_wow();
    void _save();

    // ---- watch ------------------------------------------------------------
    void _toggle_watch();
    void _start_watch();
    void _restart_watch();
    void _stop_watch(bool quiet = false);
    void _watch_session_expired();

    // ---- tray and lifecycle -------------------------------------------------
    void _apply_window_icon();
    void _setup_tray();
    void _refresh_tray_menu();
    void _show_from_tray();
    void _hide_to_tray();
    void _on_close();
    void _stop_tray();
    void _quit_app();

    // ---- state ------------------------------------------------------------
    double _ui_scale = 1.0;
    std::atomic<bool> _busy{false};
    std::optional<WatchJob> _watch_job;
    int _watch_runs = 0;
    QPointer<QTimer> _pulse_job;
    int _pulse_phase = 0;
    QPointer<QSystemTrayIcon> _tray;
    QIcon _tk_icon;
    bool _client_blocked = false;
    std::optional<Config> _update_info;
    QPointer<QFrame> _update_gate;
    QPointer<KxButton> _btn_client_update;
    std::atomic<bool> _update_started{false};
    // lane -> (step key, status) in display order
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> _step_state;
    QPointer<QWidget> _step_canvas;
    bool _want_watch_on_launch = false;
    std::string _current_page = "sync";
    std::map<std::string, QPointer<QFrame>> _pages;
    std::map<std::string, QPointer<QPushButton>> _nav_btns;
    std::vector<QPointer<QPushButton>> _flow_btns;
    std::filesystem::path _cfg_path;
    std::filesystem::path _cfg_dir;
    Config _guilds = Config::array();
    std::vector<QPointer<QPushButton>> _action_btns;
    Config _addon_status = Config::object();
    std::map<std::string, AddonRow> _addon_rows;
    QPointer<QLabel> lbl_sync_hint, lbl_sync_daily, lbl_side_hint, lbl_addon_tip;
    QPointer<QPushButton> btn_flow_5;
    QPointer<QLabel> _tip_win;
    QPointer<QTimer> _tip_job;
    QPointer<QWidget> _tip_target;
    std::map<std::tuple<std::string, std::array<int, 3>, std::string, int>, QPixmap> _icon_cache;

    FormVars vars;

    // Kept widgets of the shell.
    QPointer<QWidget> _root;          // everything `_build` makes
    QPointer<QWidget> _stack;         // the page stack
    QPointer<KxButton> btn_watch;
    QPointer<QPlainTextEdit> log;
    QPointer<QLabel> status;
    QPointer<QLabel> lbl_status_dot, lbl_status_title, lbl_watch_status;

    // Kept widgets of the pages (filled by their builders).
    QPointer<KxButton> btn_now, btn_pull, btn_push, btn_force_push;
    QPointer<KxButton> btn_update_addons, btn_inst_all, btn_refresh_addons;
    QPointer<QLineEdit> password_entry;
    QPointer<KxButton> btn_login, btn_bnet, btn_logout, btn_save, btn_quit, btn_reinstall_all;
    QPointer<QComboBox> guild_combo, lang_combo;

    // The page on top of the stack (the update gate included), for checks.
    QWidget* _top_of_stack() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _construct(Options opts);
    void _forget_widgets();
    void _apply_btn_sheet(KxButton* button);
    void _paint_nav(QPushButton* button, bool selected);
    QWidget* _build_header(QWidget* parent);
    QWidget* _build_sidebar(QWidget* parent);
    QWidget* _build_log_pane(QWidget* parent);

    Options opts_;
    // Guards callables posted from workers against a window that is gone.
    QPointer<CompanionApp> self_;
    std::map<QObject*, QScrollArea*> wheel_targets_;
};

// Process-wide DPI awareness (Windows only; nothing elsewhere).
void _enable_windows_dpi();

}  // namespace kx::gui
