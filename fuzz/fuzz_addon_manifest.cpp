// The addon manifest and the status rows built from it: any body gives a
// manifest or the parser's CompanionError; the rows never offer a
// downgrade, never call two versions newer than each other, and show a
// published version without blanks at either end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/addons/catalog.hpp"
#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/net/downloads.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        fs::path d = fs::temp_directory_path() / ("kx_fuzz_addon_manifest_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    // First line: the version every installed addon's .toc states; the rest
    // is the manifest's body.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\n');
    if (split == std::string::npos) return 0;
    const std::string installed = text.substr(0, split);
    kx::json manifest;
    try {
        manifest = kx::parse_addon_manifest(std::string_view(text).substr(split + 1));
    } catch (const kx::CompanionError&) {
        return 0;
    }
    std::vector<std::string> folders{kx::SHARED_ADDON_FOLDER};
    std::vector<std::string> tocs{"KorvaneShared.toc"};
    for (const auto& e : kx::ADDON_CATALOG) {
        folders.push_back(e.folder);
        tocs.push_back(e.toc);
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        fs::create_directories(root / folders[i]);
        std::ofstream(root / folders[i] / tocs[i], std::ios::binary)
            << "## Title: x\n## Version: " << installed << "\n";
    }
    const kx::AddonStatusList rows = kx::addon_status_rows(root, manifest);
    if (rows.size() != kx::ADDON_CATALOG.size()) std::abort();
    for (const auto& r : rows) {
        if (r.latest && (r.latest->empty() || kx::trim(*r.latest) != *r.latest)) std::abort();
        if (r.update_available && !r.latest && r.id != "class") std::abort();
        if (!r.latest || !r.version) continue;
        if (kx::version_is_newer(*r.latest, *r.version) && kx::version_is_newer(*r.version, *r.latest))
            std::abort();
        // The class tool also updates to its full package whatever the versions.
        if (r.id != "class" && r.update_available && !kx::version_is_newer(*r.latest, *r.version))
            std::abort();
    }
    return 0;
}
