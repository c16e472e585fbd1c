// The program as it must run headless: our traces against the reference traces, field by field.
#include "support.hpp"

#include <gtest/gtest.h>

namespace korvax::test {
namespace {

// Runs the program headless with a fixed seed and compares its trace with a stored one, wait by
// wait. Each test first checks the exit status and the number of waits, then hands both traces to
// one comparison that stops at the first difference. The names below only label car fields in its
// messages, so their order must follow the columns of a trace line's car rows.
const char* const CAR_FIELDS[21] = {
    "car_id", "finished", "on_screen", "was_on_screen", "screen_x", "screen_y",  "rows",
    "prev_x", "prev_y",   "prev_rows", "lap_pos",       "pos_frac", "pace",      "laps",
    "hold",   "status",   "pit_stops", "laps_to_pit",   "traffic",  "image_ptr", "livery"};

// Reports the first difference: the wait, the field and, for cars, the car.
void expect_same(const std::vector<TraceLine>& reference, const std::vector<TraceLine>& ours) {
    // Both traces must rise in v: j only moves forward, so a sparse reference can be matched
    // against a full trace. With ours numbered from 1, a reference line for wait 1000 stops j at
    // index 999.
    size_t j = 0;
    for (const TraceLine& ref : reference) {
        while (j < ours.size() && ours[j].v < ref.v) ++j;
        ASSERT_LT(j, ours.size()) << "our trace has no wait " << ref.v;
        const TraceLine& got = ours[j];
        // ASSERT leaves this function at once, so fields checked later in the same wait may differ
        // too without being reported.
        ASSERT_EQ(got.keys, ref.keys) << "wait " << ref.v;
        ASSERT_EQ(got.rng, ref.rng) << "wait " << ref.v << ": rng";
        for (size_t c = 0; c < 26; ++c)
            for (size_t f = 0; f < 21; ++f)
                ASSERT_EQ(got.cars[c][f], ref.cars[c][f])
                    << "wait " << ref.v << ": car " << c << " " << CAR_FIELDS[f];
        ASSERT_EQ(got.order, ref.order) << "wait " << ref.v << ": order";
        ASSERT_EQ(got.draw, ref.draw) << "wait " << ref.v << ": draw";
        ASSERT_EQ(got.fin, ref.fin) << "wait " << ref.v << ": fin";
        ASSERT_EQ(got.pib, ref.pib) << "wait " << ref.v << ": pib";
        ASSERT_EQ(got.flag, ref.flag) << "wait " << ref.v << ": flag";
        ASSERT_EQ(got.board, ref.board) << "wait " << ref.v << ": board";
        ASSERT_EQ(got.pal, ref.pal) << "wait " << ref.v << ": pal";
        ASSERT_EQ(got.click, ref.click) << "wait " << ref.v << ": click";
    }
}

TEST(Reference, EveryWaitOfTheFirst3000) {
    auto ref = read_trace(data_path("seed1234-waits1-3000.jsonl.gz"));
    // The comparison loops over the reference alone, so a shortened file would otherwise pass with
    // fewer waits compared.
    ASSERT_EQ(ref.size(), 3000u);
    HeadlessRun run = run_korvax({"--seed", "1234", "--frames", "3000"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.trace.size(), 3000u);
    expect_same(ref, run.trace);
}

TEST(Reference, AWholeRaceAndItsSlowDownLaps) {
    auto ref = read_trace(data_path("seed1234-every1000.jsonl"));
    ASSERT_EQ(ref.size(), 80u);
    HeadlessRun run = run_korvax({"--seed", "1234", "--frames", "80000"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.trace.size(), 80000u);
    expect_same(ref, run.trace);
}

TEST(Reference, BoardAndQuit) {
    auto ref = read_trace(data_path("seed4321-board-and-quit.jsonl.gz"));
    // The 2000 frames are only a ceiling; the scripted input ends the run sooner.
    HeadlessRun run = run_korvax({"--seed", "4321", "--frames", "2000"},
                                 read_file(data_path("board-and-quit.input")));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.trace.size(), 900u) << "the program ends at wait 900";
    expect_same(ref, run.trace);
}

} // namespace
} // namespace korvax::test
