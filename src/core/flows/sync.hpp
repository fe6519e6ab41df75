#pragma once
// The sync cycle (one tick: Battle.net now and then, calendar, push of what
// is staged, pull, meta and news now and then) and the command-line watch.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/game/staging.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/push.hpp"

namespace kx {

// The steps of a tick, lane by lane in the order they run; the operations
// report them by these keys (`_step`), the window draws one box for each.
inline constexpr const char* PUSH_STEP_KEYS[] = {"events", "roster", "members"};
inline constexpr const char* PULL_STEP_KEYS[] = {"roster", "members", "meta", "news"};

inline constexpr int BNET_WATCH_INTERVAL_SEC = 900;
inline constexpr int META_WATCH_INTERVAL_SEC = 900;

// Wall-clock seconds at which a tick last began each timed refresh; 0 at
// start, never persisted. Shared by every tick of the process.
extern std::atomic<double> _last_bnet_watch_at;
extern std::atomic<double> _last_meta_watch_at;

// One tick. Returns the roster result: ok, failed, needs_user (push
// conflict) or session_expired (meta and news are then left alone). Errors of the
// Battle.net and meta/news refresh are logged; errors of push and pull end
// the tick.
Result watch_once(Config& cfg, const std::filesystem::path& cfg_dir, const LogFn& log = {},
                  const StepFn& on_step = {}, bool force_meta = false);

// One tick, meta and news not forced.
Result cmd_sync(Config& cfg, const std::filesystem::path& cfg_dir, const LogFn& log = {},
                const StepFn& on_step = {});

// The watch interval in seconds: pull_interval_seconds, 120 when absent or
// 0, never below 30.
int watch_interval_seconds(const Config& cfg);

// Ticks forever with one pause of the interval after each tick. Returns ok
// once the process is interrupted (Ctrl+C); an error raised by a tick is
// logged ("Watch error: …") and the next tick comes after the pause.
Result cmd_watch(Config& cfg, const std::filesystem::path& cfg_dir, const LogFn& log = {});

// The operations and facilities a tick and the watch loop use; tests
// replace them to observe the order of the steps.
struct WatchDeps {
    std::function<double()> now;  // wall-clock seconds
    std::function<Result(Config&, const LogFn&, bool open_browser)> bnet_sync;
    std::function<Result(Config&, const std::filesystem::path&, const LogFn&, const StepFn&)> push_calendar;
    std::function<StagedRequest(const Config&)> staged_pushprep;
    std::function<std::string(const Config&)> pushprep_hash;
    std::function<Result(Config&, const std::filesystem::path&, const PushOptions&, const LogFn&,
                         const StepFn&)>
        push;
    std::function<void(Config&, const std::filesystem::path&, const Config&,
                       const std::optional<std::string>&)>
        persist_push_ack;
    std::function<std::optional<long long>(const Config&)> local_data_revision;
    std::function<Result(Config&, const std::filesystem::path&, bool force, const LogFn&, const StepFn&)>
        pull;
    std::function<bool(const Config&)> class_meta_missing_or_stale;
    std::function<Result(Config&, const LogFn&, const std::filesystem::path& cfg_path, const StepFn&)>
        ensure_class_meta;
    std::function<Result(Config&, const LogFn&, const std::filesystem::path& cfg_path, const StepFn&)>
        sync_news;
    // One tick of the command-line watch, under the per-user sync lock.
    std::function<void(Config&, const std::filesystem::path&, const LogFn&)> tick;
    // Pauses up to the given seconds; true when the watch must stop.
    std::function<bool(double seconds)> wait;
    std::function<bool()> stop_requested;
};
WatchDeps default_watch_deps();
// The process's set (the real operations until a test replaces them).
WatchDeps& watch_deps();

}  // namespace kx
