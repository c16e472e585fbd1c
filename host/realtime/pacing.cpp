// The frame clock and the mouse timer shared by the hosts on real time.
#include "host/realtime/pacing.hpp"

#include "host/common/run_stats.hpp"
#include "machine/machine.hpp"

#include <cerrno>
#include <ctime>

namespace korvax::host {

void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop) {
    timespec ts{};
    ts.tv_sec = time_t(t / 1000000000);
    ts.tv_nsec = long(t % 1000000000);
    // The deadline is absolute, so going back to sleep after an unrelated signal does not lengthen
    // the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
           !(stop && *stop)) {
    }
}

FrameClock::FrameClock(double hz) : t0_(monotonic_ns()), period_ns_(1e9 / hz) {}

int64_t FrameClock::start(int64_t k) const {
    // Multiplied out from t0_ so that rounding never adds up: at 60 Hz frame 2 starts at
    // 33,333,333 ns, not twice 16,666,666.
    return t0_ + int64_t(double(k) * period_ns_);
}

int64_t FrameClock::frame_at(int64_t t) const {
    // The division is only an estimate; the loops settle it against start() itself, so the two
    // agree at frame edges.
    int64_t k = int64_t(double(t - t0_) / period_ns_);
    while (k > 0 && start(k) > t) --k;
    while (start(k + 1) <= t) ++k;
    return k;
}

MouseTimer::MouseTimer() : base_ns_(monotonic_ns()), rate_(machine::mouse_rate_hz()) {}

int64_t MouseTimer::next_due(int64_t t) {
    unsigned rate = machine::mouse_rate_hz();
    if (rate != rate_) {
        // Must use the old rate: 3 ticks given at 30 Hz move the base on by 100 ms.
        base_ns_ += int64_t(double(ticks_done_) * 1e9 / rate_);
        ticks_done_ = 0;
        rate_ = rate;
    }
    int64_t due = base_ns_ + int64_t(double(ticks_done_ + 1) * 1e9 / rate_);
    if (t - due > 250'000'000) {
        base_ns_ = t;
        ticks_done_ = 0;
        due = base_ns_ + int64_t(1e9 / rate_);
    }
    return due;
}

bool give_due_ticks(MouseTimer& timer, int64_t t) {
    bool ran = false;
    // Each pass reads the rate again, and given() moves the due time on so the loop can end.
    while (timer.next_due(t) <= t) {
        timer.given();
        if (machine::mouse_tick()) ran = true;
    }
    return ran;
}

} // namespace korvax::host
