// What the track view costs in one race frame: placing, sorting and drawing the cars, at a moment
// of the race with several cars in the window and one of them coming in.
#include "app/program.hpp"
#include "machine/machine.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace korvax;

void BM_RaceFrameView(benchmark::State& state) {
    machine::reset();
    reset_program();
    seed_random(1234);
    setup_race();
    reset_running_order();
    // Frame 4500 of this race has six cars in the window, one of them entering.
    for (int frame = 1; frame < 4500; ++frame) {
        step_all_cars();
        place_all_cars();
        sort_draw_order();
        draw_all_cars();
        tick_flag();
    }
    step_all_cars();
    CarState kept[CAR_COUNT];
    std::memcpy(kept, race.cars, sizeof race.cars);
    const uint32_t kept_seed = race.random_seed;
    // Each pass does the same frame again, the lane choice of the entering car included.
    auto frame_view = [&] {
        std::memcpy(race.cars, kept, sizeof race.cars);
        race.random_seed = kept_seed;
        place_all_cars();
        sort_draw_order();
        draw_all_cars();
    };
    frame_view();
    int on_screen = 0;
    for (const CarState& c : race.cars) on_screen += c.on_screen;
    for (auto _ : state) {
        frame_view();
        benchmark::DoNotOptimize(machine::plane(0));
        benchmark::ClobberMemory();
    }
    state.counters["cars_on_screen"] = on_screen;
}
BENCHMARK(BM_RaceFrameView);

} // namespace
