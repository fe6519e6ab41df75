#include "core/flows/sync.hpp"

#include "core/flows/sv_watch.hpp"
#include "core/flows/sync_lock.hpp"

#include <algorithm>
#include <chrono>

#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "core/addons/news.hpp"
#include "core/base/interrupt.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/flows/account.hpp"
#include "core/game/game_folder.hpp"
#include "core/roster/calendar.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

std::atomic<double> _last_bnet_watch_at{0.0};
std::atomic<double> _last_meta_watch_at{0.0};

double SyncOperations::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
Result SyncOperations::bnet_sync(Settings& settings, const LogFn& log, bool open_browser) {
    return cmd_bnet_sync(settings, log, open_browser);
}
Result SyncOperations::push_calendar(Settings& settings, const fs::path& cfg_dir, const LogFn& log,
                                     const StepFn& on_step) {
    return try_push_calendar_officer(settings, cfg_dir, log, on_step);
}
StagedRequest SyncOperations::staged_pushprep(const Settings& settings) {
    return kx::staged_pushprep(settings);
}
std::string SyncOperations::pushprep_hash(const Config& payload) { return kx::pushprep_hash(payload); }
Result SyncOperations::push(Settings& settings, const fs::path& cfg_dir, const PushOptions& opts,
                            const LogFn& log, const StepFn& on_step) {
    return cmd_push(settings, cfg_dir, opts, log, on_step);
}
void SyncOperations::persist_push_ack(Settings& settings, const fs::path& cfg_dir, const Config& payload,
                                      const std::optional<std::string>& revision) {
    kx::persist_push_ack(settings, cfg_dir, payload, revision);
}
std::optional<long long> SyncOperations::local_data_revision(const Settings& settings) {
    return kx::local_data_revision(settings);
}
Result SyncOperations::pull(Settings& settings, const fs::path& cfg_dir, bool force, const LogFn& log,
                            const StepFn& on_step) {
    // A watch runs on for hours: each tick checks its configuration again
    // (a game folder can go away, the window's form can change).
    validate_settings(settings);
    return cmd_pull(settings, cfg_dir, force, log, on_step);
}
bool SyncOperations::class_meta_missing_or_stale(const Settings& settings) {
    return kx::class_meta_missing_or_stale(settings);
}
Result SyncOperations::ensure_class_meta(Settings& settings, const LogFn& log, const fs::path& cfg_path,
                                         const StepFn& on_step) {
    return _ensure_class_meta_builds(settings, log, cfg_path, on_step);
}
Result SyncOperations::sync_news(Settings& settings, const LogFn& log, const fs::path& cfg_path,
                                 const StepFn& on_step) {
    // The news data goes only into an installed news addon: written into a
    // game without it, it would leave a KorvaneNews folder behind that holds
    // nothing but the data file.
    const AddonEntry& news = catalog_entry("news");
    if (!existing_toc(addons_root(settings) / news.folder / news.toc)) {
        _step(on_step, Lane::pull, "news", StepState::skip, "addon");
        return Result::ok;
    }
    return kx::sync_news(settings, log, false, cfg_path, on_step);
}
void SyncOperations::tick(Settings& settings, const fs::path& cfg_dir, const LogFn& log) {
    SyncLock lock;
    watch_once(settings, cfg_dir, log, {}, false, *this);
}
bool SyncOperations::wait(double seconds) { return wait_interrupt(seconds); }
bool SyncOperations::stop_requested() { return interrupted(); }

namespace {

void skip_roster_steps(const StepFn& on_step, const char* why) {
    _step(on_step, Lane::push, "roster", StepState::skip, why);
    _step(on_step, Lane::push, "members", StepState::skip, why);
}

}  // namespace

