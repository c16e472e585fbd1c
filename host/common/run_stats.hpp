// What --stats prints when a run ends: how many frames were shown on time, late or not at all,
// the longest gap between two, how late they came, the CPU the process used and how often it
// woke, so a user can check the pacing on their own machine.
#pragma once

#include "host/common/platform.hpp"

#include <cstddef>
#include <cstdint>

namespace korvax::host {

// The frames of a run. Late: shown more than half a period after their retrace began.
struct FrameFigures {
    int64_t on_time = 0, late = 0, dropped = 0;
    int64_t longest_gap_ns = 0;
    int64_t lateness_p50_ns = 0, lateness_p99_ns = 0, lateness_worst_ns = 0;
};

// On virtual time every frame is on time, one period after the one before.
FrameFigures virtual_frame_figures(int64_t frames, double hz);

class RunStats {
  public:
    RunStats(); // the run starts now
    // One line on stderr. `virtual_seconds` > 0: the frames ran on virtual time of that length.
    void print(const FrameFigures& frames, double hz, double virtual_seconds) const;
    // The same line and its newline in `out`, made with nothing but arithmetic and the clock's
    // and the process's figures (no stdio, no allocation), so that a signal handler may make it
    // on POSIX; returns its length.
    size_t line(char* out, size_t size, const FrameFigures& frames, double hz,
                double virtual_seconds) const;

  private:
    int64_t start_ns_, start_cpu_ns_;
    long start_wakeups_;
};

// A line put together in the caller's buffer with arithmetic alone (no stdio, no locale, no
// allocation), so that a signal handler may make it; what does not fit is cut off. Numbers come out
// as printf's %lld and %.Nf write them.
class LineText {
  public:
    LineText(char* out, size_t size);
    LineText& text(const char* s);
    LineText& whole(int64_t n);
    LineText& fixed(double x, int places); // places 0..9
    size_t length() const { return length_; }

  private:
    void put(char c);
    char* out_;
    size_t size_, length_ = 0;
};

} // namespace korvax::host
