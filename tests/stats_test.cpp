// The --stats line as a signal handler makes it: numbers written by arithmetic alone come out as
// printf writes them, and the line says the figures it is given.
#include "host/common/run_stats.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace korvax::test {
namespace {

// Compares the text that LineText builds in a caller's buffer with what the standard library
// writes for the same numbers, then checks a whole stats line made from known figures. The number
// tests mix chosen edge cases with seeded random values, so failures repeat.
std::string fixed_text(double x, int places) {
    char out[64];
    host::LineText(out, sizeof out).fixed(x, places);
    return out;
}

std::string printf_text(double x, int places) {
    char out[64];
    std::snprintf(out, sizeof out, "%.*f", places, x);
    return out;
}

TEST(StatsLine, NumbersComeOutAsPrintfWritesThem) {
    // Includes exact halves such as 2.5 and 0.125, which go to the even digit (2 and 0.12), and
    // values like 2.675 that are stored slightly below what is written.
    const double values[] = {0,      0.004,   0.005001, 0.996,  1,       9.9951,      17.723,
                             56.424, 99.9999, 100,      1288.8, 36.9996, 12345678.91, -0.25,
                             -3.999, 1e-9,    0.0449,   0.0451, 7.95,    1e15,        0.125,
                             0.375,  2.5,     3.5,      1.005,  2.675};
    for (double x : values)
        for (int places = 0; places <= 3; ++places) {
            EXPECT_EQ(fixed_text(x, places), printf_text(x, places)) << x << ", " << places;
        }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(0, 5000);
    for (int i = 0; i < 20000; ++i) {
        const double x = spread(random);
        const int places = i % 4;
        ASSERT_EQ(fixed_text(x, places), printf_text(x, places)) << x << ", " << places;
    }
    // INT64_MIN is the hard case, as its positive counterpart does not fit in the type.
    for (int64_t n : {int64_t(0), int64_t(7), int64_t(-12), INT64_MAX, INT64_MIN}) {
        char out[32];
        host::LineText(out, sizeof out).whole(n);
        EXPECT_EQ(std::string(out), std::to_string(n));
    }
    // What does not fit is cut off, the text still ended.
    char small[8];
    host::LineText line(small, sizeof small);
    line.text("korvax: ").whole(123);
    // Eight bytes hold seven characters and the terminator, so even the space after the colon is
    // lost.
    EXPECT_EQ(std::string(small), "korvax:");
    EXPECT_EQ(line.length(), 7u);
}

TEST(StatsLine, SaysTheFiguresItIsGivenInOneLine) {
    host::FrameFigures figures;
    figures.on_time = 5400;
    figures.late = 3;
    figures.dropped = 12;
    figures.longest_gap_ns = 35'440'000;
    figures.lateness_worst_ns = 9'120'000;
    const host::RunStats stats;
    char made[512];
    const size_t length = stats.line(made, sizeof made, figures, 56.424, 0);
    const std::string said(made, length);
    // 35.44 ms at 56.424 Hz is 1.9997 frames, shown as 2.00.
    const std::string head = "korvax: stats: 5400 frames presented on time, 3 late, 12 dropped, "
                             "longest gap 35.4 ms (2.00 frames at 56.424 Hz), lateness p50 0.00 "
                             "ms, p99 0.00 ms, worst 9.12 ms; ";
    EXPECT_EQ(said.substr(0, head.size()), head);
    EXPECT_EQ(said.substr(said.size() - 19), " wake-ups a second\n");
    EXPECT_EQ(said.find('\n'), said.size() - 1);
}

} // namespace
} // namespace korvax::test
