#include "core/config/paths.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/base/files.hpp"

#include "core/base/json.hpp"
#include "core/config/paths_platform.hpp"

namespace kx {

namespace {

fs::path rel(const char* slash_path) {
    fs::path out;
    std::string s(slash_path);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t next = s.find('/', pos);
        if (next == std::string::npos) next = s.size();
        if (next > pos) out /= s.substr(pos, next - pos);
        pos = next + 1;
    }
    return out;
}

const char* const LEGACY_APP_DIR_NAMES[] = {"Korvane/Marlet", "Korvane/KXCompanion"};

// Copies content, permission bits and file times through a sibling
// temporary file, so an interrupted copy never leaves a partial file behind.
void copy_with_times(const fs::path& from, const fs::path& to) {
    static std::atomic<unsigned> counter{0};
    fs::path tmp = to;
    tmp += ".migrate" + std::to_string(counter++);
    std::error_code ec;
    fs::remove(tmp, ec);
    try {
        fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
        paths_platform::copy_file_times(from, tmp);
        fs::rename(tmp, to);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
}

}  // namespace

bool is_frozen() { return KX_FROZEN != 0; }

fs::path app_data_dir() {
    fs::path dir = paths_platform::appdata_base() / rel(APP_DIR_NAME);
    fs::create_directories(dir);
    return dir;
}

std::vector<fs::path> legacy_app_data_dirs() {
    fs::path base = paths_platform::appdata_base();
    std::vector<fs::path> out;
    for (const char* name : LEGACY_APP_DIR_NAMES) out.push_back(base / rel(name));
    return out;
}

bool migrate_legacy_config(const fs::path& target_dir) {
    std::error_code ec;
    if (fs::is_regular_file(target_dir / CONFIG_NAME, ec)) return false;
    for (const fs::path& old_dir : legacy_app_data_dirs()) {
        fs::path old_cfg = old_dir / CONFIG_NAME;
        if (!fs::is_regular_file(old_cfg, ec)) continue;
        fs::create_directories(target_dir);
        // The ETag cache first: config.json appearing is what ends migration.
        fs::path old_etag = old_dir / ETAG_CACHE;
        if (fs::is_regular_file(old_etag, ec)) copy_with_times(old_etag, target_dir / ETAG_CACHE);
        copy_with_times(old_cfg, target_dir / CONFIG_NAME);
        return true;
    }
    return false;
}

fs::path default_config_dir() {
    if (is_frozen()) {
        fs::path dir = app_data_dir();
        migrate_legacy_config(dir);
        return dir;
    }
    return program_dir();
}

fs::path default_config_path() { return default_config_dir() / CONFIG_NAME; }

fs::path gui_config_path() {
    fs::path dir = app_data_dir();
    migrate_legacy_config(dir);
    fs::path user_cfg = dir / CONFIG_NAME;
    std::error_code ec;
    if (is_frozen() || fs::exists(user_cfg, ec)) return user_cfg;
    return default_config_path();
}

std::string default_wow_path() {
    static const char* const CANDIDATES[] = {
        R"(C:\Program Files (x86)\World of Warcraft\_retail_)",
        R"(C:\Program Files\World of Warcraft\_retail_)",
        R"(D:\World of Warcraft\_retail_)",
    };
    for (const char* c : CANDIDATES) {
        std::error_code ec;
        if (fs::is_directory(fs::path(c), ec)) return c;
    }
    return CANDIDATES[0];
}

const char* const WINDOW_MODULE_FILE = KX_WINDOW_MODULE_FILE;

std::vector<std::filesystem::path> window_module_dirs(const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> dirs{program_dir};
#ifdef KX_WINDOW_MODULE_RELDIR
    dirs.push_back((program_dir / KX_WINDOW_MODULE_RELDIR).lexically_normal());
#endif
    return dirs;
}

std::filesystem::path installed_window_module(const std::filesystem::path& program_dir) {
    for (const auto& dir : window_module_dirs(program_dir)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / WINDOW_MODULE_FILE, ec)) return dir / WINDOW_MODULE_FILE;
    }
    return {};
}

}  // namespace kx
