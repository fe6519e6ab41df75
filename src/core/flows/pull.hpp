#pragma once
// The whole pull, as the window's Pull button and `korvane pull` run it: the
// roster data file, then the class tool's meta data and the news.
#include <filesystem>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/config/settings.hpp"

namespace kx {

// Reports the push lane as skipped, pulls the roster (unconditionally),
// then refreshes meta and news unless the site refused the session. A
// failing meta or news refresh is logged and marked on its step; it never
// changes the result, which is the roster pull's. `cfg_path` is where the
// meta and news hashes are saved. Throws CompanionError only from
// validate_settings.
Result cmd_pull_all(Settings& settings, const std::filesystem::path& cfg_path, const Reporter& report = {});

}  // namespace kx