static Result tick_once(Settings& settings, const fs::path& cfg_dir, const LogFn& log, const StepFn& on_step,
                        bool force_meta, SyncOperations& ops) {
    const std::string token = auth_bearer(settings);
    const double now = ops.now();

    if (has_session(settings) && settings.bnet_linked &&
        now - _last_bnet_watch_at.load() >= BNET_WATCH_INTERVAL_SEC) {
        // Moved first, so a failing refresh also waits for the next interval.
        _last_bnet_watch_at = now;
        try {
            if (ops.bnet_sync(settings, log, false) == Result::needs_user)
                _emit(log, i18n::t("sync.bnet_needs_link"), token);
        } catch (const std::exception& e) {
            _emit(log, i18n::t("sync.bnet_error", {{"err", e.what()}}), token);
        }
    }

    ops.push_calendar(settings, cfg_dir, log, on_step);

    Result result = Result::ok;
    if (!settings.is_officer) {
        skip_roster_steps(on_step, "member");
        _emit(log, i18n::t("sync.member_pull"), token);
        result = ops.pull(settings, cfg_dir, true, log, on_step);
    } else {
        StagedRequest staged = ops.staged_pushprep(settings);
        if (staged.payload && ops.pushprep_hash(*staged.payload) == settings.last_push_ack_hash) {
            _emit(log, i18n::t("sync.already_sent"), token);
            skip_roster_steps(on_step, "hash");
            _emit(log, i18n::t("sync.pull"), token);
            result = ops.pull(settings, cfg_dir, true, log, on_step);
        } else if (staged.payload) {
            _emit(log, i18n::t("sync.push_first"), token);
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
                                     log, on_step);
            if (pushed == Result::ok) {
                if (!accepted) {
                    auto rev = ops.local_data_revision(settings);
                    ops.persist_push_ack(
                        settings, cfg_dir, *staged.payload,
                        rev ? std::optional<std::string>(std::to_string(*rev)) : std::string("ok"));
                }
                result = Result::ok;
            } else if (accepted) {
                _emit(log, i18n::t("sync.pull_after_push_failed"), token);
                result = pushed;
            } else if (pushed == Result::needs_user) {
                result = Result::needs_user;
            } else {
                _emit(log, i18n::t("sync.push_failed"), token);
                result = ops.pull(settings, cfg_dir, true, log, on_step);
            }
        } else {
            skip_roster_steps(on_step, "none");
            _emit(log, i18n::t("sync.pull"), token);
            result = ops.pull(settings, cfg_dir, true, log, on_step);
        }
    }

    if (result == Result::session_expired) return result;

    bool due = force_meta || now - _last_meta_watch_at.load() >= META_WATCH_INTERVAL_SEC ||
               ops.class_meta_missing_or_stale(settings);
    if (due) {
        _last_meta_watch_at = now;
        try {
            fs::path cfg_path = cfg_dir / CONFIG_NAME;
            ops.ensure_class_meta(settings, log, cfg_path, on_step);
            if (has_session(settings))
                ops.sync_news(settings, log, cfg_path, on_step);
            else
                _step(on_step, Lane::pull, "news", StepState::skip, "login");
        } catch (const std::exception& e) {
            _emit(log, i18n::t("sync.meta_error", {{"err", e.what()}}), token);
            _step(on_step, Lane::pull, "meta", StepState::err, e.what());
            _step(on_step, Lane::pull, "news", StepState::err, e.what());
        }
    } else {
        _step(on_step, Lane::pull, "meta", StepState::skip, "interval");
        _step(on_step, Lane::pull, "news", StepState::skip, "interval");
    }
    return result;
}

// A tick's pushes and pulls journal themselves; the tick adds a record only
// for an error that ends it outside them.
Result watch_once(Settings& settings, const fs::path& cfg_dir, const LogFn& log, const StepFn& on_step,
                  bool force_meta, SyncOperations& ops) {
    return static_cast<Result>(journaled(
        {.action = "tick", .only_errors = true}, log, on_step, [&](const LogFn& l, const StepFn& s) {
            return exit_code(tick_once(settings, cfg_dir, l, s, force_meta, ops));
        }));
}

Result watch_once(Settings& settings, const fs::path& cfg_dir, const LogFn& log, const StepFn& on_step,
                  bool force_meta) {
    SyncOperations real;
    return watch_once(settings, cfg_dir, log, on_step, force_meta, real);
}

Result cmd_sync(Settings& settings, const fs::path& cfg_dir, const LogFn& log, const StepFn& on_step) {
    return watch_once(settings, cfg_dir, log, on_step, false);
}

int watch_interval_seconds(const Settings& settings) {
    // The interval's default and floor are the settings' own; a year at most.
    const long long n = normalized(settings).pull_interval_seconds;
    return static_cast<int>(std::min<long long>(n, 86400LL * 365));
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const LogFn& log) {
    SyncOperations real;
    return cmd_watch(settings, cfg_dir, log, real);
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const LogFn& log, SyncOperations& ops) {
    const int interval = watch_interval_seconds(settings);
    const std::string token = settings.token;
    _emit(log, i18n::t("watch.started", {{"sec", interval}}), token);
    SavedVariablesWatch saved([&settings] { return find_savedvariables(settings); });
    // The pause after a tick; a save of the game ends it early. True when
    // the watch must stop.
    auto pause = [&] {
        if (!saved.watching()) return ops.wait(interval);
        for (double left = interval; left > 0; left -= SavedVariablesWatch::POLL_SEC) {
            if (ops.wait(std::min(left, SavedVariablesWatch::POLL_SEC))) return true;
            if (saved.poll(ops.now())) {
                _emit(log, i18n::t("watch.sv_changed"), token);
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
            ops.tick(settings, cfg_dir, log);
        } catch (const CompanionError& e) {
            if (ops.stop_requested()) break;
            // Another process syncing skips this tick; the next one tries again.
            if (e.kind() == ErrorKind::sync_busy)
                _emit(log, e.what(), token);
            else
                _emit(log, i18n::t("watch.error", {{"err", e.what()}}), token);
        } catch (const std::exception& e) {
            if (ops.stop_requested()) break;
            _emit(log, i18n::t("watch.error", {{"err", e.what()}}), token);
        }
        saved.rebase();
        if (pause()) break;
    }
    return Result::ok;
}

}  // namespace kx
