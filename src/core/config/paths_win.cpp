#include "core/base/win32.hpp"

#include <string>

#include "core/base/errors.hpp"
#include "core/config/paths.hpp"
#include "core/config/paths_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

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
    // Never the working folder: the configuration and the session would
    // land wherever the program happened to be started.
    throw CompanionError(
        i18n::t("config.no_user_folder", {{"vars", "APPDATA, USERPROFILE, HOMEDRIVE/HOMEPATH"}}));
}

}  // namespace

fs::path paths_platform::appdata_base() {
    std::wstring v = env_w(L"APPDATA");
    if (!v.empty()) return fs::path(v);
    return home_dir() / "AppData" / "Roaming";
}

void paths_platform::copy_file_times(const fs::path& from, const fs::path& to) {
    fs::last_write_time(to, fs::last_write_time(from));
}

fs::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

fs::path program_dir() {
    fs::path exe = executable_path();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

}  // namespace kx
