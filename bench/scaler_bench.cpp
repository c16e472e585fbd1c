// What sending the picture to a window costs: the whole 640 x 400 picture of colour indexes
// scaled into a host framebuffer, at scale 1, fullscreen on 1920 x 1080 with each filter, and
// the band of one car column as the race changes it.
#include "host/picture/scaler.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace korvax;
using host::Filter;

struct Case {
    int w, h;
    Filter filter;
};
// 1728 x 1080 is fullscreen on 1920 x 1080 with sharp or nearest, 1280 x 800 with integer.
constexpr Case CASES[] = {{640, 400, Filter::sharp},
                          {1728, 1080, Filter::sharp},
                          {1728, 1080, Filter::nearest},
                          {1280, 800, Filter::integer}};

void scale(benchmark::State& state, const host::Box& box) {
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
    for (auto _ : state) {
        scaler.scale_indexed(indexes.data(), colours, frame.data(), c.w, part, 0);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                   (c.filter == Filter::sharp     ? "sharp"
                    : c.filter == Filter::nearest ? "nearest"
                                                  : "integer"));
}

void BM_ScaleWholePicture(benchmark::State& state) {
    scale(state, host::WHOLE_SCREEN);
}
BENCHMARK(BM_ScaleWholePicture)->DenseRange(0, 3);

// One car column over two text rows: about what the race view sends on a frame.
void BM_ScaleCarColumn(benchmark::State& state) {
    scale(state, host::Box{256, 160, 319, 191});
}
BENCHMARK(BM_ScaleCarColumn)->DenseRange(0, 3);

} // namespace
