// Counting frames, gaps, CPU and wake-ups for --stats.
#include "host/common/run_stats.hpp"

#include "host/common/platform.hpp"

#include <algorithm>
#include <cstdio>

namespace korvax::host {

// The CPU of every thread of the process, and the times it gave up the CPU to wait: each is a
// sleep that something had to end.
RunStats::RunStats() : start_ns_(monotonic_ns()) {
    const ProcessUsage u = process_usage();
    start_cpu_ns_ = u.cpu_ns;
    start_wakeups_ = u.wakeups;
}

FrameFigures virtual_frame_figures(int64_t frames, double hz) {
    FrameFigures f;
    f.on_time = frames;
    f.longest_gap_ns = frames > 1 ? int64_t(1e9 / hz + 0.5) : 0;
    return f;
}

void RunStats::print(const FrameFigures& frames, double hz, double virtual_seconds) const {
    const ProcessUsage u = process_usage();
    const double wall = std::max(1e-9, double(monotonic_ns() - start_ns_) / 1e9);
    const double cpu = double(u.cpu_ns - start_cpu_ns_) / 1e9;
    const double gap_ms = double(frames.longest_gap_ns) / 1e6;
    std::fprintf(stderr,
                 "korvax: stats: %lld frames presented on time, %lld late, %lld dropped, longest "
                 "gap %.1f ms (%.2f frames at %.3f Hz), lateness p50 %.2f ms, p99 %.2f ms, worst "
                 "%.2f ms",
                 (long long)frames.on_time, (long long)frames.late, (long long)frames.dropped,
                 gap_ms, gap_ms * hz / 1000.0, hz, double(frames.lateness_p50_ns) / 1e6,
                 double(frames.lateness_p99_ns) / 1e6, double(frames.lateness_worst_ns) / 1e6);
    if (virtual_seconds > 0) std::fprintf(stderr, ", %.1f s of virtual time", virtual_seconds);
    std::fprintf(stderr, "; %.2f s: CPU %.2f%% of a core", wall, 100.0 * cpu / wall);
    if (u.wakeups >= 0)
        std::fprintf(stderr, ", %.1f wake-ups a second", double(u.wakeups - start_wakeups_) / wall);
    std::fputc('\n', stderr);
}

} // namespace korvax::host
