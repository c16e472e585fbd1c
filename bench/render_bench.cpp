// What one frame of the picture costs: machine::render against the plain loop that reads each
// pixel's four plane bits and looks the colour up, so a change to render shows as a ratio.
#include "machine/machine.hpp"
#include "machine/render.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvax::machine;

// A busy race picture: every plane byte random, a full palette, graphics shown.
void set_up_machine(bool with_text) {
    reset();
    Regs r;
    r.ax = 0x4000; // graphics on
    int18h(r);
    out(0x6A, 0x01);
    for (int i = 0; i < 16; ++i) {
        out(0xA8, uint8_t(i));
        out(0xAE, uint8_t(i));
        out(0xAA, uint8_t(15 - i));
        out(0xAC, uint8_t((i * 7) & 15));
    }
    std::mt19937 rng(5);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < PLANE_BYTES; ++i) plane(p)[i] = uint8_t(rng());
    if (with_text) { // a full text screen: 2,000 characters
        for (int row = 1; row <= 25; ++row) {
            console_locate(1, row);
            console_print(
                "<<< KORVAX >>> near heap avairable memory :    45kbytes for PC-9801 Series (c)92");
        }
    }
}

void plain_render(uint32_t* pixels) {
    Display d = display();
    uint32_t rgb[16];
    for (int i = 0; i < 16; ++i)
        rgb[i] = uint32_t(d.palette[i][2] * 17) << 16 | uint32_t(d.palette[i][1] * 17) << 8 |
                 uint32_t(d.palette[i][0] * 17);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            int byte = y * (SCREEN_W / 8) + x / 8, bit = 7 - x % 8;
            int idx = 0;
            for (int p = 0; p < 4; ++p) idx |= ((d.planes[p][byte] >> bit) & 1) << p;
            pixels[y * SCREEN_W + x] = rgb[idx];
        }
}

// The path of the benchmark's argument: 0 the fastest this processor has, 1 portable, 2 SSSE3,
// 3 AVX2. A path the processor lacks is skipped.
bool take_path(benchmark::State& state) {
    static const RenderPath best = render_path();
    const RenderPath paths[] = {best, RenderPath::Portable, RenderPath::Ssse3, RenderPath::Avx2};
    if (!use_render_path(paths[state.range(0)])) {
        state.SkipWithError("this processor lacks the path");
        return false;
    }
    return true;
}

void BM_render(benchmark::State& state) {
    set_up_machine(false);
    if (!take_path(state)) return;
    std::vector<uint32_t> pixels(size_t(SCREEN_W) * SCREEN_H);
    for (auto _ : state) {
        render(pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_render)->DenseRange(0, 3);

void BM_render_with_text(benchmark::State& state) {
    set_up_machine(true);
    if (!take_path(state)) return;
    std::vector<uint32_t> pixels(size_t(SCREEN_W) * SCREEN_H);
    for (auto _ : state) {
        render(pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_render_with_text)->DenseRange(0, 3);

void BM_render_indexes(benchmark::State& state) {
    set_up_machine(false);
    if (!take_path(state)) return;
    std::vector<uint8_t> indexes(size_t(SCREEN_W) * SCREEN_H);
    uint32_t colours[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_indexes(indexes.data(), colours));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_render_indexes)->DenseRange(0, 3);

void BM_plain_loop(benchmark::State& state) {
    set_up_machine(false);
    std::vector<uint32_t> pixels(size_t(SCREEN_W) * SCREEN_H);
    for (auto _ : state) {
        plain_render(pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_loop);

// Keeps each benchmark's time per frame so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns_per_frame;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median, reported after the runs, stands for the benchmark.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                if (run.run_name.args == "0") // the path this processor takes
                    ns_per_frame[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.ns_per_frame;
    if (t.count("BM_render") && t.count("BM_plain_loop")) {
        std::printf("\nrender: %.0f ns per frame (target 40000), with 2,000 text cells %.0f ns "
                    "(target 60000), %.2f of the plain loop's %.0f ns\n",
                    t["BM_render"], t["BM_render_with_text"], t["BM_render"] / t["BM_plain_loop"],
                    t["BM_plain_loop"]);
    }
    return 0;
}
