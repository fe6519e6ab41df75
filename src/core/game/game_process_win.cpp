/*
 * Finds a running game client on Windows by walking a process snapshot and comparing each
 * executable name, without regard to case, with the game's program names. It returns the first
 * match.
 */
#include "core/base/win32.hpp"

#include <tlhelp32.h>

#include "core/game/game_process.hpp"

namespace kx {

namespace {

const wchar_t* const GAME_PROGRAMS[] = {L"Wow.exe", L"WowT.exe", L"WowB.exe", L"WowClassic.exe"};

}  // namespace

std::optional<std::string> running_game_process() {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snap, &entry); more && !found; more = ::Process32NextW(snap, &entry))
        for (const wchar_t* program : GAME_PROGRAMS)
            if (::_wcsicmp(entry.szExeFile, program) == 0) {
                found = std::string();
                // The names are plain ASCII, so narrowing each wide character keeps them
                // unchanged.
                for (const wchar_t* c = program; *c; ++c) found->push_back(static_cast<char>(*c));
                break;
            }
    ::CloseHandle(snap);
    return found;
}

}  // namespace kx
