/*
 * Runs one sync tick and the endless watch loop built on it. tick_once syncs Battle.net on its own
 * interval, pushes the calendar, and sends an officer's staged roster edits through push_staged.
 * It then walks REFRESH_STEPS, gating each step by interval, staleness, addon and whether the push
 * already settled the roster. SyncOperations forwards each call to the real function so a test can
 * override it, and SyncTimes carries start times across ticks. cmd_watch runs ticks under the sync
 * lock and rebases the SavedVariables watch after each one. It then pauses until the interval
 * ends, a save settles, or a stop is requested.
 */
#include "core/flows/sync.hpp"

#include "core/flows/sv_watch.hpp"
#include "core/flows/sync_lock.hpp"

#include <algorithm>
#include <chrono>

#include "core/base/interrupt.hpp"
#include "core/base/json.hpp"
#include "core/base/memory.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/flows/account.hpp"
#include "core/roster/calendar.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

double SyncOperations::now() {
    using namespace std::chrono;
    // Seconds since the clock's epoch as a double, so fractions survive; SyncTimes values and
    // MIN_GAP_SEC are compared against it.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
Result SyncOperations::bnet_sync(Settings& settings, const Reporter& report, bool open_browser) {
    return cmd_bnet_sync(settings, report, open_browser);
}
Result SyncOperations::push_calendar(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    return try_push_calendar_officer(settings, cfg_dir, report);
}
StagedRequest SyncOperations::staged_pushprep(const Settings& settings) {
    return kx::staged_pushprep(settings);
}
std::string SyncOperations::pushprep_hash(const Config& payload) { return kx::pushprep_hash(payload); }
Result SyncOperations::push(Settings& settings, const fs::path& cfg_dir, const PushOptions& opts,
                            const Reporter& report) {
    return cmd_push(settings, cfg_dir, opts, report);
}
void SyncOperations::persist_push_ack(Settings& settings, const fs::path& cfg_dir, const Config& payload,
                                      const std::optional<std::string>& revision) {
    kx::persist_push_ack(settings, cfg_dir, payload, revision);
}
std::optional<long long> SyncOperations::local_data_revision(const Settings& settings) {
    return kx::local_data_revision(settings);
}
Result SyncOperations::refresh(const RefreshStep& step, const RefreshRun& run) { return step.run(run); }
bool SyncOperations::addon_installed(const Settings& settings, const char* key) {
    return kx::addon_installed(settings, key);
}
bool SyncOperations::refresh_stale(const RefreshStep& step, const Settings& settings) {
    return step.stale && step.stale(settings);
}
void SyncOperations::tick(Settings& settings, const fs::path& cfg_dir, const Reporter& report,
                          SyncTimes& times) {
    // Held for the whole tick; if another process keeps it past SYNC_LOCK_WAIT the constructor
    // throws sync_busy and the tick does not run.
    SyncLock lock;
    watch_once(settings, cfg_dir, report.lines_only(), times, false, *this);
}
bool SyncOperations::wait(double seconds) { return wait_interrupt(seconds); }
bool SyncOperations::stop_requested() { return interrupted(); }

namespace {

void skip_roster_steps(const Reporter& report, const char* why) {
    report.step(Lane::push, "roster", StepState::skip, why);
    report.step(Lane::push, "members", StepState::skip, why);
}

}  // namespace

// The roster's push part: an officer's staged edits go out first. Returns
// the roster's result when the push has settled it (its own pull ran, or a
// conflict stopped it); nothing when the roster is to be pulled.
static std::optional<Result> push_staged(Settings& settings, const fs::path& cfg_dir, const Reporter& tell,
                                         SyncOperations& ops) {
    // Members never push; nullopt tells the caller to run the roster pull steps.
    if (!settings.is_officer) {
        skip_roster_steps(tell, "member");
        tell.line(i18n::t("sync.member_pull"));
        return std::nullopt;
    }
    StagedRequest staged = ops.staged_pushprep(settings);
    if (!staged.payload) {
        skip_roster_steps(tell, "none");
        tell.line(i18n::t("sync.pull"));
        return std::nullopt;
    }
    // A hash equal to the last acknowledged push means the site already has these edits, so
    // nothing is sent again.
    if (ops.pushprep_hash(*staged.payload) == settings.last_push_ack_hash) {
        tell.line(i18n::t("sync.already_sent"));
        skip_roster_steps(tell, "hash");
        tell.line(i18n::t("sync.pull"));
        return std::nullopt;
    }
    tell.line(i18n::t("sync.push_first"));
    // Acknowledged the moment the site takes it, so a pull that fails
    // afterwards never makes the same edits go out again.
    std::optional<Config> accepted;
    auto on_accepted = [&](const Config& sent, const std::string& revision) {
        accepted = sent;
        ops.persist_push_ack(settings, cfg_dir, sent, revision == "?" ? std::string("ok") : revision);
    };
    Result pushed = ops.push(settings, cfg_dir,
                             {.require_pushprep = true,
                              .merge_on_conflict = true,
                              .do_calendar = false,
                              .on_accepted = on_accepted},
                             tell);
    if (pushed == Result::ok) {
        // Ok without the callback having fired: the ack is still stored, with the local data
        // revision when one is known, else "ok".
        if (!accepted) {
            auto rev = ops.local_data_revision(settings);
            ops.persist_push_ack(settings, cfg_dir, *staged.payload,
                                 rev ? std::optional<std::string>(std::to_string(*rev)) : std::string("ok"));
        }
        return Result::ok;
    }
    // The site took the edits but the push's own pull failed. Returning that failure keeps the
    // run_by_push steps from running again this tick.
    if (accepted) {
        tell.line(i18n::t("sync.pull_after_push_failed"));
        return pushed;
    }
    // A conflict stops the roster for this tick; any other failure returns nullopt, which falls
    // back to a plain pull.
    if (pushed == Result::needs_user) return Result::needs_user;
    tell.line(i18n::t("sync.push_failed"));
    return std::nullopt;
}

static Result tick_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, SyncTimes& times,
                        bool force_meta, SyncOperations& ops) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    const double now = ops.now();

    // With bnet_at starting at 0, the first tick of a watch always qualifies when a session exists
    // and Battle.net is linked.
    if (has_session(settings) && settings.bnet_linked && now - times.bnet_at >= BNET_WATCH_INTERVAL_SEC) {
        // Moved first, so a failing refresh also waits for the next interval.
        times.bnet_at = now;
        try {
            if (ops.bnet_sync(settings, tell, false) == Result::needs_user)
                tell.line(i18n::t("sync.bnet_needs_link"));
        } catch (const std::exception& e) {
            tell.line(i18n::t("sync.bnet_error", {{"err", e.what()}}));
        }
    }

    ops.push_calendar(settings, cfg_dir, tell);

    const std::optional<Result> pushed = push_staged(settings, cfg_dir, tell, ops);
    // nullopt (roster to be pulled) starts the result at ok; pull steps marked decides_result
    // overwrite it.
    Result result = pushed.value_or(Result::ok);
    if (result == Result::session_expired) return result;

    const RefreshRun run{.settings = settings,
                         .cfg_dir = cfg_dir,
                         .cfg_path = cfg_dir / CONFIG_NAME,
                         .report = tell,
                         .caller = RefreshCaller::tick,
                         .force = false};
    for (std::size_t i = 0; i < REFRESH_STEPS.size(); ++i) {
        const RefreshStep& step = REFRESH_STEPS[i];
        // Any value from push_staged means the push settled the roster (its pull ran, or it
        // stopped), so steps marked run_by_push are skipped.
        if (step.run_by_push && pushed) continue;
        // Steps with every_sec of 0 or less run every tick. For example, with every_sec 3600,
        // began 1000 and now 4000, the gap of 3000 is too short, so the step is skipped unless
        // forced or stale.
        if (step.every_sec > 0) {
            double& began = times.refresh.began[i];
            const bool due = force_meta || now - began >= step.every_sec || ops.refresh_stale(step, settings);
            if (!due) {
                tell.step(Lane::pull, step.key, StepState::skip, "interval");
                continue;
            }
            // Moved first, so a failing refresh also waits for the next interval.
            began = now;
        }
        // The addon check is skipped for steps with no addon, thanks to the short-circuit.
        if (!refresh_applies(step, run, !step.addon || ops.addon_installed(settings, step.addon))) continue;
        const Result r = guarded_refresh(step, run, [&] { return ops.refresh(step, run); });
        // An expired session ends the tick at once, leaving later steps alone.
        if (r == Result::session_expired) return r;
        // Only steps marked decides_result change the tick's result; the last such step to run
        // wins.
        if (step.decides_result) result = r;
    }
    return result;
}

