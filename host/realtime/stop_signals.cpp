// The stop signals of the hosts that others start and end: out at once, status 0, the --stats line
// written first with nothing a signal handler may not call.
#include "host/realtime/stop_signals.hpp"

#include "host/common/platform.hpp"
#include "host/realtime/pacer.hpp"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace korvax::host {

namespace {

void on_stop_signal(int) {
    exit_at_once(0);
}

} // namespace

void exit_at_once(int status) {
    char line[512];
    const size_t length = stats_line_at_once(line, sizeof line);
    for (size_t done = 0; done < length;) {
        const ssize_t n = write(STDERR_FILENO, line + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    _exit(status);
}

void exit_at_stop_signals(const Options& options) {
    if (options.stats) stats_at_once_from_now(options.hz);
    // Held back while the handler changes hands from main's: a request main's handler noted
    // while the host started, or one that comes meanwhile, ends the process as any later one.
    HeldStopRequests held;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    if (stop_requested() != 0) exit_at_once(0);
}

} // namespace korvax::host
