// What --stats prints when a run ends: how many frames were shown on time, late or not at all,
// the longest gap between two, how late they came, the CPU the process used and how often it
// woke, so a user can check the pacing on their own machine.
#pragma once

#include "host/common/platform.hpp"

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

  private:
    int64_t start_ns_, start_cpu_ns_;
    long start_wakeups_;
};

} // namespace korvax::host
