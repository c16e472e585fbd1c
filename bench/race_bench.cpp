// What one race frame of car motion costs: step_all_cars over a whole race, from the grid until
// every car has finished or is out. Reported per race frame ("per_frame", and items = frames).
#include "race/cars.hpp"
#include "race/random.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace korvax;

void start_race(uint16_t seed) {
    reset_race();
    seed_random(seed);
    setup_race();
    reset_running_order();
}

bool race_over() {
    for (const CarState& c : race.cars)
        if (!c.finished && c.status != STATUS_OUT) return false;
    return true;
}

// Frames of the whole race of `seed`: the loop below steps exactly these, so that the test for
// the race's end stays out of the timed work.
uint64_t race_frames(uint16_t seed) {
    start_race(seed);
    uint64_t frames = 0;
    while (!race_over() && frames < 400000) step_all_cars(), ++frames;
    return frames;
}

void BM_StepAllCarsWholeRace(benchmark::State& state) {
    const uint16_t seed = uint16_t(state.range(0));
    const uint64_t frames = race_frames(seed);
    if (!race_over()) {
        state.SkipWithError("the race did not end");
        return;
    }
    uint64_t total = 0;
    for (auto _ : state) {
        start_race(seed); // 105 draws and 26 records: nothing next to the race
        for (uint64_t f = 0; f < frames; ++f) step_all_cars();
        benchmark::DoNotOptimize(race.cars);
        benchmark::ClobberMemory();
        total += frames;
    }
    if (!race_over()) state.SkipWithError("the timed race did not end as the first one");
    state.SetItemsProcessed(int64_t(total));
    state.counters["frames"] = double(frames);
    // Seconds per frame, shown with its SI prefix: "per_frame=60ns".
    state.counters["per_frame"] = benchmark::Counter(
        double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepAllCarsWholeRace)->Arg(1234)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
