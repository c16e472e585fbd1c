// Sleeping on the system's monotonic clock, for the native hosts on real time.
#pragma once

#include <csignal>
#include <cstdint>

namespace korvax::host {

// Sleeps until t (ns, CLOCK_MONOTONIC). A signal ends the sleep early when it has set `stop`.
void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

} // namespace korvax::host
