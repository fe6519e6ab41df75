#include "core/base/win32.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/update/launch.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w, size_t len) {
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

Environment current_environment() {
    Environment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::string entry = narrow(p, wcslen(p));
        // Names may begin with '=' (the per-drive folders): look past it.
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    return env;
}

void launch_detached(const LaunchSpec& spec) {
    std::wstring wcmd = widen(windows_command_line(spec));
    std::wstring wprog = spec.program.wstring();
    if (!spec.program.has_parent_path()) {
        // A bare name (cmd.exe) is the system's own, never one found in the
        // working folder.
        wchar_t sys[MAX_PATH];
        UINT n = GetSystemDirectoryW(sys, MAX_PATH);
        if (n > 0 && n < MAX_PATH) wprog = std::wstring(sys, n) + L"\\" + wprog;
    }
    std::wstring wcwd = spec.cwd.wstring();

    std::wstring block;
    if (spec.env) {
        // The block is sorted by name without regard to case, as Windows keeps it.
        std::vector<std::pair<std::string, std::string>> vars(spec.env->begin(), spec.env->end());
        std::stable_sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) {
            return lower_ascii(a.first) < lower_ascii(b.first);
        });
        for (const auto& [k, v] : vars) {
            block += widen(k + "=" + v);
            block.push_back(L'\0');
        }
        if (vars.empty()) block.push_back(L'\0');
        block.push_back(L'\0');
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = static_cast<DWORD>(spec.creation_flags) | (spec.env ? CREATE_UNICODE_ENVIRONMENT : 0);
    BOOL ok =
        CreateProcessW(wprog.c_str(), wcmd.data(), nullptr, nullptr, FALSE, flags,
                       spec.env ? block.data() : nullptr, wcwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    if (!ok) {
        DWORD err = GetLastError();
        throw CompanionError(i18n::t("update.cannot_start", {{"program", path_text(spec.program)},
                                                             {"err", "WinError " + std::to_string(err)}}));
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace kx
