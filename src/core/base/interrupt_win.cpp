/*
 * Windows side of the stop request. A manual-reset event, created at first use, is set on a stop
 * request and waited on by wait_until. The console handler removes itself after Ctrl+C or
 * Ctrl+Break, so the next press gets the default action and ends the process.
 */
#include "core/base/win32.hpp"

#include "core/base/interrupt.hpp"
#include "core/base/interrupt_platform.hpp"

namespace kx::interrupt_platform {

namespace {

HANDLE stop_event() {
    static HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset: wakes every waiter
    return ev;
}

BOOL WINAPI on_console_event(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        request_interrupt();
        SetConsoleCtrlHandler(on_console_event, FALSE);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void wake_waiters() { SetEvent(stop_event()); }

void install_handler() {
    stop_event();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool wait_until(std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    HANDLE ev = stop_event();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return interrupted();
        // Keeps each wait below INFINITE (0xFFFFFFFF); longer waits take more turns of the loop.
        DWORD ms = left > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
        if (WaitForSingleObject(ev, ms) == WAIT_OBJECT_0) return true;
    }
}

}  // namespace kx::interrupt_platform
