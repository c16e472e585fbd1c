// Whole headless runs of korvax: the title, a whole race and its slow-down laps (80,000 waits),
// bare and with each output; as its own process (what a user waits for, process start and all)
// and in this process (the run alone).
#include "app/program.hpp"
#include "host/common/options.hpp"
#include "host/headless/headless.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int WAITS = 80000;

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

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
    run(state, " --record " + temporary_folder() + "/korvax-bench.gif");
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

// The same runs in this process, from the options as the command line gives them: what the run
// costs without starting a process. The CPU time is the whole process's, the recording's
// compressing thread included; per_wait is that time over the waits.
void in_process(benchmark::State& state, std::vector<std::string> outputs) {
    std::vector<std::string> words = {"korvax", "--headless", "--seed",
                                      "1234",   "--frames",   std::to_string(WAITS)};
    words.insert(words.end(), outputs.begin(), outputs.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    korvax::host::Options options;
    std::string error;
    if (!korvax::host::parse_options(int(argv.size()), argv.data(), options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (korvax::host::run_headless(options, korvax::program_main) != 0)
            state.SkipWithError("the run failed");
    state.counters["per_wait"] = benchmark::Counter(
        WAITS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RunHere(benchmark::State& state) {
    in_process(state, {});
}
void BM_RunHereTrace(benchmark::State& state) {
    in_process(state, {"--trace", "/dev/null"});
}
void BM_RunHereRecord(benchmark::State& state) {
    in_process(state, {"--record", temporary_folder() + "/korvax-bench-here.gif"});
}

BENCHMARK(BM_RunHere)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(0.5);
BENCHMARK(BM_RunHereTrace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(0.5);
BENCHMARK(BM_RunHereRecord)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

} // namespace
