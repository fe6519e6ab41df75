#include "core/base/win32.hpp"

// After <windows.h>, which it needs.
#include <shellapi.h>

#include <string>

#include "core/flows/browser_platform.hpp"

namespace kx::browser_platform {

bool system_open(const std::string& url) {
    int n = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), w.data(), n);
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

}  // namespace kx::browser_platform
