/*
 * Runs the whole pull for the window and the command line through the shared refresh walk, as the
 * pull caller and never forced.
 */
#include "core/flows/pull.hpp"

#include <string>

#include "core/flows/refresh.hpp"
#include "core/flows/sync.hpp"
#include "core/roster/pull.hpp"

namespace kx {

Result cmd_pull_all(Settings& settings, const std::filesystem::path& cfg_path, const Reporter& report) {
    for (const char* key : PUSH_STEP_KEYS) report.step(Lane::push, key, StepState::skip, "pull");
    const std::string token = auth_bearer(settings);
    // Every step reports through a reporter built to hide the bearer token.
    const Reporter tell = report.hiding(token);
    return walk_refresh_steps({.settings = settings,
                               .cfg_dir = cfg_path.parent_path(),
                               .cfg_path = cfg_path,
                               .report = tell,
                               .caller = RefreshCaller::pull,
                               .force = false});
}

}  // namespace kx
