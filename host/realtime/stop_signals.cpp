// The stop signals of the hosts that others start and end: out at once, status 0.
#include "host/realtime/stop_signals.hpp"

#include <csignal>

#include <unistd.h>

namespace korvax::host {

namespace {

void on_stop_signal(int) {
    _exit(0);
}

} // namespace

void exit_at_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace korvax::host
