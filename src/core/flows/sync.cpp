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
#include "core/base/memory.hpp"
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

std::atomic<double> last_bnet_watch_at{0.0};
std::atomic<double> last_meta_watch_at{0.0};

double SyncOperations::now() {
    using namespace std::chrono;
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
Result SyncOperations::pull(Settings& settings, const fs::path& cfg_dir, bool force, const Reporter& report) {
    // A watch runs on for hours: each tick checks its configuration again
    // (a game folder can go away, the window's form can change).
    validate_settings(settings);
    return cmd_pull(settings, cfg_dir, force, report);
}
bool SyncOperations::class_meta_missing_or_stale(const Settings& settings) {
    return kx::class_meta_missing_or_stale(settings);
}
Result SyncOperations::ensure_class_meta(Settings& settings, const Reporter& report,
                                         const fs::path& cfg_path) {
    return ensure_class_meta_builds(settings, report, cfg_path);
}
Result SyncOperations::sync_news(Settings& settings, const Reporter& report, const fs::path& cfg_path) {
    // The news data goes only into an installed news addon: written into a
    // game without it, it would leave a KorvaneNews folder behind that holds
    // nothing but the data file.
    const AddonEntry& news = catalog_entry("news");
    if (!existing_toc(addons_root(settings) / news.folder / news.toc)) {
        report.step(Lane::pull, "news", StepState::skip, "addon");
        return Result::ok;
    }
    return kx::sync_news(settings, report, false, cfg_path);
}
void SyncOperations::tick(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    SyncLock lock;
    watch_once(settings, cfg_dir, report.lines_only(), false, *this);
}
bool SyncOperations::wait(double seconds) { return wait_interrupt(seconds); }
bool SyncOperations::stop_requested() { return interrupted(); }

namespace {

void skip_roster_steps(const Reporter& report, const char* why) {
    report.step(Lane::push, "roster", StepState::skip, why);
    report.step(Lane::push, "members", StepState::skip, why);
}

}  // namespace

static Result tick_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, bool force_meta,
                        SyncOperations& ops) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    const double now = ops.now();

    if (has_session(settings) && settings.bnet_linked &&
        now - last_bnet_watch_at.load() >= BNET_WATCH_INTERVAL_SEC) {
        // Moved first, so a failing refresh also waits for the next interval.
        last_bnet_watch_at = now;
        try {
            if (ops.bnet_sync(settings, tell, false) == Result::needs_user)
                tell.line(i18n::t("sync.bnet_needs_link"));
        } catch (const std::exception& e) {
            tell.line(i18n::t("sync.bnet_error", {{"err", e.what()}}));
        }
    }

    ops.push_calendar(settings, cfg_dir, tell);

    Result result = Result::ok;
    if (!settings.is_officer) {
        skip_roster_steps(tell, "member");
        tell.line(i18n::t("sync.member_pull"));
        result = ops.pull(settings, cfg_dir, true, tell);
    } else {
        StagedRequest staged = ops.staged_pushprep(settings);
        if (staged.payload && ops.pushprep_hash(*staged.payload) == settings.last_push_ack_hash) {
            tell.line(i18n::t("sync.already_sent"));
            skip_roster_steps(tell, "hash");
            tell.line(i18n::t("sync.pull"));
            result = ops.pull(settings, cfg_dir, true, tell);
        } else if (staged.payload) {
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
                if (!accepted) {
                    auto rev = ops.local_data_revision(settings);
                    ops.persist_push_ack(
                        settings, cfg_dir, *staged.payload,
                        rev ? std::optional<std::string>(std::to_string(*rev)) : std::string("ok"));
                }
                result = Result::ok;
            } else if (accepted) {
                tell.line(i18n::t("sync.pull_after_push_failed"));
                result = pushed;
            } else if (pushed == Result::needs_user) {
                result = Result::needs_user;
            } else {
                tell.line(i18n::t("sync.push_failed"));
                result = ops.pull(settings, cfg_dir, true, tell);
            }
        } else {
            skip_roster_steps(tell, "none");
            tell.line(i18n::t("sync.pull"));
            result = ops.pull(settings, cfg_dir, true, tell);
        }
    }

    if (result == Result::session_expired) return result;

    bool due = force_meta || now - last_meta_watch_at.load() >= META_WATCH_INTERVAL_SEC ||
               ops.class_meta_missing_or_stale(settings);
    if (due) {
        last_meta_watch_at = now;
        try {
            fs::path cfg_path = cfg_dir / CONFIG_NAME;
            ops.ensure_class_meta(settings, tell, cfg_path);
            if (has_session(settings))
                ops.sync_news(settings, tell, cfg_path);
            else
                tell.step(Lane::pull, "news", StepState::skip, "login");
        } catch (const std::exception& e) {
            tell.line(i18n::t("sync.meta_error", {{"err", e.what()}}));
            for (const char* key : REFRESH_STEP_KEYS) tell.step(Lane::pull, key, StepState::err, e.what());
        }
    } else {
        for (const char* key : REFRESH_STEP_KEYS) tell.step(Lane::pull, key, StepState::skip, "interval");
    }
    return result;
}

// A tick's pushes and pulls journal themselves; the tick adds a record only
// for an error that ends it outside them.
Result watch_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, bool force_meta,
                  SyncOperations& ops) {
    return static_cast<Result>(journaled(
        {.action = "tick", .only_errors = true}, report,
        [&](const Reporter& r) { return exit_code(tick_once(settings, cfg_dir, r, force_meta, ops)); }));
}

Result watch_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report, bool force_meta) {
    SyncOperations real;
    return watch_once(settings, cfg_dir, report, force_meta, real);
}

Result cmd_sync(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    return watch_once(settings, cfg_dir, report, false);
}

int watch_interval_seconds(const Settings& settings) {
    // The interval's default and floor are the settings' own; a year at most.
    const long long n = normalized(settings).pull_interval_seconds;
    return static_cast<int>(std::min<long long>(n, 86400LL * 365));
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    SyncOperations real;
    return cmd_watch(settings, cfg_dir, report, real);
}

Result cmd_watch(Settings& settings, const fs::path& cfg_dir, const Reporter& report, SyncOperations& ops) {
    const int interval = watch_interval_seconds(settings);
    const std::string token = settings.token;
    const Reporter tell = report.hiding(token);
    tell.line(i18n::t("watch.started", {{"sec", interval}}));
    SavedVariablesWatch saved([&settings] { return find_savedvariables(settings); });
    // The pause after a tick; a save of the game ends it early. True when
    // the watch must stop.
    auto pause = [&] {
        if (!saved.watching()) return ops.wait(interval);
        for (double left = interval; left > 0; left -= SavedVariablesWatch::POLL_SEC) {
            if (ops.wait(std::min(left, SavedVariablesWatch::POLL_SEC))) return true;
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
            ops.tick(settings, cfg_dir, tell);
        } catch (const CompanionError& e) {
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
        saved.rebase();
        return_free_memory();
        if (pause()) break;
    }
    return Result::ok;
}

}  // namespace kx
