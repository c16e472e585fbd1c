// The one pace of every host that runs the machine on real time (the window, the screensaver
// module, the page): when a retrace is reported, when the mouse ticks are given, what a key stall
// waits for. A host gives it only a clock, a sleep, its events and its picture.
#pragma once

#include "host/common/options.hpp"
#include "host/realtime/button_hold.hpp"
#include "host/realtime/frame_tally.hpp"
#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::host {

// What a host on real time gives the pacer. Any of these may end the run by throwing
// machine::Stop (a closed window, a signal).
class RealtimeHost {
  public:
    virtual ~RealtimeHost() = default;
    // The host's monotonic clock, in ns.
    virtual int64_t now() = 0;
    // Sleeps until `t`; with `for_input`, input that arrives first ends the sleep. It may end
    // early for any reason: the pacer looks at the clock again.
    virtual void sleep_until(int64_t t, bool for_input) = 0;
    // Takes in what the desktop sent (keys and motion to the machine, buttons to `buttons()`).
    virtual void take_events() = 0;
    // Takes in what the program drew since the last look; true when nothing waits to be shown.
    virtual bool nothing_to_show() = 0;
    // The retrace is still ahead, and nothing_to_show() has just said that something waits:
    // gets it ready now, as far as the host can, so that presenting at the retrace costs
    // little. It may do nothing.
    virtual void prepare() {}
    // Shows what waits to be shown.
    virtual void present() = 0;
    // When what present() showed last left for the screen: as present() returned, unless the
    // host says otherwise. A host whose last step hands the picture to another process says the
    // moment before that step: the process it wakes may take the processor from it as the step
    // ends, and the picture is on its way from the moment it is handed on.
    virtual int64_t shown_at() { return now(); }
};

// Frames of the vertical sync at a fixed rate, frame 0 beginning at t0.
class FrameClock {
  public:
    FrameClock(double hz, int64_t t0);
    int64_t start(int64_t k) const;
    int64_t frame_at(int64_t t) const;
    int64_t period() const { return int64_t(period_ns_ + 0.5); }

  private:
    int64_t t0_;
    double period_ns_;
};

// The bus mouse's timer at the rate the machine's rate port asks for. Its ticks fall due evenly
// from the last one given, across a change of rate too. After a stall longer than
// MouseTimer::LONGEST_BEHIND (the process was stopped) it starts over from then rather than
// rushing through the ticks it missed.
class MouseTimer {
  public:
    static constexpr int64_t LONGEST_BEHIND = 250'000'000;
    explicit MouseTimer(int64_t t0) : base_(t0) {}
    // When the next tick falls due, seen at time t with the rate port at `rate`.
    int64_t next_due(int64_t t, unsigned rate);
    // The tick that was due has been given.
    void given() { ++ticks_done_; }

  private:
    int64_t base_, ticks_done_ = 0;
    unsigned rate_ = 0;
};

// The machine's host on real time. Its rules:
// - A retrace that began since the one last reported is reported however late the host woke for
//   it, and then reads as over at once, so the host sleeps at most once a frame. Woken late by up
//   to CATCH_UP_FRAMES frames (the machine was busy), the retraces missed are reported one after
//   another without a sleep, so the race keeps to real time; only the one that is current is
//   presented, the others count as dropped. After a longer stall (the process was stopped) the
//   missed retraces are skipped and the race goes on from where it stood.
// - What the program drew for a retrace is prepared before the sleep to it, and presented as it
//   begins. The run's first retrace begins once its picture is prepared.
// - When the program asks for the next retrace and has drawn nothing since the picture shown,
//   that retrace is reported at once, ahead of its time: one sleep serves two frames. Never more
//   than one frame ahead.
// - The mouse ticks due by a reported retrace are given in one batch as it is reported, with the
//   buttons held as ButtonHold says: the program's poll after each wait sees every click.
// - The host's events are taken in before each report, unless they were just taken (less than
//   FRESH_EVENTS_NS ago), not before each sleep: what came during the sleep is in by the report.
// - While the program waits for a key, the pacer sleeps until input, the next mouse tick, or the
//   next frame when something drawn waits to be shown; a picture is never shown before the
//   retrace it follows.
// - With a frame limit, the run stops when wait limit+1 would begin.
class Pacer final : public machine::Host {
  public:
    static constexpr int64_t CATCH_UP_FRAMES = 8;
    // A key stall with nothing due still looks at the host this often.
    static constexpr int64_t LONGEST_STALL_NS = 1'000'000'000;
    // A report ahead of time within this time of the last look at the host's events takes no
    // other look: what could have come since waits at most a frame.
    static constexpr int64_t FRESH_EVENTS_NS = 1'000'000;

    Pacer(RealtimeHost& host, double hz, int64_t frame_limit = -1);
    // A run begins now: the clocks start over, nothing held, nothing reported.
    void start();

    bool retrace_level(bool previous) override;
    void key_stall() override;

    ButtonHold& buttons() { return buttons_; }
    const FrameTally& tally() const { return tally_; }
    const FrameClock& clock() const { return clock_; }
    int64_t reported_frame() const { return reported_; }

  private:
    void first_retrace();
    void take_events(int64_t t);
    void give_ticks(int64_t t);
    void presented(int64_t k);

    RealtimeHost& host_;
    const double hz_;
    const int64_t frame_limit_;
    FrameClock clock_;
    MouseTimer timer_;
    ButtonHold buttons_;
    FrameTally tally_;
    int64_t waits_ = 0, reported_ = -1, presented_ = -1;
    int64_t events_at_ = INT64_MIN / 2; // when the host's events were last taken in
};

// Runs the program from power-on on the pacer's host until it returns or the host stops it; with
// --stats, says how it went. Returns the exit status.
int run_paced(Pacer& pacer, const Options& options, ProgramEntry entry, double hz);

// The --stats line of the run under way in `out`, if it asked for one (0 when not), made as a
// signal handler may (RunStats::line): for a host that ends the process without going back to the
// run. Returns its length.
size_t stats_line_at_once(char* out, size_t size);
// From now until a paced run begins, that line counts from now, with no frames yet: for a host
// that may be ended while it opens its display.
void stats_at_once_from_now(double hz);

} // namespace korvax::host
