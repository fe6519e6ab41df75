#pragma once
// Addon downloads of the stand-in site: the manifest, the archives, the
// class-tool download and the meta and news data.
//
// Test switches:
//   manifest404=1    the first manifest location answers 404 (=all: both)
//   meta404=1        the meta data answers 404 (no current snapshot)
//   news404=1        the news data answers 404
//   nested_wardrobe=1  KorvaneWardrobe.zip is one folder of another name
//   meta_stamp=TEXT  the generation stamp of the meta data
// Files in --data-dir take precedence: korvane-addons.json replaces the
// built-in manifest, downloads/<name> replaces a built-in archive.
#include <functional>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "devsite.hpp"

namespace kx::devsite {

// Other areas add their own members to the built-in manifest (for example
// the client release block) from their own route file.
std::vector<std::function<void(Site&, json&)>>& manifest_extenders();

// The built-in manifest: every addon at the version its archive carries.
json addon_manifest(Site& site);

}  // namespace kx::devsite
