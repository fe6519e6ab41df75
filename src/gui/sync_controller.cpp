#include "gui/sync_controller.hpp"

#include <QFrame>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/flows/pull.hpp"
#include "core/flows/sync.hpp"
#include "core/game/staging.hpp"
#include "core/roster/push.hpp"
#include "gui/history_view.hpp"
#include "gui/sidebar.hpp"
#include "gui/sync_page.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

// The History's name of a Sync page action, for its status line.
std::string outcome_action(const std::string& what) {
    if (what == "sync_now") return "hist_tick";
    return "hist_" + what;
}

bool any_running(const StepLanes& state) {
    for (const auto& [lane, steps] : state) {
        for (const auto& [key, st] : steps) {
            if (st == StepState::run) return true;
        }
    }
    return false;
}

}  // namespace

SyncController::SyncController(WindowContext& ctx, FormConfig& form) : ctx_(ctx), form_(form) {
    for (const char* k : PUSH_STEP_KEYS) step_state_[Lane::push].emplace_back(k, StepState::idle);
    for (const char* k : PULL_STEP_KEYS) step_state_[Lane::pull].emplace_back(k, StepState::idle);
}

// ---- step lanes ------------------------------------------------------------------

void SyncController::apply_step(Lane lane, const std::string& key, StepState state,
                                const std::string& detail) {
    for (auto& [k, st] : step_state_[lane]) {
        if (k == key) st = state;
    }
    std::string caption = step_caption(lane, key, state);
    if (!detail.empty()) caption += " \u2014 " + detail;
    ctx_.vars.step_caption.set(caption);
    draw_steps();
    ensure_pulse();
}

void SyncController::reset_steps() {
    for (auto& [lane, steps] : step_state_) {
        for (auto& [key, st] : steps) st = StepState::idle;
    }
    ctx_.vars.step_caption.set(t("step_working"));
    draw_steps();
    ensure_pulse();
}

void SyncController::stop_pulse() {
    if (!pulse_job_) return;
    pulse_job_->stop();
    pulse_job_->deleteLater();
    pulse_job_ = nullptr;
}

void SyncController::ensure_pulse() {
    const bool running = any_running(step_state_);
    if (running && !pulse_job_) {
        tick_pulse();
    } else if (!running) {
        stop_pulse();
    }
}

void SyncController::tick_pulse() {
    pulse_phase_ = (pulse_phase_ + 1) % 12;
    draw_steps();
    if (!any_running(step_state_)) {
        if (pulse_job_) pulse_job_->deleteLater();
        pulse_job_ = nullptr;
        return;
    }
    if (!pulse_job_) {
        // A child of the window, as every timer of the window is.
        pulse_job_ = new QTimer(&ctx_.window);
        pulse_job_->setSingleShot(true);
        connect(pulse_job_, &QTimer::timeout, this, [this] { tick_pulse(); });
    }
    pulse_job_->start(90);
}

void SyncController::draw_steps() {
    if (ctx_.chrome.sync_page) ctx_.chrome.sync_page->draw_steps(pulse_phase_);
}

void SyncController::mark_last_pull() {
    // The clock is read on the calling thread; only the text is posted.
    const std::string stamp = QTime::currentTime().toString("HH:mm:ss").toStdString();
    ctx_.runner.post([this, stamp] { ctx_.vars.watch_last.set(t("watch_last", {{"time", stamp}})); });
}

// ---- Sync page actions -------------------------------------------------------------

void SyncController::force_push() {
    if (!form_.is_officer() || ctx_.runner.busy()) return;
    if (ctx_.message_box(BoxKind::AskYesNoWarning, t("force_push_confirm"))) run("force_push");
}

void SyncController::run(const std::string& action) {
    if (!ctx_.may_start()) return;
    auto checked = form_.checked_settings();
    if (!checked) return;
    Settings settings = *checked;
    if ((action == "push" || action == "force_push") && !form_.is_officer()) return;

    JobRunner& runner = ctx_.runner;
    reset_steps();
    // "now", "pull", "push", "force_push": the key of its log header and of its end.
    const std::string what = action == "now" ? "sync_now" : action;
    runner.log("\u2014\u2014 " + t(what + "_log") + " \u2014\u2014");

    const auto dir = ctx_.cfg_dir;
    const auto cfg_path = ctx_.cfg_path;
    runner.run({.work = [this, action, what, settings, dir, cfg_path]() mutable {
        JobRunner& worker = ctx_.runner;
        const Reporter report = worker.reporter();
        Result result = Result::ok;
        if (action == "pull") {
            result = cmd_pull_all(settings, cfg_path, report);
            mark_last_pull();
        } else if (action == "push" || action == "force_push") {
            result = cmd_push(settings, dir, PushOptions{.force = action == "force_push"}, report);
            for (const RefreshStep& step : REFRESH_STEPS) {
                if (!step.run_by_push) report.step(Lane::pull, step.key, StepState::skip, "push");
            }
        } else {
            result = watch_once(settings, dir, report, sync_times_, true);
            mark_last_pull();
        }
        worker.status(journal_outcome(t(outcome_action(what)), exit_code(result)));
        if (result == Result::needs_user) worker.post([this] { ctx_.notify("push", t("notify_push")); });
        return result;
    }});
}

