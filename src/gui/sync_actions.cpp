// What the Sync page's actions do, and the step lanes' state.
#include <QTime>

#include "core/addons/class_meta.hpp"
#include "core/addons/news.hpp"
#include "core/config/config.hpp"
#include "core/flows/sync.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

// Reached from the job's step callback; the strings are copied into the posted lambda so they
// outlive the caller's references.
void CompanionApp::_on_sync_step(const std::string& lane, const std::string& key, const std::string& state,
                                 const std::string& detail) {
    post([this, lane, key, state, detail] { _apply_step(lane, key, state, detail); });
}

void CompanionApp::_apply_step(const std::string& lane, const std::string& key, const std::string& state,
                               const std::string& detail) {
    // An unknown lane or key changes no state, but the caption below is still set.
    if (auto it = _step_state.find(lane); it != _step_state.end()) {
        for (auto& [k, st] : it->second) {
            if (k == key) st = state;
        }
    }
    // The lane "push" maps to step_push and any other lane to step_pull; for example key "meta"
    // with state "skip" looks up step_meta and step_st_skip.
    std::string caption = t("step_caption", {{"lane", t(lane == "push" ? "step_push" : "step_pull")},
                                             {"step", t("step_" + key)},
                                             {"state", t("step_st_" + state)}});
    // The detail follows an em dash, for example "pull" on push steps that a pull skips.
    if (!detail.empty()) caption += " \u2014 " + detail;
    vars.step_caption.set(caption);
    _draw_steps();
    _ensure_pulse();
}

void CompanionApp::_reset_steps() {
    for (auto& [lane, steps] : _step_state) {
        for (auto& [key, st] : steps) st = "idle";
    }
    vars.step_caption.set(t("step_working"));
    _draw_steps();
    _ensure_pulse();
}

namespace {
// Reports whether any step in any lane is in the "run" state, which is what keeps the pulse
// animation alive.
bool any_running(const StepState& state) {
    for (const auto& [lane, steps] : state) {
        for (const auto& [key, st] : steps) {
            if (st == "run") return true;
        }
    }
    return false;
}
}  // namespace

// Starts the tick chain only when no timer exists yet and stops and frees the timer once nothing
// runs; in every other case the chain that is already running goes on.
void CompanionApp::_ensure_pulse() {
    const bool running = any_running(_step_state);
    if (running && !_pulse_job) {
        _tick_pulse();
    } else if (!running && _pulse_job) {
        _pulse_job->stop();
        _pulse_job->deleteLater();
        _pulse_job = nullptr;
    }
}

// The phase cycles from 0 to 11 (11 wraps to 0), and drawing happens before the check so that the
// final idle state is still painted when the chain ends.
void CompanionApp::_tick_pulse() {
    _pulse_phase = (_pulse_phase + 1) % 12;
    _draw_steps();
    if (!any_running(_step_state)) {
        if (_pulse_job) _pulse_job->deleteLater();
        _pulse_job = nullptr;
        return;
    }
    // One single-shot timer is created once and restarted at 90 ms on each tick, so the ticks go
    // on only while some step runs.
    if (!_pulse_job) {
        _pulse_job = new QTimer(this);
        _pulse_job->setSingleShot(true);
        connect(_pulse_job, &QTimer::timeout, this, [this] { _tick_pulse(); });
    }
    _pulse_job->start(90);
}

void CompanionApp::_draw_steps() {
    if (sync_page_) sync_page_->draw_steps(_pulse_phase);
}

void CompanionApp::_mark_last_pull() {
    // The clock is read on the calling thread; only the text is posted.
    const std::string stamp = QTime::currentTime().toString("HH:mm:ss").toStdString();
    post([this, stamp] { vars.watch_last.set(t("watch_last", {{"time", stamp}})); });
}

void CompanionApp::_force_push() {
    // Only an officer on an idle window is asked, and only a yes starts the run.
    if (!_is_officer() || _busy) return;
    if (_message_box(BoxKind::AskYesNoWarning, t("force_push_confirm"))) _run("force_push");
}

void CompanionApp::_run(const std::string& action) {
    // The guards run in order: outdated client, busy window, settings that fail their check, then
    // the officer rule for the push actions.
    if (_client_outdated() || _busy) return;
    auto checked = _checked_cfg();
    if (!checked) return;
    Config cfg = *checked;
    if ((action == "push" || action == "force_push") && !_is_officer()) return;

    // The window is marked busy before the lanes are reset and the job starts, which keeps a
    // second _run or _force_push out.
    _set_busy(true);
    _reset_steps();
    // "now", "pull", "push", "force_push": the key of its log header and of its end.
    const std::string what = action == "now" ? "sync_now" : action;
    _append_log("\u2014\u2014 " + t(what + "_log") + " \u2014\u2014");

    const auto dir = _cfg_dir;
    const auto cfg_path = _cfg_path;
    const LogFn log = [this](const std::string& line) { _append_log(line); };
    const StepFn step = [this](Lane lane, const std::string& key, kx::StepState state,
                               const std::string& detail) {
        _on_sync_step(lane_name(lane), key, step_state_name(state), detail);
    };
    // The work lambda captures copies of the settings and paths, so later edits to the form do not
    // reach a running job.
    _run_job({.work = [this, action, what, cfg, dir, cfg_path, log, step]() mutable {
        int code = 0;
        if (action == "pull") {
            // A pull marks every push step as skipped with the detail "pull" before it runs its
            // own steps.
            for (const char* k : PUSH_STEP_KEYS) step(Lane::push, k, kx::StepState::skip, "pull");
            code = exit_code(cmd_pull(cfg, dir, true, log, step));
            sync_class_meta(cfg, log, false, cfg_path, step);
            sync_news(cfg, log, false, cfg_path, step);
            _mark_last_pull();
        } else if (action == "push" || action == "force_push") {
            code = exit_code(cmd_push(cfg, dir, PushOptions{.force = action == "force_push"}, log, step));
            // A push marks the pull lane's meta and news steps as skipped with the detail "push".
            step(Lane::pull, "meta", kx::StepState::skip, "push");
            step(Lane::pull, "news", kx::StepState::skip, "push");
        } else {
            code = exit_code(watch_once(cfg, dir, log, step, true));
            _mark_last_pull();
        }
        _set_status(t(what + "_done", {{"code", code}}));
        // A needs_user result also posts the push notification.
        if (code == exit_code(Result::needs_user)) post([this] { _notify("push", t("notify_push")); });
        return code;
    }});
}

}  // namespace kx::gui
