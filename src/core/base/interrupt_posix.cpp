/*
 * POSIX side of the stop request. The SIGINT handler sets the flag and writes a byte to a
 * self-pipe, and wait_until polls the pipe's read end until the deadline. Both ends are
 * non-blocking and close-on-exec. The pipe is made once, on the first install or wait.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <atomic>

#include "core/base/interrupt.hpp"
#include "core/base/interrupt_platform.hpp"

namespace kx::interrupt_platform {

namespace {

// Self-pipe: the handler writes one byte and it is never read, so every
// later wait sees the pipe readable and returns at once.
std::atomic<int> g_pipe_read{-1};
std::atomic<int> g_pipe_write{-1};

void ensure_pipe() {
    static const bool made = [] {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        for (int fd : fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        g_pipe_read = fds[0];
        g_pipe_write = fds[1];
        return true;
    }();
    (void)made;
}

extern "C" void on_sigint(int) {
    // Saved and restored so the interrupted code does not see errno changed by the pipe write.
    int saved = errno;
    request_interrupt();
    errno = saved;
}

}  // namespace

void wake_waiters() {
    int fd = g_pipe_write.load();
    if (fd >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    }
}

void install_handler() {
    ensure_pipe();
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the process
    ::sigaction(SIGINT, &sa, nullptr);
}

bool wait_until(std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    ensure_pipe();
    for (;;) {
        if (interrupted()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{g_pipe_read.load(), POLLIN, 0};
        // Each poll waits at most a minute so the count fits an int; the loop then rechecks the
        // deadline.
        int ms = left > 1000 * 60 ? 1000 * 60 : static_cast<int>(left);
        int rc = ::poll(&p, 1, ms);
        if (rc > 0) return true;
        // EINTR, such as from SIGINT itself, loops back to recheck the flag; other poll errors
        // return the flag.
        if (rc < 0 && errno != EINTR) return interrupted();
    }
}

}  // namespace kx::interrupt_platform
