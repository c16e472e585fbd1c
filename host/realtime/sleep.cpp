// Sleeping to a deadline on CLOCK_MONOTONIC: one wake-up, however long the sleep, and as close to
// the deadline as the system lets an ordinary program be.
#include "host/realtime/sleep.hpp"

#include "host/common/platform.hpp"

#include <cerrno>
#include <ctime>

#include <poll.h>

#ifdef __linux__
#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace korvax::host {

namespace {

#ifdef __linux__
// The slice the scheduler gives the pacing thread: longer than a frame's work, and short enough
// that a kernel which takes the hint (Linux 6.12 on) lets the thread in as soon as it wakes, even
// beside programs that keep the processor busy. Older kernels take no notice of it.
constexpr uint64_t SLICE_NS = 500'000;
#endif

// Once, for the thread that paces (the only one that sleeps to frames): Linux lets the sleep of
// an ordinary thread end up to 50 us late, to gather wake-ups, and a frame wants its deadline.
bool fine_timing() {
#ifdef __linux__
    sched_attr a{};
    if (syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0 &&
        (a.sched_policy == SCHED_NORMAL || a.sched_policy == SCHED_BATCH)) {
        a.size = sizeof a;
        a.sched_flags = 0;
        a.sched_runtime = SLICE_NS; // the nice value and the policy stay as they were
        syscall(SYS_sched_setattr, 0, &a, 0);
    }
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
#else
    return false;
#endif
}

// A time on the monotonic clock (or a length of time) as the system takes it.
timespec as_timespec(int64_t t) {
    timespec ts{};
    ts.tv_sec = time_t(t / 1000000000);
    ts.tv_nsec = long(t % 1000000000);
    return ts;
}

void once_fine_timing() {
    static const bool fine = fine_timing();
    (void)fine;
}

} // namespace

bool sleep_until_ns_on(int fd, int64_t t, const volatile std::sig_atomic_t* stop) {
    once_fine_timing();
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int64_t left = t - monotonic_ns();
        if (left <= 0) return false; // not slept: nothing is known
        const timespec timeout = as_timespec(left);
        const int got = ppoll(&p, 1, &timeout, nullptr);
        if (got == 0) return true;
        if (got > 0 || errno != EINTR || (stop && *stop)) return false;
    }
}

void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop) {
    once_fine_timing();
    const timespec ts = as_timespec(t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
           !(stop && *stop)) {
    }
}

} // namespace korvax::host
