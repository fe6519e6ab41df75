// Watch: a timer on the window thread runs one sync cycle per interval.
#include "core/config/config.hpp"
#include "core/flows/sync.hpp"
#include "core/game/staging.hpp"

#include <chrono>
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

void CompanionApp::_toggle_watch() {
    // Both starting and stopping are refused while the client is outdated.
    if (_client_outdated()) return;
    if (_watch_job) {
        _stop_watch();
    } else {
        _start_watch();
    }
}

void CompanionApp::_start_watch() {
    // Returns when the client is outdated, a watch already runs, or the configuration fails its
    // check.
    if (_client_outdated() || _watch_job) return;
    auto checked = _checked_cfg();
    if (!checked) return;
    const Config cfg = *checked;
    // A missing or non-whole value gives 120 s; 10 becomes the floor of 30 s; 300 gives 300000 ms.
    const long long seconds =
        std::max<long long>(30, whole_number(field(cfg, "pull_interval_seconds")).value_or(120));
    const int interval_ms = static_cast<int>(seconds * 1000);
    _set_watch_ui(true);
    _append_log(t("watch_started", {{"sec", std::to_string(seconds)}}));
    _set_status(t("watch_active"));

    // A new run number makes every tick and follow-up of earlier runs do nothing; the timer stays
    // null until the first schedule.
    _watch_job = WatchJob{++_watch_runs, interval_ms, nullptr};
    sv_cfg_ = cfg;
    // The lookup reads sv_cfg_ at each call, so each tick's configuration also steers where
    // SavedVariables is found.
    sv_watch_ = std::make_unique<SavedVariablesWatch>([this] { return find_savedvariables(sv_cfg_); });
    sv_watch_->rebase();
    // Created once and reused by later starts; stopping only stops it.
    if (!sv_poll_) {
        sv_poll_ = new QTimer(this);
        connect(sv_poll_, &QTimer::timeout, this, [this] { _poll_saved_variables(); });
    }
    sv_poll_->start(static_cast<int>(SavedVariablesWatch::POLL_SEC * 1000));
    // The first sync runs at once, not after one interval.
    _watch_tick(_watch_job->run);
}

// Ticks and their follow-ups carry their run's number: once the run is no
// longer the active one they do nothing, so a stop and a start leave one chain.
void CompanionApp::_schedule_watch_tick(int run) {
    if (!_watch_job || _watch_job->run != run) return;
    // The old timer may be the one whose timeout is running, so it is deleted later.
    if (_watch_job->timer) _watch_job->timer->deleteLater();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, run] { _watch_tick(run); });
    _watch_job->timer = timer;
    timer->start(_watch_job->interval_ms);
}

void CompanionApp::_watch_tick(int run) {
    if (!_watch_job || _watch_job->run != run) return;
    if (_busy) {
        // A busy window postpones the tick by a full interval instead of dropping it.
        _schedule_watch_tick(run);
        return;
    }
    // Read at each tick, so settings changed since the start apply to the next cycle.
    Config live = _live_cfg();
    sv_cfg_ = live;
    // Keeps polls from starting a tick while this one runs.
    tick_in_flight_ = true;
    _set_busy(true);
    const auto dir = _cfg_dir;
    // Shared, so the worker's finding reaches `done`, which decides whether to schedule again.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    _run_job({.work =
                  [this, live, dir, expired]() mutable {
                      post([this] { _reset_steps(); });
                      const Result code = watch_once(
                          live, dir, [this](const std::string& l) { _append_log(l); },
                          [this](Lane lane, const std::string& key, kx::StepState state,
                                 const std::string& detail) {
                              _on_sync_step(lane_name(lane), key, step_state_name(state), detail);
                          });
                      if (code == Result::session_expired) {
                          *expired = true;
                          post([this] { _watch_session_expired(); });
                      } else {
                          _mark_last_pull();
                      }
                      return exit_code(code);
                  },
              .done =
                  [this, run, expired](int code) {
                      // The tick's own rewrite of SavedVariables is no save of the game.
                      tick_in_flight_ = false;
                      if (sv_watch_) sv_watch_->rebase();
                      // After an expired session no next tick is scheduled; the chain ends here.
                      if (*expired) return;
                      _schedule_watch_tick(run);
                      // One failed tick can be the network; three are worth a notification.
                      const bool failed = code < 0 || code == exit_code(Result::failed);
                      // Fail, fail, fail notifies once, on the third; a fourth failure does not,
                      // and any success resets the count to 0.
                      _watch_error_streak = failed ? _watch_error_streak + 1 : 0;
                      if (_watch_error_streak == 3) _notify("watch", t("notify_watch"));
                      // Sent on each such tick; notify's one-a-minute limit per kind keeps it from
                      // repeating.
                      if (code == exit_code(Result::needs_user)) _notify("push", t("notify_push"));
                  },
              .on_error =
                  [this](const std::string& msg) {
                      _append_log(t("watch_error", {{"err", msg}}));
                  }});
}

void CompanionApp::_poll_saved_variables() {
    if (!_watch_job || !sv_watch_) return;
    // Seconds on the steady clock, the unit poll works in.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!sv_watch_->poll(now)) return;
    // A busy window skips it; the normal chain goes on.
    if (_busy || tick_in_flight_) return;
    _append_log(t("sv_changed"));
    const int run = _watch_job->run;
    // The pending tick is cancelled so the cycle does not run twice; the tick's `done` schedules
    // the next one.
    if (_watch_job->timer) {
        _watch_job->timer->stop();
        _watch_job->timer->deleteLater();
        _watch_job->timer = nullptr;
    }
    _watch_tick(run);
}

void CompanionApp::_restart_watch() {
    // A quiet stop, so a restart logs only its start; when the configuration fails its check, the
    // watch stays off.
    if (_watch_job) _stop_watch(true);
    _start_watch();
}

void CompanionApp::_stop_watch(bool quiet) {
    if (_watch_job && _watch_job->timer) {
        _watch_job->timer->stop();
        _watch_job->timer->deleteLater();
    }
    // Dropping the job makes any queued tick or `done` of this run return at its run check.
    _watch_job.reset();
    if (sv_poll_) sv_poll_->stop();
    sv_watch_.reset();
    _set_watch_ui(false);
    if (!quiet) {
        _append_log(t("watch_stopped"));
        _set_status(t("watch_stopped"));
    }
}

void CompanionApp::_watch_session_expired() {
    // Stopped first, so no further tick runs under the ended session.
    _stop_watch(true);
    Config cfg = _form_cfg();
    clear_session(cfg);
    _save_cfg(cfg);
    vars.api_token.set("");
    _restore_session_ui(cfg);
    _set_connected_ui(false, t("session_expired"));
    _show_page("settings");
    _append_log(t("session_log", {{"msg", "SESSION_EXPIRED"}}));
    _set_status(t("session_expired"));
    // The notification opens the settings page when clicked, where the account can sign in again.
    _notify("session", t("notify_session"), "settings");
}

}  // namespace kx::gui
