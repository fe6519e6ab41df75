// SIGUSR1 wakes the event loop through a pipe: the handler itself only
// writes one byte, which is all a signal handler may safely do.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "gui/state_report.hpp"

namespace kx::gui {

namespace {

int wake_fds[2] = {-1, -1};

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wake_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void install_state_report(QObject* owner, std::function<std::string()> line) {
    if (wake_fds[0] < 0 && ::pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wake_fds[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [line = std::move(line)] {
        char drain[64];
        while (::read(wake_fds[0], drain, sizeof drain) > 0) {
        }
        std::fprintf(stderr, "%s\n", line().c_str());
        std::fflush(stderr);
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace kx::gui