// ---- watch ---------------------------------------------------------------------------

void SyncController::set_watch_ui(bool running) {
    ctx_.vars.watch_status.set(t(running ? "watch_on" : "watch_off"));
    Sidebar* sidebar = ctx_.chrome.sidebar;
    if (!sidebar) return;
    Kit::paint_fg(sidebar->watch_title(), running ? C_OK : C_MUTED);
    ctx_.kit.set_btn_icon(sidebar->watch_button(), running ? "stop" : "play");
    ctx_.kit.set_tip(sidebar->watch_button(), running ? "tip_watch_stop" : "tip_watch_start");
}

void SyncController::toggle_watch() {
    if (!ctx_.may_act()) return;
    if (watch_job_) {
        stop_watch();
    } else {
        start_watch();
    }
}

void SyncController::start_watch() {
    if (!ctx_.may_act() || watch_job_) return;
    auto checked = form_.checked_settings();
    if (!checked) return;
    // The core's rule: the settings' floor, a year at most.
    const long long seconds = watch_interval_seconds(*checked);
    const long long interval_ms = seconds * 1000;
    set_watch_ui(true);
    ctx_.runner.log(t("watch_started", {{"sec", std::to_string(seconds)}}));
    ctx_.runner.status(t("watch_active"));

    watch_job_ = WatchJob{++watch_runs_, interval_ms, nullptr};
    sv_settings_ = *checked;
    sv_watch_ = std::make_unique<SavedVariablesWatch>([this] { return find_savedvariables(sv_settings_); });
    sv_watch_->rebase();
    if (!sv_poll_) {
        sv_poll_ = new QTimer(&ctx_.window);
        sv_poll_->setInterval(static_cast<int>(SavedVariablesWatch::POLL_SEC * 1000));
        connect(sv_poll_, &QTimer::timeout, this, [this] { poll_saved_variables(); });
    }
    follow_saved_variables();
    watch_tick(watch_job_->run);
}

// Ticks and their follow-ups carry their run's number: once the run is no
// longer the active one they do nothing, so a stop and a start leave one chain.
void SyncController::schedule_watch_tick(int run) {
    if (!watch_job_ || watch_job_->run != run) return;
    arm_watch_timer(run, watch_job_->interval_ms);
}

void SyncController::arm_watch_timer(int run, long long wait_ms) {
    if (watch_job_->timer) watch_job_->timer->deleteLater();
    // A day at a time: far from the int the timer takes, and from the
    // overflow of its own deadline arithmetic near that int's end.
    constexpr long long MAX_TIMER_MS = 86'400'000;
    const long long now_ms = std::min(wait_ms, MAX_TIMER_MS);
    watch_job_->after_timer_ms = wait_ms - now_ms;
    auto* timer = new QTimer(&ctx_.window);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, run] {
        if (!watch_job_ || watch_job_->run != run) return;
        if (watch_job_->after_timer_ms > 0)
            arm_watch_timer(run, watch_job_->after_timer_ms);
        else
            watch_tick(run);
    });
    watch_job_->timer = timer;
    timer->start(static_cast<int>(now_ms));
}

void SyncController::watch_tick(int run) {
    if (!watch_job_ || watch_job_->run != run) return;
    JobRunner& runner = ctx_.runner;
    if (runner.busy()) {
        schedule_watch_tick(run);
        return;
    }
    Settings live = form_.live_settings();
    sv_settings_ = live;
    tick_in_flight_ = true;
    ++cycles_started_;
    const auto dir = ctx_.cfg_dir;
    runner.run({.work =
                    [this, live, dir]() mutable {
                        JobRunner& reporter = ctx_.runner;
                        reporter.post([this] { reset_steps(); });
                        const Result result = watch_once(live, dir, reporter.reporter(), sync_times_);
                        // An expired session goes to the context's handler,
                        // through the runner, and ends the chain below.
                        if (result != Result::session_expired) mark_last_pull();
                        return result;
                    },
                .done =
                    [this, run](std::optional<Result> result) {
                        // The tick's own rewrite of SavedVariables is no save of the game.
                        tick_in_flight_ = false;
                        if (sv_watch_) {
                            sv_watch_->rebase();
                            follow_saved_variables();
                        }
                        if (result == Result::session_expired) return;
                        schedule_watch_tick(run);
                        // One failed tick can be the network; three are worth a notification.
                        const bool failed = !result || result == Result::failed;
                        watch_error_streak_ = failed ? watch_error_streak_ + 1 : 0;
                        if (watch_error_streak_ == 3) ctx_.notify("watch", t("notify_watch"));
                        if (result == Result::needs_user) ctx_.notify("push", t("notify_push"));
                    },
                .on_error =
                    [this](const std::string& msg, Result) {
                        ctx_.runner.log(t("watch_error", {{"err", msg}}));
                    }});
}

