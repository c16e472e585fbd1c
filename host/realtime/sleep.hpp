// Sleeping on the system's monotonic clock, for the native hosts on real time.
#pragma once

#include <csignal>
#include <cstdint>

#include "host/common/platform.hpp"

namespace korvax::host {

// Sleeps until t (ns, CLOCK_MONOTONIC). A signal ends the sleep early when it has set `stop`.
void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

// Sleeps until t, or until `fd` has something to read, or a signal sets `stop`. Returns true only
// when t came and nothing had come to read: a host that sleeps so on its connection need not
// look at it at the wake-up.
bool sleep_until_ns_on(int fd, int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

// Sleeps until t on the connection that connection() gives, taking in what comes on it by take()
// as it comes, for as long as connection() gives one (-1: the connection may hold what was read
// off it already, and the rest of the sleep is on the clock alone). Returns true only when t came
// and nothing had come to read.
template <class Connection, class Take>
bool sleep_until_ns_watching(int64_t t, Connection connection, Take take,
                             const volatile std::sig_atomic_t* stop = nullptr) {
    for (int fd; (fd = connection()) >= 0;) {
        if (sleep_until_ns_on(fd, t, stop)) return true;
        if ((stop && *stop) || monotonic_ns() >= t) return false;
        take();
    }
    sleep_until_ns(t, stop);
    return false;
}

} // namespace korvax::host
