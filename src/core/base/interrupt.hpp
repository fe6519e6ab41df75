#pragma once
// Process-wide stop request (Ctrl+C) that long-running loops can wait on.

namespace kx {

// Installs the Ctrl+C handler (SIGINT on POSIX, the console control handler
// on Windows). After the first Ctrl+C the default action is restored, so a
// second one ends a process that does not stop by itself.
void install_interrupt_handler();

// True once Ctrl+C was pressed (or request_interrupt() was called).
bool interrupted();

// Waits up to `seconds`; returns true at once when interrupted, false when
// the time ran out.
bool wait_interrupt(double seconds);

// Raises the stop request from code (safe inside a signal handler).
void request_interrupt();

}  // namespace kx
