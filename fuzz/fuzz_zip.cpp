// Zip checking and extraction from bytes: nothing lands outside the
// destination, no link is made, names stay within the bounds and distinct
// the way Windows compares them, a refused archive leaves the destination as
// it was (here: not there at all), and only CompanionError escapes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/addons/archive.hpp"
#include "core/base/errors.hpp"

namespace fs = std::filesystem;

namespace {

// Only the destination may appear in the box, and below it only plain
// files and folders.
void check_box(const fs::path& box, const fs::path& dest) {
    for (const auto& e : fs::directory_iterator(box))
        if (e.path() != dest) {
            std::fprintf(stderr, "outside the destination: %s\n", e.path().c_str());
            std::abort();
        }
    if (!fs::exists(fs::symlink_status(dest))) return;
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        auto st = fs::symlink_status(e.path());
        if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
            std::fprintf(stderr, "not a plain file or folder: %s\n", e.path().c_str());
            std::abort();
        }
    }
}

// What an accepted archive left: names within the bounds, and no two that
// Windows would take for one (letter case; the names here are ASCII or kept
// as bytes, so ASCII case is what can be checked without a second table).
void check_names(const fs::path& dest) {
    if (!fs::exists(fs::symlink_status(dest))) return;
    std::set<std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        std::string rel = e.path().lexically_relative(dest).generic_string();
        size_t depth = 1 + static_cast<size_t>(std::count(rel.begin(), rel.end(), '/'));
        if (rel.size() > kx::MAX_ENTRY_NAME_BYTES || depth > kx::MAX_ENTRY_DEPTH) {
            std::fprintf(stderr, "a name beyond the bounds: %s\n", rel.c_str());
            std::abort();
        }
        std::string folded = rel;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!seen.insert(folded).second) {
            std::fprintf(stderr, "two names Windows takes for one: %s\n", rel.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path box = [] {
        fs::path d = fs::temp_directory_path() / ("kx_fuzz_zip_" + std::to_string(::getpid())) / "box";
        fs::create_directories(d);
        return d;
    }();
    const fs::path dest = box / "dest" / "staging";
    fs::remove_all(box / "dest");
    // Small bounds keep each run quick; the checks are the same at any size.
    const kx::ZipLimits limits{.max_total_bytes = 1u << 20, .max_entries = 500};
    bool refused = false;
    try {
        kx::ZipArchive zip(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)kx::zip_file_names(zip.get());
        kx::safe_extract_zip(zip.get(), dest, limits);
    } catch (const kx::CompanionError&) {
        refused = true;
    }
    check_box(box, box / "dest");
    if (!refused) check_names(dest);
    if (refused && fs::exists(fs::symlink_status(box / "dest"))) {
        std::fprintf(stderr, "a refused archive left %s\n", (box / "dest").c_str());
        std::abort();
    }
    return 0;
}
