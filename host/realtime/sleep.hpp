// Sleeping on the system's monotonic clock, for the native hosts on real time.
#pragma once

#include <csignal>
#include <cstdint>

namespace korvax::host {

// Sleeps until t (ns, CLOCK_MONOTONIC). A signal ends the sleep early when it has set `stop`.
void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

// Sleeps until t, or until `fd` has something to read, or a signal sets `stop`. Returns true only
// when t came and nothing had come to read: a host that sleeps so on its connection need not
// look at it at the wake-up.
bool sleep_until_ns_on(int fd, int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

} // namespace korvax::host
