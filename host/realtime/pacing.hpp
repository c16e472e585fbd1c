// Real time for the hosts that run the machine on it (the window, the screensaver module): the
// display's frames and the bus mouse's timer.
#pragma once

#include <csignal>
#include <cstdint>

namespace korvax::host {

// Sleeps on the monotonic clock until t (ns). A signal ends the sleep early when it has set
// `stop`.
void sleep_until_ns(int64_t t, const volatile std::sig_atomic_t* stop = nullptr);

// Frames of the vertical sync at a fixed rate, frame 0 beginning when the clock is made.
class FrameClock {
  public:
    explicit FrameClock(double hz);
    int64_t start(int64_t k) const; // CLOCK_MONOTONIC, ns
    int64_t frame_at(int64_t t) const;

  private:
    int64_t t0_;
    double period_ns_;
};

// The bus mouse's timer at the rate the machine's rate port asks for. Ticks that fall due while
// the program computes or the host sleeps are given together at the next access to the machine;
// after a long stall (the process was stopped) the timer starts over rather than rushing through
// the ticks it missed.
class MouseTimer {
  public:
    MouseTimer(); // starts now
    // When the next tick falls due, seen at time t.
    int64_t next_due(int64_t t);
    // The tick that was due has been given.
    void given() { ++ticks_done_; }

  private:
    int64_t base_ns_, ticks_done_ = 0;
    unsigned rate_;
};

// Gives the machine the mouse ticks due at t; returns whether its handler ran.
bool give_due_ticks(MouseTimer& timer, int64_t t);

} // namespace korvax::host
