#pragma once
// The data refreshes of the pull lane (roster, class meta data, news), as
// one list that the sync tick, the whole pull and the login all walk: each
// entry says when it runs and which operation runs it.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/config/settings.hpp"

namespace kx {

// Who walks the list.
enum class RefreshCaller { tick, pull, login };

// Whose role a refresh needs.
enum class RefreshRole { anyone, officer };

// What an operation gets for one run.
struct RefreshRun {
    Settings& settings;
    std::filesystem::path cfg_dir;  // the folder of config.json
    // Where the data hashes are saved (absent: the default config.json;
    // empty: memory only, for a caller that saves itself).
    std::optional<std::filesystem::path> cfg_path;
    const Reporter& report;
    RefreshCaller caller;
    bool force;  // write even when the site's hash is the one kept
};

struct RefreshStep {
    const char* key;        // its box on the pull lane
    const char* label_key;  // the box's caption in the catalog
    // A second box its operation reports, drawn after the first; or none.
    const char* second_box = nullptr;
    const char* second_label_key = nullptr;
    // When it runs: the catalog key of the addon whose data it writes (not
    // installed: skipped), the role, a session.
    const char* addon = nullptr;
    RefreshRole role = RefreshRole::anyone;
    bool needs_session = false;
    bool at_login = false;
    // The tick runs it at most this often (0: every tick) unless forced or
    // `stale` says its data is missing or outdated.
    int every_sec = 0;
    bool (*stale)(const Settings&) = nullptr;
    // Its result is the caller's result (the roster's); a push that went
    // through has run it already.
    bool decides_result = false;
    bool run_by_push = false;
    // Its error, logged with {err}; none: the error ends the caller.
    const char* failure_key = nullptr;
    Result (*run)(const RefreshRun&) = nullptr;
};

// The operations of the list's entries.
Result refresh_roster(const RefreshRun& run);
Result refresh_class_meta(const RefreshRun& run);
Result refresh_news(const RefreshRun& run);
bool class_meta_is_stale(const Settings& settings);

inline constexpr int META_WATCH_INTERVAL_SEC = 900;

inline constexpr std::array REFRESH_STEPS{
    RefreshStep{.key = "roster",
                .label_key = "step_roster",
                .second_box = "members",
                .second_label_key = "step_members",
                .decides_result = true,
                .run_by_push = true,
                .run = refresh_roster},
    RefreshStep{.key = "meta",
                .label_key = "step_meta",
                .addon = "class",
                .at_login = true,
                .every_sec = META_WATCH_INTERVAL_SEC,
                .stale = class_meta_is_stale,
                .failure_key = "pull.meta_failed",
                .run = refresh_class_meta},
    RefreshStep{.key = "news",
                .label_key = "step_news",
                .addon = "news",
                .needs_session = true,
                .at_login = true,
                .every_sec = META_WATCH_INTERVAL_SEC,
                .failure_key = "pull.news_failed",
                .run = refresh_news},
};

// The pull lane's boxes, in the list's order.
inline constexpr auto PULL_STEP_KEYS = [] {
    constexpr std::size_t n = [] {
        std::size_t count = 0;
        for (const RefreshStep& s : REFRESH_STEPS) count += s.second_box ? 2 : 1;
        return count;
    }();
    std::array<const char*, n> keys{};
    std::size_t i = 0;
    for (const RefreshStep& s : REFRESH_STEPS) {
        keys[i++] = s.key;
        if (s.second_box) keys[i++] = s.second_box;
    }
    return keys;
}();

// The catalog key of a pull-lane box's caption; nullptr for no such box.
const char* pull_step_label_key(const char* key);

// Wall-clock seconds at which each entry last began in a tick; 0 until
// then, never persisted. A watch (or a window) keeps one for all its ticks.
struct RefreshTimes {
    std::array<double, REFRESH_STEPS.size()> began{};
};

// Whether the addon with this catalog key is installed in the game folder.
bool addon_installed(const Settings& settings, const char* key);

// Whether the entry runs for this caller and these settings (`addon_present`:
// its addon, if it names one, is installed), else reports it skipped with
// why and says no. The tick's interval is the tick's own.
bool refresh_applies(const RefreshStep& step, const RefreshRun& run, bool addon_present);

// Runs the entry's operation (or a stand-in for it). An error of an entry
// with a failure sentence is logged and marked on its box (result failed);
// any other propagates.
Result guarded_refresh(const RefreshStep& step, const RefreshRun& run,
                       const std::function<Result()>& operation);

// The operation when the entry applies.
Result run_refresh(const RefreshStep& step, const RefreshRun& run);

// The whole list for a pull or a login: every entry that applies, in order,
// ended early by an expired session. Returns the result of the entries
// that decide it (ok when none ran).
Result walk_refresh_steps(const RefreshRun& run);

}  // namespace kx