// A tick's pushes and pulls journal themselves; the tick adds a record only
// for an error that ends it outside them.
Result watch_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, SyncTimes& times,
                  bool force_meta, SyncOperations& ops) {
    return journaled({.action = "tick", .only_errors = true}, report, [&](const Reporter& r, JournalFacts&) {
        return tick_once(settings, cfg_dir, r, times, force_meta, ops);
    });
}

Result watch_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, SyncTimes& times,
                  bool force_meta) {
    SyncOperations real;
    return watch_once(settings, cfg_dir, report, times, force_meta, real);
}

Result cmd_sync(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    // A fresh SyncTimes starts every time at 0, so each interval-gated step and the Battle.net
    // sync are due on this single tick.
    SyncTimes times;
    return watch_once(settings, cfg_dir, report, times);
}

int watch_interval_seconds(const Settings& settings) {
    // The interval's default and floor are the settings' own; a year at most.
    const long long n = normalized(settings).pull_interval_seconds;
    // Caps the value at 31,536,000 seconds, which keeps it inside an int.
    return static_cast<int>(std::min<long long>(n, 86400LL * 365));
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    SyncOperations real;
    return cmd_watch(settings, cfg_dir, report, real);
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const Reporter& report, SyncOperations& ops) {
    const int interval = watch_interval_seconds(settings);
    SyncTimes times;
    const std::string token = settings.token;
    const Reporter tell = report.hiding(token);
    tell.line(i18n::t("watch.started", {{"sec", interval}}));
    // The locator runs on each read, so a SavedVariables file that appears or moves is picked up
    // at the next rebase.
    SavedVariablesWatch saved([&settings] { return find_savedvariables(settings); });
    // The pause after a tick; a save of the game ends it early. True when
    // the watch must stop.
    auto pause = [&] {
        if (!saved.watching()) return ops.wait(interval);
        // Waits in POLL_SEC slices and polls after each. An interval of 120 gives 60 waits of 2 s;
        // the last slice is shorter when the interval is not a multiple of POLL_SEC.
        for (double left = interval; left > 0; left -= SavedVariablesWatch::POLL_SEC) {
            if (ops.wait(std::min(left, SavedVariablesWatch::POLL_SEC))) return true;
            // A settled save ends the pause early so the next tick runs at once; poll's
            // MIN_GAP_SEC keeps such early ticks at least 15 s apart.
            if (saved.poll(ops.now())) {
                tell.line(i18n::t("watch.sv_changed"));
                return false;
            }
        }
        return false;
    };
    while (!ops.stop_requested()) {
        // One failed tick (site gone mid-answer, time-out, bad answer, full
        // disk, or another process syncing) is logged; the next tick tries
        // again.
        try {
            ops.tick(settings, cfg_dir, tell, times);
        } catch (const CompanionError& e) {
            // An interrupt during a tick ends the watch instead of logging the error it caused.
            if (ops.stop_requested()) break;
            // Another process syncing skips this tick; the next one tries again.
            if (e.kind() == ErrorKind::sync_busy)
                tell.line(e.what());
            else
                tell.line(i18n::t("watch.error", {{"err", e.what()}}));
        } catch (const std::exception& e) {
            if (ops.stop_requested()) break;
            tell.line(i18n::t("watch.error", {{"err", e.what()}}));
        }
        // Also refreshes watching() for the pause below, so a file that appeared or vanished since
        // the last tick changes how the pause waits.
        saved.rebase();
        return_free_memory();
        if (pause()) break;
    }
    return Result::ok;
}

}  // namespace kx
