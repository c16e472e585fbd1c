// What sending the picture to a window costs: the whole 640 x 400 picture of colour indexes
// scaled into a host framebuffer, at scale 1, fullscreen on 1920 x 1080 with each filter, made
// smaller for a preview, and the band of one car column as the race changes it. Beside each
// case, two floors timed in the same run over the same host bytes, and the case's time over
// each: a memset (memset_us, x_memset), whose string stores skip reading the lines they fill,
// and plain stores of one pixel over them all (stores_us, x_stores), what any code that stores
// the pixels it makes pays. Made smaller, every picture pixel is read for fewer host pixels:
// there also a memset of the picture's own pixels (picture_us, x_picture). The fullscreen
// cases once more with the 32-byte vector kernels alone, where the processor has 64-byte ones
// (label "32-byte").
#include "host/picture/scaler.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace korvax;
using host::Filter;

struct Case {
    int w, h;
    Filter filter;
};
// 1728 x 1080 is fullscreen on 1920 x 1080 with sharp or nearest, 1280 x 800 with integer;
// 1920 x 1080 nearest is the picture stretched over the whole screen. 320 x 200 and 200 x 150
// are previews smaller than the picture.
constexpr Case CASES[] = {{640, 400, Filter::sharp},     {1728, 1080, Filter::sharp},
                          {1728, 1080, Filter::nearest}, {1280, 800, Filter::integer},
                          {1920, 1080, Filter::nearest}, {320, 200, Filter::sharp},
                          {200, 150, Filter::sharp}};

// The best of several timings of fill(i) over `repeats` rounds, in microseconds.
template <class Fill> double floor_us(int64_t repeats, Fill fill) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < repeats; ++i) {
            fill(i);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / double(repeats));
    }
    return best;
}

void scale(benchmark::State& state, const host::Box& box, const char* label = "") {
    const Case& c = CASES[state.range(0)];
    std::vector<uint8_t> indexes(size_t(machine::SCREEN_W) * machine::SCREEN_H);
    std::mt19937 rng(7);
    for (uint8_t& i : indexes) i = uint8_t(rng() & 15);
    uint32_t colours[16];
    for (uint32_t& colour : colours) colour = rng() & 0xFFFFFF;
    std::vector<uint32_t> frame(size_t(c.w) * size_t(c.h));
    host::Scaler scaler;
    scaler.set_size(c.w, c.h, c.filter);
    const host::Rect part = scaler.part_for(box);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scaler.scale_indexed(indexes.data(), colours, frame.data(), c.w, part, 0);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    const size_t pixels = size_t(part.w) * size_t(part.h); // what the case writes
    const int64_t repeats = std::max<int64_t>(state.iterations(), 1);
    const double memset_us =
        floor_us(repeats, [&](int64_t i) { std::memset(frame.data(), int(i & 1), pixels * 4); });
    const double stores_us = floor_us(repeats, [&](int64_t i) {
        std::fill_n(frame.begin(), pixels, 0x01020304u + uint32_t(i & 1));
    });
    const double per_iteration = took.count() / double(state.iterations());
    state.counters["memset_us"] = memset_us;
    state.counters["x_memset"] = per_iteration / memset_us;
    state.counters["stores_us"] = stores_us;
    state.counters["x_stores"] = per_iteration / stores_us;
    const size_t picture = size_t(machine::SCREEN_W) * machine::SCREEN_H;
    if (size_t(c.w) * size_t(c.h) < picture && pixels == size_t(c.w) * size_t(c.h)) {
        std::vector<uint32_t> read(picture);
        const double picture_us = floor_us(
            repeats, [&](int64_t i) { std::memset(read.data(), int(i & 1), picture * 4); });
        state.counters["picture_us"] = picture_us;
        state.counters["x_picture"] = per_iteration / picture_us;
    }
    state.SetLabel(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                   (c.filter == Filter::sharp     ? "sharp"
                    : c.filter == Filter::nearest ? "nearest"
                                                  : "integer") +
                   label);
}

void BM_ScaleWholePicture(benchmark::State& state) {
    scale(state, host::WHOLE_SCREEN);
}
BENCHMARK(BM_ScaleWholePicture)->DenseRange(0, 6);

// The fullscreen cases on the 32-byte kernels, where the 64-byte ones would be taken.
void BM_ScaleWholePicture32(benchmark::State& state) {
    if (!host::wide_vectors()) {
        state.SkipWithError("no 64-byte vectors here: the cases above are the 32-byte ones");
        return;
    }
    host::use_wide_vectors(false);
    scale(state, host::WHOLE_SCREEN, " 32-byte");
    host::use_wide_vectors(true);
}
BENCHMARK(BM_ScaleWholePicture32)->DenseRange(1, 4);

// One car column over two text rows: about what the race view sends on a frame.
void BM_ScaleCarColumn(benchmark::State& state) {
    scale(state, host::Box{256, 160, 319, 191});
}
BENCHMARK(BM_ScaleCarColumn)->DenseRange(0, 6);

} // namespace
