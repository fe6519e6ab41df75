/*
 * Answers the doctor's questions on Windows: the home folder from USERPROFILE, shown as
 * "%USERPROFILE%", and the programs holding a file from a Restart Manager session; the lock holder
 * is the first of those.
 */
#include "core/base/win32.hpp"

#include <restartmanager.h>

#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/flows/doctor_platform.hpp"

namespace kx::doctor_platform {

namespace fs = std::filesystem;

fs::path home_folder() {
    wchar_t buf[32768];
    DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buf, 32768);
    // Zero means the variable is unset, and a result at or above the buffer size means it did not
    // fit; either gives an empty path.
    if (n == 0 || n >= 32768) return {};
    return fs::path(std::wstring(buf, n));
}

const char* home_placeholder() { return "%USERPROFILE%"; }

// The Restart Manager names the processes that have a file open.
std::vector<std::string> programs_holding(const fs::path& file) {
    std::vector<std::string> out;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    // If no session starts, nothing is reported; once one starts, it is ended before whatever was
    // gathered is returned.
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return out;
    const std::wstring name = file.wstring();
    LPCWSTR files[] = {name.c_str()};
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        UINT needed = 0, count = 0;
        DWORD reasons = 0;
        // The first call passes no buffer and only learns how many processes there are;
        // ERROR_MORE_DATA with a non-zero count is the one case that reads them.
        DWORD rc = ::RmGetList(session, &needed, &count, nullptr, &reasons);
        if (rc == ERROR_MORE_DATA && needed > 0) {
            std::vector<RM_PROCESS_INFO> infos(needed);
            // On input, count is the room in the buffer.
            count = needed;
            if (::RmGetList(session, &needed, &count, infos.data(), &reasons) == ERROR_SUCCESS) {
                const DWORD self = ::GetCurrentProcessId();
                for (UINT i = 0; i < count; ++i) {
                    if (infos[i].Process.dwProcessId == self) continue;
                    out.push_back(path_text(fs::path(std::wstring(infos[i].strAppName))) + " (" +
                                  std::to_string(infos[i].Process.dwProcessId) + ")");
                }
            }
        }
    }
    ::RmEndSession(session);
    return out;
}

std::optional<std::string> lock_holder(const fs::path& file) {
    std::vector<std::string> holders = programs_holding(file);
    if (holders.empty()) return std::nullopt;
    // Only the first process in the Restart Manager's order is named.
    return holders.front();
}

}  // namespace kx::doctor_platform
