// Counting the frames of a run on real time as a viewer sees them: shown on time, shown late,
// or never shown, and how late they were.
#pragma once

#include "host/common/run_stats.hpp"

#include <cstdint>

namespace korvax::host {

class FrameTally {
  public:
    // A frame shown later than this after its retrace began counts as late: half a period.
    explicit FrameTally(int64_t period_ns = 1) : late_after_(period_ns / 2) {}
    // The frame whose retrace began at `start` was shown at `at`.
    void shown(int64_t start, int64_t at);
    // Frames that were never shown.
    void dropped(int64_t count) { dropped_ += count; }
    FrameFigures figures() const;

  private:
    // Lateness in steps of STEP_NS up to BUCKETS steps; anything later falls in the last.
    static constexpr int64_t STEP_NS = 50'000;
    static constexpr int BUCKETS = 4000;
    int64_t at_rank(int64_t rank) const;

    int64_t late_after_;
    int64_t on_time_ = 0, late_ = 0, dropped_ = 0;
    int64_t last_at_ = -1, longest_gap_ = 0, worst_ = 0;
    uint32_t lateness_[BUCKETS] = {};
};

} // namespace korvax::host
