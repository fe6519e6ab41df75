#pragma once
// The whole pull, as the window's Pull button and `korvane pull` run it: the
// refresh steps in order (the roster data file, the class tool's meta data,
// the news).
#include <filesystem>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/config/settings.hpp"

namespace kx {

// Reports the push lane as skipped, then walks the refresh steps: the
// roster (unconditionally), then the data refreshes whose addon is
// installed, unless the site refused the session. A failing data refresh
// is logged and marked on its step; it never changes the result, which is
// the roster pull's. `cfg_path` is where the data hashes are saved.
Result cmd_pull_all(Settings& settings, const std::filesystem::path& cfg_path, const Reporter& report = {});

}  // namespace kx
