// Whole races, from the grid to the last car finished or out, checked frame by frame against what
// must always hold; and the running order against a model of its rule.
#include "race/cars.hpp"
#include "race/random.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

namespace korvax::test {
namespace {

// Whether `n` draws or fewer took the generator from `before` to the present random_seed.
bool drew_at_most(uint32_t before, int n) {
    Lcg g{before};
    for (int i = 0; i <= n; ++i) {
        if (g.state == race.random_seed) return true;
        g.next();
    }
    return false;
}

void clear_race() {
    reset_race();
}

class RaceWhole : public ::testing::TestWithParam<uint16_t> {
  protected:
    void SetUp() override { clear_race(); }
    void TearDown() override { clear_race(); }
};

bool same_record(const CarState& a, const CarState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Where a check failed; streamed only when it does.
struct Where {
    uint16_t seed;
    uint32_t frame;
    int car = -1;
};
std::ostream& operator<<(std::ostream& os, const Where& w) {
    os << "seed " << w.seed << " frame " << w.frame;
    if (w.car >= 0) os << " car " << w.car;
    return os;
}

// What the race did, for the checks at the end and across races.
struct RaceSummary {
    uint32_t frames = 0;
    int non_starters = 0, retired = 0, finished = 0, pit_stops = 0;
};

constexpr uint32_t FRAME_CAP = 200000;

// Runs one race from the grid of `seed` until every car has finished or is out, checking every
// frame; fails the test (and returns) at the first broken rule.
RaceSummary run_checked_race(uint16_t seed) {
    RaceSummary sum;
    seed_random(seed);
    setup_race();
    reset_running_order();
    for (const CarState& c : race.cars) sum.non_starters += c.status == STATUS_RETIRING;

    CarState prev[CAR_COUNT];
    // When each car reached its present lap count: grid order for 0 laps, then frame and car.
    int64_t reached[CAR_COUNT];
    for (int i = 0; i < CAR_COUNT; ++i) reached[i] = i - CAR_COUNT;
    int finish_index[CAR_COUNT];
    std::fill(std::begin(finish_index), std::end(finish_index), -1);
    int finishers = 0;

    for (uint32_t frame = 1; frame <= FRAME_CAP; ++frame) {
        std::memcpy(prev, race.cars, sizeof race.cars);
        const uint32_t state = race.random_seed;
        const uint16_t flag_before = race.race_finished;
        step_all_cars();
        sum.frames = frame;
        const Where at{seed, frame};

        int drawing_crossings = 0; // counted crossings that did not finish the car
        bool all_done = true;
        for (int i = 0; i < CAR_COUNT; ++i) {
            const CarState& c = race.cars[i];
            const CarState& p = prev[i];
            const Where car{seed, frame, i};
            EXPECT_LT(c.lap_pos, LAP_LENGTH) << car;
            if (p.status == STATUS_OUT) {
                EXPECT_TRUE(same_record(c, p)) << car << ": an out car changed";
                if (!same_record(c, p)) return sum;
                continue;
            }
            const bool wrapped = c.lap_pos < p.lap_pos;
            const int step = c.lap_pos + (wrapped ? LAP_LENGTH : 0) - p.lap_pos;
            EXPECT_GE(step, 0) << car;
            EXPECT_LE(step, 10) << car;
            if (p.hold != 0) {
                EXPECT_EQ(step, 0) << car << ": moved while holding";
                EXPECT_EQ(c.hold, p.hold - 1) << car;
            } else if (p.status == STATUS_RETIRING) {
                EXPECT_EQ(step, 3) << car;
            } else if (p.finished) {
                EXPECT_GE(step, 3) << car;
                EXPECT_LE(step, 5) << car;
            } else {
                EXPECT_GE(step, 8) << car;
            }
            EXPECT_LE(c.laps, RACE_LAPS) << car;
            EXPECT_LE(c.pit_stops, 4) << car;
            EXPECT_GE(c.finished, p.finished) << car << ": a finish undone";
            EXPECT_TRUE(c.status == p.status ||
                        (p.status == STATUS_RUNNING && c.status == STATUS_RETIRING) ||
                        (p.status == STATUS_RETIRING && c.status == STATUS_OUT))
                << car << ": status " << p.status << " -> " << c.status;
            if (c.status == STATUS_OUT) {
                EXPECT_TRUE(wrapped) << car << ": out away from the line";
            }
            const bool counted = c.laps != p.laps;
            if (counted) {
                EXPECT_EQ(c.laps, p.laps + 1) << car;
                EXPECT_TRUE(wrapped) << car << ": a lap counted away from the line";
                EXPECT_EQ(p.status, STATUS_RUNNING) << car << ": a retiring car counted a lap";
                EXPECT_EQ(p.finished, 0) << car << ": a finished car counted a lap";
                reached[i] = int64_t(frame) * CAR_COUNT + i;
            } else if (wrapped) {
                EXPECT_TRUE(p.status == STATUS_RETIRING || p.finished)
                    << car << ": lap not counted";
            }
            if (c.pit_stops != p.pit_stops) {
                EXPECT_TRUE(counted) << car;
                EXPECT_EQ(c.pit_stops, p.pit_stops + 1) << car;
                EXPECT_GE(c.hold, 234) << car;
                EXPECT_LE(c.hold, 467) << car;
                EXPECT_GE(c.laps_to_pit, race.pit_interval_base) << car;
                EXPECT_LE(c.laps_to_pit, race.pit_interval_base + 11) << car;
            }
            if (c.finished && !p.finished) {
                EXPECT_TRUE(counted) << car;
                EXPECT_TRUE(c.laps == RACE_LAPS || race.race_finished) << car;
                finish_index[i] = finishers++;
                EXPECT_EQ(c.screen_x, finish_x_table[finish_index[i] & 3]) << car;
                EXPECT_EQ(c.pace, finish_pace_table[finish_index[i] & 3]) << car;
            } else if (counted) {
                ++drawing_crossings;
                EXPECT_EQ(flag_before, 0) << car << ": a crossing after the flag did not finish";
            }
            if (c.status == STATUS_RETIRING && p.status == STATUS_RUNNING) {
                EXPECT_EQ(c.screen_x, 288) << car;
            }
            all_done = all_done && (c.finished || c.status == STATUS_OUT);
        }
        EXPECT_EQ(race.finisher_count, finishers) << at;
        EXPECT_EQ(race.race_finished, finishers > 0 ? 1 : 0) << at;
        // Draws only at counted crossings that do not finish: 1 to 3 each.
        if (drawing_crossings == 0) {
            EXPECT_EQ(race.random_seed, state) << at << ": drew without a counted crossing";
        } else {
            EXPECT_NE(race.random_seed, state) << at;
            EXPECT_TRUE(drew_at_most(state, 3 * drawing_crossings)) << at;
        }

        // The running order: each id once, laps never rising down the list, ties by who got there
        // first.
        bool seen[CAR_COUNT] = {};
        for (int place = 0; place < CAR_COUNT; ++place) {
            const uint16_t id = race.running_order[place];
            EXPECT_LT(id, CAR_COUNT) << at;
            if (id >= CAR_COUNT) return sum;
            EXPECT_FALSE(seen[id]) << at << ": car " << id << " twice";
            seen[id] = true;
            if (place == 0) continue;
            const uint16_t ahead = race.running_order[place - 1];
            EXPECT_GE(race.cars[ahead].laps, race.cars[id].laps) << at << " place " << place;
            if (race.cars[ahead].laps == race.cars[id].laps) {
                EXPECT_LT(reached[ahead], reached[id]) << at << " place " << place;
            }
        }
        if (::testing::Test::HasFailure()) return sum;
        if (all_done) break;
    }

    for (const CarState& c : race.cars) {
        sum.finished += c.finished;
        sum.retired += c.status == STATUS_OUT;
        sum.pit_stops += c.pit_stops;
        EXPECT_TRUE(c.finished || c.status == STATUS_OUT) << "seed " << seed << ": unfinished race";
    }
    EXPECT_LT(sum.frames, FRAME_CAP) << "seed " << seed;
    EXPECT_EQ(race.cars[race.running_order[0]].laps, RACE_LAPS)
        << "seed " << seed << ": the winner";
    EXPECT_EQ(finish_index[race.running_order[0]], 0)
        << "seed " << seed << ": the winner finished first";
    return sum;
}

TEST_P(RaceWhole, EveryFrameKeepsTheRules) {
    const RaceSummary sum = run_checked_race(GetParam());
    if (HasFailure()) return;
    EXPECT_EQ(sum.finished + sum.retired, CAR_COUNT);
    EXPECT_EQ(race.finisher_count, sum.finished);
    // A race is 53 laps of 1263..1333 frames, plus holds.
    EXPECT_GT(sum.frames, 53u * 1263u);

    // Afterwards the finishers circle for ever at their slow-down speed, drawing nothing.
    CarState prev[CAR_COUNT];
    const uint32_t state = race.random_seed;
    for (int frame = 0; frame < 3000; ++frame) {
        std::memcpy(prev, race.cars, sizeof race.cars);
        step_all_cars();
        for (int i = 0; i < CAR_COUNT; ++i) {
            if (prev[i].status == STATUS_OUT) {
                ASSERT_TRUE(same_record(race.cars[i], prev[i]));
                continue;
            }
            const int step = race.cars[i].lap_pos +
                             (race.cars[i].lap_pos < prev[i].lap_pos ? LAP_LENGTH : 0) -
                             prev[i].lap_pos;
            ASSERT_GE(step, 3);
            ASSERT_LE(step, 5);
            ASSERT_EQ(race.cars[i].laps, prev[i].laps);
        }
    }
    EXPECT_EQ(race.random_seed, state);
}

// 1234 is the seed of the reference traces; the others for spread. Each of these grids has one or
// two non-starters and each race 8 to 12 cars out (RetirementsNonStartersAndPitStopsAllHappen
// keeps that so).
INSTANTIATE_TEST_SUITE_P(Seeds, RaceWhole, ::testing::Values(0, 1, 1234, 40000, 65535),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

TEST(RaceWholeAcrossSeeds, RetirementsNonStartersAndPitStopsAllHappen) {
    // So that the rules above for out and retiring cars were tried at all.
    int non_starters = 0, retired = 0, pit_stops = 0;
    for (uint16_t seed : {0, 1, 1234, 40000, 65535}) {
        clear_race();
        seed_random(seed);
        setup_race();
        reset_running_order();
        for (const CarState& c : race.cars) non_starters += c.status == STATUS_RETIRING;
        for (uint32_t f = 0; f < FRAME_CAP; ++f) {
            step_all_cars();
            bool done = true;
            for (const CarState& c : race.cars)
                done = done && (c.finished || c.status == STATUS_OUT);
            if (done) break;
        }
        for (const CarState& c : race.cars) {
            retired += c.status == STATUS_OUT;
            pit_stops += c.pit_stops;
        }
    }
    clear_race();
    EXPECT_GE(non_starters, 5);
    EXPECT_GT(retired, non_starters + 20);
    EXPECT_GT(pit_stops, 5 * 26);
}

// The running order against a model of its rule: after any sequence of counted laps, the list is
// the cars by laps, most first, and among equal laps by the moment they reached them.
TEST(RaceOrderModel, RandomLapSequencesGiveTheClassification) {
    std::mt19937 gen(20240601);
    for (int round = 0; round < 40; ++round) {
        clear_race();
        for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].car_id = i;
        reset_running_order();
        int64_t reached[CAR_COUNT];
        for (int i = 0; i < CAR_COUNT; ++i) reached[i] = i - CAR_COUNT;
        // Some cars count laps more often than others, so that the order moves a lot.
        std::discrete_distribution<int> pick(
            {1, 5, 2, 9, 1, 1, 3, 7, 1, 2, 6, 1, 1, 4, 1, 8, 1, 1, 2, 1, 5, 1, 1, 3, 1, 2});
        for (int t = 0; t < 600; ++t) {
            const int id = pick(gen);
            race.cars[id].laps = uint16_t(race.cars[id].laps + 1);
            reached[id] = t;
            update_running_order(uint16_t(id));
            for (int place = 1; place < CAR_COUNT; ++place) {
                const int a = race.running_order[place - 1], b = race.running_order[place];
                const bool in_order =
                    race.cars[a].laps > race.cars[b].laps ||
                    (race.cars[a].laps == race.cars[b].laps && reached[a] < reached[b]);
                ASSERT_TRUE(in_order) << "round " << round << " lap " << t << " place " << place;
            }
        }
    }
    clear_race();
}

} // namespace
} // namespace korvax::test
