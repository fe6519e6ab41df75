#pragma once
// The Sync page's actions, the step lanes' state and animation, and watch:
// a timer on the window thread that runs one sync cycle per interval on the
// job runner, and ticks at once when the game saves SavedVariables.
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/flows/sv_watch.hpp"
#include "core/flows/sync.hpp"
#include "gui/form_config.hpp"
#include "gui/sync_page.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class SyncController : public QObject {
    Q_OBJECT
public:
    SyncController(WindowContext& ctx, FormConfig& form);

    // ---- step lanes (window thread) -------------------------------------------
    // Lives as long as the window; the Sync page draws it.
    const StepLanes& step_state() const { return step_state_; }
    void apply_step(Lane lane, const std::string& key, StepState state, const std::string& detail = "");
    void reset_steps();
    void draw_steps();
    // Stops the animation (a rebuild of the window).
    void stop_pulse();
    // The sidebar's last-sync line, with the time read on the calling thread
    // (any thread).
    void mark_last_pull();

    // ---- Sync page actions -------------------------------------------------------
    void force_push();
    // "now", "pull", "push" or "force_push".
    void run(const std::string& action);

    // ---- watch ------------------------------------------------------------------
    bool watch_on() const { return watch_job_.has_value(); }
    void toggle_watch();
    void start_watch();
    void restart_watch();
    void stop_watch(bool quiet = false);
    void set_watch_ui(bool running);
    // For the state report: watch cycles started so far, the time left
    // before the next tick (-1 with none scheduled), the step animation.
    long cycles_started() const { return cycles_started_; }
    long long next_tick_ms() const;
    bool pulsing() const { return pulse_job_ != nullptr; }
    // The journal's newest records on the Sync page: made with the page,
    // read again after each job.
    void add_history_view();
    void refresh_history();

private:
    // Watch run bookkeeping: present while watch is on.
    struct WatchJob {
        int run = 0;                   // identity of the active run
        long long interval_ms = 0;     // fixed at the start of the run
        QPointer<QTimer> timer;        // null until the first tick has scheduled the next
        long long after_timer_ms = 0;  // still to wait once the timer fires
    };

    void ensure_pulse();
    void tick_pulse();
    void watch_tick(int run);
    void schedule_watch_tick(int run);
    // A timer counts at most about 24 days in milliseconds: a longer wait
    // is several timers in a row, of a day at most each.
    void arm_watch_timer(int run, long long wait_ms);
    // Polls SavedVariables while watch is on; a save of the game runs a tick at once.
    void poll_saved_variables();
    // Points the file notifications at SavedVariables as found now, and
    // polls only while a change is settling (or while there is no file).
    void follow_saved_variables();
    void saved_variables_touched();

    WindowContext& ctx_;
    FormConfig& form_;

    StepLanes step_state_;
    QPointer<QTimer> pulse_job_;
    int pulse_phase_ = 0;

    std::optional<WatchJob> watch_job_;
    int watch_runs_ = 0;
    int watch_error_streak_ = 0;
    std::unique_ptr<SavedVariablesWatch> sv_watch_;
    Settings sv_settings_;
    QPointer<QTimer> sv_poll_;
    QPointer<QFileSystemWatcher> sv_notes_;
    bool sv_notified_ = false;  // the notifications follow the file
    // From a tick's start until its follow-up has rebased the SavedVariables
    // watch, which is after the runner's busy state ends: the tick's own
    // rewrite is no save of the game.
    bool tick_in_flight_ = false;
    // When this window's ticks last ran the timed refreshes (Sync now too).
    SyncTimes sync_times_;
    long cycles_started_ = 0;
};

}  // namespace kx::gui
