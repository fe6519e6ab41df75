#pragma once
// The per-system half of the stop request (interrupt_posix.cpp or
// interrupt_win.cpp); only interrupt.cpp calls these.
#include <chrono>

namespace kx::interrupt_platform {

// Wakes every wait_until in progress; safe inside a signal handler.
void wake_waiters();
// Routes Ctrl+C to request_interrupt(), once; a second one ends the process.
void install_handler();
// True when woken before `deadline`, false when the time ran out.
bool wait_until(std::chrono::steady_clock::time_point deadline);

}  // namespace kx::interrupt_platform
