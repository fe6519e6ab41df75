#include "core/config/paths.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/base/files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace kx {

namespace {

#ifdef _WIN32
std::wstring env_w(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return L"";
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

fs::path home_dir() {
    std::wstring h = env_w(L"USERPROFILE");
    if (!h.empty()) return fs::path(h);
    std::wstring drive = env_w(L"HOMEDRIVE"), rest = env_w(L"HOMEPATH");
    if (!drive.empty() && !rest.empty()) return fs::path(drive + rest);
    return fs::current_path();
}

fs::path appdata_base() {
    std::wstring v = env_w(L"APPDATA");
    if (!v.empty()) return fs::path(v);
    return home_dir() / "AppData" / "Roaming";
}
#else
fs::path home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h) return fs::path(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::current_path();
}

fs::path appdata_base() { return home_dir() / ".config"; }
#endif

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
#ifdef _WIN32
        fs::last_write_time(tmp, fs::last_write_time(from));
#else
        struct stat st{};
        if (::stat(from.c_str(), &st) == 0) {
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, tmp.c_str(), times, 0);
        }
#endif
        fs::rename(tmp, to);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
}

}  // namespace

bool is_frozen() {
#if defined(KX_FROZEN) && KX_FROZEN
    return true;
#else
    return false;
#endif
}

fs::path app_data_dir() {
    fs::path dir = appdata_base() / rel(APP_DIR_NAME);
    fs::create_directories(dir);
    return dir;
}

std::vector<fs::path> legacy_app_data_dirs() {
    fs::path base = appdata_base();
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

fs::path program_dir() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) break;
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf).parent_path();
        }
        buf.resize(buf.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) == 0) {
        std::error_code ec;
        fs::path p = fs::canonical(fs::path(buf.c_str()), ec);
        return (ec ? fs::path(buf.c_str()) : p).parent_path();
    }
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return p.parent_path();
#endif
    return fs::current_path();
}

}  // namespace kx