long long SyncController::next_tick_ms() const {
    return watch_job_ && watch_job_->timer && watch_job_->timer->isActive()
               ? watch_job_->timer->remainingTime() + watch_job_->after_timer_ms
               : -1;
}

void SyncController::poll_saved_variables() {
    if (!watch_job_ || !sv_watch_) return;
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const bool changed = sv_watch_->poll(now);
    // Nothing left to settle: back to waiting for a notification.
    if (sv_notified_ && !sv_watch_->pending()) sv_poll_->stop();
    if (!changed) return;
    // A busy window skips it; the normal chain goes on.
    if (ctx_.runner.busy() || tick_in_flight_) return;
    ctx_.runner.log(t("sv_changed"));
    const int run = watch_job_->run;
    if (watch_job_->timer) {
        watch_job_->timer->stop();
        watch_job_->timer->deleteLater();
        watch_job_->timer = nullptr;
    }
    watch_tick(run);
}

// Between ticks the window waits on the system's file notifications, not on
// a timer: an idle window in the tray uses no CPU at all. The game writes in
// place (the file's notification) or replaces the file (its folder's).
void SyncController::follow_saved_variables() {
    if (!sv_notes_) {
        sv_notes_ = new QFileSystemWatcher(&ctx_.window);
        connect(sv_notes_, &QFileSystemWatcher::fileChanged, this, [this] { saved_variables_touched(); });
        connect(sv_notes_, &QFileSystemWatcher::directoryChanged, this,
                [this] { saved_variables_touched(); });
    }
    const auto file = sv_watch_ ? sv_watch_->file() : std::nullopt;
    QStringList want;
    if (file) {
        want << QString::fromStdU16String(file->u16string())
             << QString::fromStdU16String(file->parent_path().u16string());
    }
    const QStringList have = sv_notes_->files() + sv_notes_->directories();
    if (have != want) {
        if (!have.isEmpty()) sv_notes_->removePaths(have);
        if (!want.isEmpty()) sv_notes_->addPaths(want);
    }
    sv_notified_ = file && sv_notes_->files().size() == 1 && sv_notes_->directories().size() == 1;
    // Without notifications to rely on, the poll goes on as it always did.
    if (!sv_notified_ || (sv_watch_ && sv_watch_->pending())) {
        if (!sv_poll_->isActive()) sv_poll_->start();
    } else {
        sv_poll_->stop();
    }
}

void SyncController::saved_variables_touched() {
    if (!watch_job_ || !sv_watch_) return;
    // A replaced file is followed again under its name.
    follow_saved_variables();
    if (!sv_poll_->isActive()) sv_poll_->start();
}

void SyncController::restart_watch() {
    if (watch_job_) stop_watch(true);
    start_watch();
}

void SyncController::stop_watch(bool quiet) {
    if (watch_job_ && watch_job_->timer) {
        watch_job_->timer->stop();
        watch_job_->timer->deleteLater();
    }
    watch_job_.reset();
    if (sv_poll_) sv_poll_->stop();
    if (sv_notes_) {
        const QStringList paths = sv_notes_->files() + sv_notes_->directories();
        if (!paths.isEmpty()) sv_notes_->removePaths(paths);
    }
    sv_notified_ = false;
    sv_watch_.reset();
    set_watch_ui(false);
    if (!quiet) {
        ctx_.runner.log(t("watch_stopped"));
        ctx_.runner.status(t("watch_stopped"));
    }
}

// ---- history -------------------------------------------------------------------------

void SyncController::add_history_view() {
    SyncPage* page = ctx_.chrome.sync_page;
    if (!page) return;
    // The newest journal records, in a card under the lanes.
    QFrame* card = ctx_.kit.make_card(page, qobject_cast<QVBoxLayout*>(page->layout()));
    auto* view = new HistoryView(ctx_.kit, card);
    card->layout()->addWidget(view);
    ctx_.chrome.history_view = view;
}

void SyncController::refresh_history() {
    if (ctx_.chrome.history_view) ctx_.chrome.history_view->refresh();
}

}  // namespace kx::gui
