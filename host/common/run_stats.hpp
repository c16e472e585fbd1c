// What --stats prints when a run ends: how many frames were presented and dropped, the longest
// gap between two, the CPU the process used and how often it woke, so a user can check the
// window's pacing on their own machine.
#pragma once

#include <cstdint>

namespace korvax::host {

class RunStats {
  public:
    RunStats(); // the run starts now
    // A frame was presented at `t_ns` (CLOCK_MONOTONIC) after `dropped` frames that were not.
    void presented(int64_t t_ns, int64_t dropped);
    // On virtual time: `frames` frames, each one period of `hz` after the one before.
    void virtual_frames(int64_t frames, double hz);
    // One line on stderr. `virtual_seconds` > 0: the frames ran on virtual time of that length.
    void print(double hz, double virtual_seconds) const;

  private:
    int64_t start_ns_, start_cpu_ns_;
    long start_wakeups_;
    int64_t frames_ = 0, dropped_ = 0, last_ns_ = -1, longest_gap_ns_ = 0;
};

int64_t monotonic_ns();

} // namespace korvax::host
