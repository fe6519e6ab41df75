#pragma once
// The news addon's data file, downloaded from the site.
#include <filesystem>
#include <optional>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// <wow_path>/Interface/AddOns/KorvaneNews/Data/NewsData.lua
std::filesystem::path news_lua_path(const Settings& settings);

// ok written or skipped, failed on an error; request failures throw CompanionError after
// the `news` step was set to run. A matching x-news-hash skips without
// looking at the file (unless force). An empty cfg_path keeps the hash in
// memory only, for a caller that saves itself.
Result sync_news(Settings& settings, const Reporter& report = {}, bool force = false,
                 const std::optional<std::filesystem::path>& cfg_path = std::nullopt);

}  // namespace kx
