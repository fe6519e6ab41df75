#include "core/base/win32.hpp"

// After <windows.h>, which they need.
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/update/update_os.hpp"
#include "i18n/i18n.hpp"

namespace kx::update_os {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> authenticode_check(const fs::path& file) {
    std::wstring wpath = file.wstring();
    WINTRUST_FILE_INFO fi{};
    fi.cbStruct = sizeof fi;
    fi.pcwszFilePath = wpath.c_str();
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA wd{};
    wd.cbStruct = sizeof wd;
    wd.dwUIChoice = WTD_UI_NONE;
    wd.fdwRevocationChecks = WTD_REVOKE_NONE;
    wd.dwUnionChoice = WTD_CHOICE_FILE;
    wd.pFile = &fi;
    wd.dwStateAction = WTD_STATEACTION_VERIFY;
    LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    wd.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    if (rc == ERROR_SUCCESS) return std::nullopt;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(rc));
    return i18n::t("update.signature_invalid", {{"code", code}});
}

}  // namespace

std::optional<fs::path> env_path(const char* name) {
    std::wstring wname(name, name + std::strlen(name));
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v || !*v) return std::nullopt;
    return fs::path(v);
}

void fill_platform(UpdatePlatform& p) {
    p.pid = [] { return static_cast<unsigned long>(GetCurrentProcessId()); };
    p.installer_supported = true;
    p.script_supported = true;
    p.check_signature = authenticode_check;
}

}  // namespace kx::update_os
