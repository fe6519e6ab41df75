#pragma once
// The companion's main window: the shell. It builds the content (header,
// sidebar, page stack, log, status bar), switches pages, rebuilds itself
// after a language change and applies the busy state; what the buttons do
// belongs to the controllers (account_controller, addon_controller,
// sync_controller, gate_controller, tray_controller), and long work to the
// job runner. Each page is a widget class of its own built from the `Kit`.
//
// Threads: the window thread owns every widget, form variable, timer and
// state field. Workers never touch them; they report through the runner,
// whose signals and posted callables reach the window thread in order.
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/config/autostart.hpp"
#include "core/game/game_locate.hpp"
#include "gui/app_info.hpp"
#include "gui/desktop.hpp"
#include "gui/form_config.hpp"
#include "gui/form_vars.hpp"
#include "gui/job_runner.hpp"
#include "gui/kit.hpp"
#include "gui/sync_page.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class TrayController;
class GateController;
class AccountController;
class AddonController;
class SyncController;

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
        // Started in the tray: the content (pages, sidebar, log) is built
        // when the window is first shown, which many tray starts never do;
        // without a session the start-up checks wait for it as well.
        bool build_on_show = false;
    };
    CompanionApp();
    explicit CompanionApp(Options opts);
    ~CompanionApp() override;

    // ---- callable from any thread -----------------------------------------
    // Queue `fn` on the window thread (after `delay_ms`); dropped if the
    // window is gone by then.
    void post(std::function<void()> fn, int delay_ms = 0) { runner_.post(std::move(fn), delay_ms); }
    void append_log(const std::string& message) { runner_.log(message); }
    void set_status(const std::string& message) { runner_.status(message); }
    void set_busy(bool busy) { runner_.set_busy(busy); }
    // The step callback every core sync operation reports through.
    void on_sync_step(Lane lane, const std::string& key, StepState state, const std::string& detail = "") {
        runner_.step(lane, key, state, detail);
    }

    // ---- window thread ------------------------------------------------------
    // Shows the window maximised and focused (a second start, the tray).
    void bring_to_front();
    // Builds the whole content again in the current language.
    void rebuild_chrome();
    // Whether the content exists yet (see Options::build_on_show).
    bool built() const { return chrome_.root != nullptr; }
    void setVisible(bool visible) override;

    // What the window shows, for checks: the form's values, the page on top,
    // the busy flag, the step lanes and the configuration file.
    FormVars& form() { return vars_; }
    const std::string& current_page() const { return chrome_.current_page; }
    bool busy() const { return runner_.busy(); }
    const StepLanes& step_state() const;
    const std::filesystem::path& config_path() const { return ctx_->cfg_path; }
    Kit& kit() { return *kit_; }
    // The page on top of the stack (the update gate included).
    QWidget* top_of_stack() const { return chrome_.top_of_stack(); }
    // One line of the window's state for the state report (state_report.hpp).
    std::string state_report() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void construct(Options opts);
    void connect_controllers();
    void build();
    // Builds the content first time round and brings it up to date with
    // what happened before (log lines, status, page, watch, gate).
    void build_content();
    QWidget* build_header(QWidget* parent);
    void collect_action_buttons();
    void apply_busy(bool busy);
    void hide_to_tray();
    void quit_app();
    // After the launcher went back from a version that did not start.
    void tell_went_back();

    Options opts_;
    std::unique_ptr<Kit> kit_;
    FormVars vars_;
    JobRunner runner_;
    Chrome chrome_;
    // What the log and the status bar were given while no content existed.
    QStringList early_log_;
    QString early_status_;
    // The start-up checks wait for the first show (a tray start without a session).
    bool checks_on_show_ = false;
    std::unique_ptr<WindowContext> ctx_;
    std::unique_ptr<FormConfig> form_cfg_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<GateController> gate_;
    std::unique_ptr<AccountController> account_;
    std::unique_ptr<AddonController> addons_;
    std::unique_ptr<SyncController> sync_;
};

}  // namespace kx::gui
