/*
 * Keeps the process-wide stop flag and hands waiting and waking to the per-system half. The flag
 * is set before waiters are woken, so every woken wait sees it.
 */
#include "core/base/interrupt.hpp"

#include <atomic>
#include <chrono>

#include "core/base/interrupt_platform.hpp"

namespace kx {

namespace {

std::atomic<bool> g_stop{false};

}  // namespace

void request_interrupt() {
    g_stop.store(true);
    interrupt_platform::wake_waiters();
}

bool interrupted() { return g_stop.load(); }

void install_interrupt_handler() { interrupt_platform::install_handler(); }

bool wait_interrupt(double seconds) {
    if (interrupted()) return true;
    if (!(seconds > 0)) return interrupted();
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(seconds > 1e7 ? 1e7 : seconds));
    return interrupt_platform::wait_until(deadline);
}

}  // namespace kx
