#include <pthread.h>
#include <signal.h>

#include "stop_request.hpp"

namespace kx::devsite {

namespace {

sigset_t stop_signals() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    return s;
}

}  // namespace

// Stop signals are taken by one waiting thread, never by a handler; threads
// started later inherit the blocked mask.
void hold_stop_requests() {
    sigset_t s = stop_signals();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void wait_for_stop_request() {
    sigset_t s = stop_signals();
    int sig = 0;
    sigwait(&s, &sig);
}

}  // namespace kx::devsite
