// The frame counts and the lateness percentiles of --stats.
#include "host/realtime/frame_tally.hpp"

#include <algorithm>

namespace korvax::host {

void FrameTally::shown(int64_t start, int64_t at) {
    const int64_t lateness = std::max<int64_t>(0, at - start);
    ++(lateness > late_after_ ? late_ : on_time_);
    ++lateness_[std::min<int64_t>(lateness / STEP_NS, BUCKETS - 1)];
    worst_ = std::max(worst_, lateness);
    if (last_at_ >= 0) longest_gap_ = std::max(longest_gap_, at - last_at_);
    last_at_ = at;
}

// The lateness of the frame of that rank (0: the least late), to the top of its step.
int64_t FrameTally::at_rank(int64_t rank) const {
    int64_t seen = 0;
    for (int i = 0; i < BUCKETS; ++i) {
        seen += lateness_[i];
        if (seen > rank) return std::min(worst_, (i + 1) * STEP_NS);
    }
    return worst_;
}

FrameFigures FrameTally::figures() const {
    FrameFigures f;
    f.on_time = on_time_;
    f.late = late_;
    f.dropped = dropped_;
    f.longest_gap_ns = longest_gap_;
    const int64_t shown = on_time_ + late_;
    if (shown > 0) {
        f.lateness_p50_ns = at_rank((shown - 1) / 2);
        f.lateness_p99_ns = at_rank((shown * 99 + 99) / 100 - 1);
        f.lateness_worst_ns = worst_;
    }
    return f;
}

} // namespace korvax::host
