#include "core/base/win32.hpp"

#include <string>

#include "core/update/install_layout.hpp"

namespace kx::install_layout {

namespace {

HANDLE open_window_up_event() {
    const std::wstring name = std::wstring(WINDOW_UP_EVENT) + std::to_wstring(GetCurrentProcessId());
    return OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
}

}  // namespace

void announce_window_up() {
    HANDLE event = open_window_up_event();
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
}

bool started_by_launcher() {
    HANDLE event = open_window_up_event();
    if (!event) return false;
    CloseHandle(event);
    return true;
}

}  // namespace kx::install_layout
