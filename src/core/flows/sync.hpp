#pragma once
// The sync cycle (one tick: Battle.net now and then, calendar, push of what
// is staged, pull, meta and news now and then) and the command-line watch.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/flows/refresh.hpp"
#include "core/game/staging.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/push.hpp"

namespace kx {

// The push lane's boxes, in the order they run; the pull lane's are the
// refresh steps' (`PULL_STEP_KEYS`). The operations report them by these
// keys (`Reporter::step`), the window draws one box for each.
inline constexpr std::array PUSH_STEP_KEYS{"events", "roster", "members"};

inline constexpr int BNET_WATCH_INTERVAL_SEC = 900;

// Wall-clock seconds at which a tick last began each timed refresh; 0 at
// first, never persisted. A watch, and a window, keeps one for all its ticks.
struct SyncTimes {
    double bnet_at = 0;
    RefreshTimes refresh;
};

// One tick. Returns the roster result: ok, failed, needs_user (push
// conflict) or session_expired (meta and news are then left alone). Errors of the
// Battle.net and meta/news refresh are logged; errors of push and pull end
// the tick.
Result watch_once(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report,
                  SyncTimes& times, bool force_meta = false);

// One tick, meta and news not forced.
Result cmd_sync(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report = {});

// The watch interval in seconds: pull_interval_seconds, 120 when absent or
// 0, never below 30.
int watch_interval_seconds(const Settings& settings);

// Ticks forever with one pause of the interval after each tick. Returns ok
// once the process is interrupted (Ctrl+C); an error raised by a tick is
// logged ("Watch error: …") and the next tick comes after the pause.
Result cmd_watch(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report = {});

// What a tick and the watch loop call: the real operations, unless a test
// derives and overrides the ones it observes.
class SyncOperations {
public:
    virtual ~SyncOperations() = default;
    virtual double now();  // wall-clock seconds
    virtual Result bnet_sync(Settings& settings, const Reporter& report, bool open_browser);
    virtual Result push_calendar(Settings& settings, const std::filesystem::path& cfg_dir,
                                 const Reporter& report);
    virtual StagedRequest staged_pushprep(const Settings& settings);
    virtual std::string pushprep_hash(const Config& payload);
    virtual Result push(Settings& settings, const std::filesystem::path& cfg_dir, const PushOptions& opts,
                        const Reporter& report);
    virtual void persist_push_ack(Settings& settings, const std::filesystem::path& cfg_dir,
                                  const Config& payload, const std::optional<std::string>& revision);
    virtual std::optional<long long> local_data_revision(const Settings& settings);
    // One entry's operation of the refresh steps (`RefreshStep::run`), whether its
    // addon is installed, and whether its data is missing or outdated
    // (`RefreshStep::stale`).
    virtual Result refresh(const RefreshStep& step, const RefreshRun& run);
    virtual bool addon_installed(const Settings& settings, const char* key);
    virtual bool refresh_stale(const RefreshStep& step, const Settings& settings);
    // One tick of the command-line watch, under the per-user sync lock.
    virtual void tick(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report,
                      SyncTimes& times);
    // Pauses up to the given seconds; true when the watch must stop.
    virtual bool wait(double seconds);
    virtual bool stop_requested();
};

// The tick and the watch with operations of the caller's choosing.
Result watch_once(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report,
                  SyncTimes& times, bool force_meta, SyncOperations& ops);
Result cmd_watch(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report,
                 SyncOperations& ops);

}  // namespace kx
