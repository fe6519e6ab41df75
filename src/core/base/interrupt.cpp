#include "core/base/interrupt.hpp"

#include <atomic>
#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace kx {

namespace {

std::atomic<bool> g_stop{false};

#ifdef _WIN32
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
#else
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
    int saved = errno;
    request_interrupt();
    errno = saved;
}
#endif

}  // namespace

void request_interrupt() {
    g_stop.store(true);
#ifdef _WIN32
    SetEvent(stop_event());
#else
    int fd = g_pipe_write.load();
    if (fd >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    }
#endif
}

bool interrupted() { return g_stop.load(); }

void install_interrupt_handler() {
#ifdef _WIN32
    stop_event();
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    ensure_pipe();
    struct sigaction sa{};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the process
    ::sigaction(SIGINT, &sa, nullptr);
#endif
}

bool wait_interrupt(double seconds) {
    if (interrupted()) return true;
    if (!(seconds > 0)) return interrupted();
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                                       seconds > 1e7 ? 1e7 : seconds));
#ifdef _WIN32
    HANDLE ev = stop_event();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return interrupted();
        DWORD ms = left > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
        if (WaitForSingleObject(ev, ms) == WAIT_OBJECT_0) return true;
    }
#else
    ensure_pipe();
    for (;;) {
        if (interrupted()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{g_pipe_read.load(), POLLIN, 0};
        int ms = left > 1000 * 60 ? 1000 * 60 : static_cast<int>(left);
        int rc = ::poll(&p, 1, ms);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return interrupted();
    }
#endif
}

}  // namespace kx
