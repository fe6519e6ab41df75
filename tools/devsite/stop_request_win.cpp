#include "core/base/win32.hpp"

#include "stop_request.hpp"

namespace kx::devsite {

namespace {

HANDLE stop_event() {
    static HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ev;
}

BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    SetEvent(stop_event());
    return TRUE;
}

}  // namespace

void hold_stop_requests() {
    stop_event();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop_request() { WaitForSingleObject(stop_event(), INFINITE); }

}  // namespace kx::devsite
