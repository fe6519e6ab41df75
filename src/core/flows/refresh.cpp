#include "core/flows/refresh.hpp"

#include <cstring>
#include <exception>
#include <string>

#include "core/addons/catalog.hpp"
#include "core/addons/class_meta.hpp"
#include "core/addons/install.hpp"
#include "core/addons/news.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/game/game_folder.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

Result refresh_roster(const RefreshRun& run) {
    // A watch runs on for hours: each tick checks its configuration again
    // (a game folder can go away, the window's form can change).
    if (run.caller == RefreshCaller::tick) validate_settings(run.settings);
    return cmd_pull(run.settings, run.cfg_dir, true, run.report);
}

Result refresh_class_meta(const RefreshRun& run) {
    // The tick also puts back a class tool installed without its meta data.
    if (run.caller == RefreshCaller::tick)
        return ensure_class_meta_builds(run.settings, run.report, run.cfg_path);
    return sync_class_meta(run.settings, run.report, run.force, run.cfg_path);
}

Result refresh_news(const RefreshRun& run) {
    return sync_news(run.settings, run.report, run.force, run.cfg_path);
}

bool class_meta_is_stale(const Settings& settings) { return class_meta_missing_or_stale(settings); }

const char* pull_step_label_key(const char* key) {
    for (const RefreshStep& s : REFRESH_STEPS) {
        if (std::strcmp(s.key, key) == 0) return s.label_key;
        if (s.second_box && std::strcmp(s.second_box, key) == 0) return s.second_label_key;
    }
    return nullptr;
}

bool addon_installed(const Settings& settings, const char* key) {
    if (trim(settings.wow_path).empty()) return false;
    const AddonEntry& addon = catalog_entry(key);
    return existing_toc(addons_root(settings) / addon.folder / addon.toc).has_value();
}

bool refresh_applies(const RefreshStep& step, const RefreshRun& run, bool addon_present) {
    if (run.caller == RefreshCaller::login && !step.at_login) return false;
    const char* why = nullptr;
    if (step.role == RefreshRole::officer && !run.settings.is_officer)
        why = "member";
    else if (step.needs_session && !has_session(run.settings))
        why = "login";
    else if (step.addon && !addon_present)
        // Written into a game without its addon, the data would leave a
        // folder behind that holds nothing but the data file.
        why = "addon";
    if (!why) return true;
    run.report.step(Lane::pull, step.key, StepState::skip, why);
    if (step.second_box) run.report.step(Lane::pull, step.second_box, StepState::skip, why);
    return false;
}

Result guarded_refresh(const RefreshStep& step, const RefreshRun& run,
                       const std::function<Result()>& operation) {
    if (!step.failure_key) return operation();
    try {
        return operation();
    } catch (const std::exception& e) {
        // A failed refresh is the user's to read, not the caller's result.
        run.report.line(i18n::t(step.failure_key, {{"err", e.what()}}));
        run.report.step(Lane::pull, step.key, StepState::err, e.what());
        return Result::failed;
    }
}

Result run_refresh(const RefreshStep& step, const RefreshRun& run) {
    const bool present = !step.addon || addon_installed(run.settings, step.addon);
    if (!refresh_applies(step, run, present)) return Result::ok;
    return guarded_refresh(step, run, [&] { return step.run(run); });
}

Result walk_refresh_steps(const RefreshRun& run) {
    Result result = Result::ok;
    for (const RefreshStep& step : REFRESH_STEPS) {
        const Result r = run_refresh(step, run);
        // Without a session the site refuses the rest too.
        if (r == Result::session_expired) return r;
        if (step.decides_result) result = r;
    }
    return result;
}

}  // namespace kx
