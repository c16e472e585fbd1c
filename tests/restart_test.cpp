// The whole program run again in the same process starts as from a fresh load: each run's trace
// equals the one a fresh process writes, however the run before it ended.
#include "support.hpp"

#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "race/cars.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace korvax::test {
namespace {

// One headless run in this process; returns its trace's text ("" when asked for none).
std::string run_here(const TempDir& dir, uint32_t seed, int64_t frames, const std::string& script,
                     bool trace) {
    host::Options o;
    o.headless = true;
    o.seed_given = true;
    o.seed = seed;
    o.frames = frames;
    if (!script.empty()) {
        o.input_path = dir.path + "/input.txt";
        std::ofstream(o.input_path) << script;
    }
    if (trace) o.trace_path = dir.path + "/here.jsonl";
    EXPECT_EQ(host::run_headless(o, program_main), 0);
    return trace ? read_file(o.trace_path) : "";
}

// The same run as a process of its own.
std::string run_fresh(uint32_t seed, int64_t frames, const std::string& script) {
    std::string dir;
    HeadlessRun r = run_korvax({"--seed", std::to_string(seed), "--frames", std::to_string(frames),
                                "--trace", "@/fresh.jsonl"},
                               script, false, &dir);
    std::string text = read_file(dir + "/fresh.jsonl");
    remove_tree(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return text;
}

TEST(Restart, AfterAWholeRaceTheNextRunStartsFresh) {
    TempDir dir;
    run_here(dir, 1234, 80000, "", false);
    ASSERT_EQ(race.race_finished, 1) << "the first run went to the end of the race";
    std::string second = run_here(dir, 1234, 3000, "", true);
    std::string fresh = run_fresh(1234, 3000, "");
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(second == fresh) << "the second run's trace differs from a fresh process's";
}

TEST(Restart, TwoRunsWithTheBoardOpenedAreAlike) {
    TempDir dir;
    const std::string script = read_file(data_path("board-and-quit.input"));
    std::string fresh = run_fresh(4321, 2000, script);
    ASSERT_FALSE(fresh.empty());
    for (int run = 1; run <= 2; ++run) {
        std::string here = run_here(dir, 4321, 2000, script, true);
        EXPECT_TRUE(here == fresh) << "run " << run << " differs from a fresh process's";
    }
}

} // namespace
} // namespace korvax::test
