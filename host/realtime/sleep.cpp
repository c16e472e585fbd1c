// Sleeping to a deadline on CLOCK_MONOTONIC: one wake-up, however long the sleep.
#include "host/realtime/sleep.hpp"

#include <cerrno>
#include <ctime>

namespace korvax::host {

void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop) {
    timespec ts{};
    ts.tv_sec = time_t(t / 1000000000);
    ts.tv_nsec = long(t % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
           !(stop && *stop)) {
    }
}

} // namespace korvax::host
