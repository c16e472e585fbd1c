// Counting frames, gaps, CPU and wake-ups for --stats, and the line that says them, which a signal
// handler can make too.
#include "host/common/run_stats.hpp"

#include "host/common/platform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvax::host {

namespace {

constexpr size_t LINE_BYTES = 512; // the line is about 250 characters

} // namespace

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

size_t RunStats::line(char* out, size_t size, const FrameFigures& frames, double hz,
                      double virtual_seconds) const {
    const ProcessUsage u = process_usage();
    const double wall = std::max(1e-9, double(monotonic_ns() - start_ns_) / 1e9);
    const double cpu = double(u.cpu_ns - start_cpu_ns_) / 1e9;
    const double gap_ms = double(frames.longest_gap_ns) / 1e6;
    LineText text(out, size);
    text.text("korvax: stats: ").whole(frames.on_time).text(" frames presented on time, ");
    text.whole(frames.late).text(" late, ").whole(frames.dropped).text(" dropped, longest gap ");
    text.fixed(gap_ms, 1).text(" ms (").fixed(gap_ms * hz / 1000.0, 2).text(" frames at ");
    text.fixed(hz, 3).text(" Hz), lateness p50 ").fixed(double(frames.lateness_p50_ns) / 1e6, 2);
    text.text(" ms, p99 ").fixed(double(frames.lateness_p99_ns) / 1e6, 2).text(" ms, worst ");
    text.fixed(double(frames.lateness_worst_ns) / 1e6, 2).text(" ms");
    if (virtual_seconds > 0) text.text(", ").fixed(virtual_seconds, 1).text(" s of virtual time");
    text.text("; ")
        .fixed(wall, 2)
        .text(" s: CPU ")
        .fixed(100.0 * cpu / wall, 2)
        .text("% of a core");
    if (u.wakeups >= 0) {
        text.text(", ").fixed(double(u.wakeups - start_wakeups_) / wall, 1);
        text.text(" wake-ups a second");
    }
    return text.text("\n").length();
}

void RunStats::print(const FrameFigures& frames, double hz, double virtual_seconds) const {
    char text[LINE_BYTES];
    std::fwrite(text, 1, line(text, sizeof text, frames, hz, virtual_seconds), stderr);
}

LineText::LineText(char* out, size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
}

void LineText::put(char c) {
    if (length_ + 1 >= size_) return;
    out_[length_++] = c;
    out_[length_] = '\0';
}

LineText& LineText::text(const char* s) {
    while (*s != '\0') put(*s++);
    return *this;
}

LineText& LineText::whole(int64_t n) {
    uint64_t v = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    if (n < 0) put('-');
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (count > 0) put(digits[--count]);
    return *this;
}

LineText& LineText::fixed(double x, int places) {
    if (x != x) return text("nan");
    if (x < 0) {
        put('-');
        x = -x;
    }
    uint64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    // Rounded as printf rounds the exact value: to nearest, a tie to even. The product's rounding
    // error, which fma gives exactly, tells a true tie from a value just above or below one.
    const double product = x * double(scale);
    const double error = std::fma(x, double(scale), -product);
    const double below = std::floor(product), rest = product - below;
    if (!(below < 1.8e19)) return text("inf");
    const bool up =
        rest > 0.5 || (rest == 0.5 && (error > 0 || (error == 0 && uint64_t(below) % 2 != 0)));
    const uint64_t v = uint64_t(below) + (up ? 1 : 0);
    whole(int64_t(v / scale));
    if (places == 0) return *this;
    put('.');
    const uint64_t fraction = v % scale;
    for (uint64_t digit = scale / 10; digit > 0; digit /= 10)
        put(char('0' + fraction / digit % 10));
    return *this;
}

} // namespace korvax::host
