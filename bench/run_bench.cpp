// Whole headless runs of korvax as its own process: the title, a whole race and its slow-down
// laps (80,000 waits), bare and with each output.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int WAITS = 80000;

void run(benchmark::State& state, const std::string& outputs) {
    const std::string command = std::string(KORVAX_BINARY) + " --headless --seed 1234 --frames " +
                                std::to_string(WAITS) + outputs;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("korvax failed");
    state.counters["frames_per_s"] =
        benchmark::Counter(double(WAITS) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholeRun(benchmark::State& state) {
    run(state, "");
}
void BM_WholeRunTrace(benchmark::State& state) {
    run(state, " --trace /dev/null");
}
void BM_WholeRunRecord(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    run(state, std::string(" --record ") + (tmp && *tmp ? tmp : "/tmp") + "/korvax-bench.gif");
}

// --results: the race run until every car has finished or is out, then the classification.
void BM_Results(benchmark::State& state) {
    const std::string command =
        std::string(KORVAX_BINARY) + " --headless --seed 1234 --results >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("korvax failed");
}

BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WholeRunTrace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WholeRunRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Results)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
