// The race simulation: the random source, the starting grid, car motion and the events of a line
// crossing, and the running order.
// Where a case needs particular draws, the test searches for a generator state that gives them.
#include "race/cars.hpp"
#include "race/random.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

// ---------------------------------------------------------------- helpers

uint32_t stepped(uint32_t state, int n) {
    Lcg g{state};
    for (int i = 0; i < n; ++i) g.next();
    return g.state;
}

// How many draws took the generator from `before` to the present random_seed; -1 if more than 16.
int draws_since(uint32_t before) {
    Lcg g{before};
    for (int n = 0; n <= 16; ++n) {
        if (g.state == race.random_seed) return n;
        g.next();
    }
    return -1;
}

using Draws = std::array<uint16_t, 6>;

Draws draws_from(uint32_t state) {
    Lcg g{state};
    Draws r{};
    for (auto& v : r) v = g.next();
    return r;
}

// The first generator state, from `from` on (wrapping), whose next draws satisfy `pred`. The
// default start is arbitrary: states near 0 give draws of 0, which pass every "% n == 0".
template <class Pred> uint32_t find_state(Pred pred, uint32_t from = 0x2545F491u) {
    for (uint64_t n = 0; n <= 0xFFFFFFFFu; ++n)
        if (pred(draws_from(uint32_t(from + n)))) return uint32_t(from + n);
    ADD_FAILURE() << "no generator state gives the draws wanted";
    return 0;
}

// The race's words all zero, as at program start, but every record carrying its own id.
void clear_race() {
    reset_race();
    for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].car_id = i;
    reset_running_order();
}

class Race : public ::testing::Test {
  protected:
    void SetUp() override { clear_race(); }
    void TearDown() override { clear_race(); }
};
class RaceGrid : public Race {};
class RaceMotion : public Race {};
class RaceEvents : public Race {};
class RaceOrder : public Race {};

// Car `id` racing at `pos` with `pace` and `frac`, no hold, 20 laps to its pit stop.
CarState& racing_car(uint16_t id, uint16_t pos, uint16_t pace = 20000, uint16_t frac = 0) {
    CarState& c = race.cars[id];
    c = CarState{};
    c.car_id = id;
    c.lap_pos = pos;
    c.pace = pace;
    c.pos_frac = frac;
    c.laps_to_pit = 20;
    c.livery = livery_table[id];
    return c;
}

// Every car but those listed is out, so that step_all_cars moves only the listed ones.
void only_these_run(std::initializer_list<uint16_t> ids) {
    for (auto& c : race.cars) c.status = STATUS_OUT;
    for (uint16_t id : ids) race.cars[id].status = STATUS_RUNNING;
}

bool same_record(const CarState& a, const CarState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::array<uint16_t, CAR_COUNT> order_now() {
    std::array<uint16_t, CAR_COUNT> o{};
    std::memcpy(o.data(), race.running_order, sizeof race.running_order);
    return o;
}

std::array<uint16_t, CAR_COUNT> order_of(std::initializer_list<uint16_t> front) {
    // `front` first, then the remaining ids in grid order
    std::array<uint16_t, CAR_COUNT> o{};
    bool used[CAR_COUNT] = {};
    size_t n = 0;
    for (uint16_t id : front) o[n++] = id, used[id] = true;
    for (uint16_t id = 0; id < CAR_COUNT; ++id)
        if (!used[id]) o[n++] = id;
    return o;
}

// ---------------------------------------------------------------- random

TEST(RaceRandom, ValuesWorkedOutByHand) {
    // seed 0: 0*22695477+1 = 1 -> bits 16..30 of 1 are 0.
    seed_random(0);
    EXPECT_EQ(race.random_seed, 0u);
    EXPECT_EQ(korvax::random(), 0);
    EXPECT_EQ(race.random_seed, 1u);
    // then 1*22695477+1 = 22695478 = 0x015A4E36 -> 0x015A = 346.
    EXPECT_EQ(korvax::random(), 346);
    EXPECT_EQ(race.random_seed, 22695478u);
    // then 22695478*22695477+1 mod 2^32 = 2156045615 = 0x8082A42F: bit 31 is set and dropped,
    // 0x8082 & 0x7FFF = 0x0082 = 130.
    EXPECT_EQ(korvax::random(), 130);
    EXPECT_EQ(race.random_seed, 2156045615u);

    // seed 1 follows on from seed 0's first state.
    seed_random(1);
    EXPECT_EQ(korvax::random(), 346);
    EXPECT_EQ(korvax::random(), 130);
    EXPECT_EQ(korvax::random(), 10982); // 2867233980 = 0xAAE6B7BC -> 0x2AE6
    // seed 2: 45390955 = 0x02B4A06B -> 0x02B4 = 692; then 4289395752 = 0xFFAAA028 -> 0x7FAA.
    seed_random(2);
    EXPECT_EQ(korvax::random(), 692);
    EXPECT_EQ(race.random_seed, 45390955u);
    EXPECT_EQ(korvax::random(), 32682);
    // seed 65535: 65535*22695477+1 mod 2^32 = 1289400780 = 0x4CDA0CCC -> 0x4CDA = 19674.
    seed_random(65535);
    EXPECT_EQ(korvax::random(), 19674);
    EXPECT_EQ(race.random_seed, 1289400780u);
}

TEST(RaceRandom, SeedingSetsTheWholeStateToTheSixteenBitSeed) {
    race.random_seed = 0xDEADBEEFu;
    seed_random(0x1234);
    EXPECT_EQ(race.random_seed, 0x1234u);
    race.random_seed = 0xFFFFFFFFu; // the multiply wraps modulo 2^32: -22695477 + 1
    EXPECT_EQ(korvax::random(), uint16_t(((0u - 22695477u + 1u) >> 16) & 0x7FFF));
    EXPECT_EQ(race.random_seed, 0u - 22695476u);
}

TEST(RaceRandom, FollowsTheGeneratorAndStaysBelow32768) {
    for (uint32_t seed : {0u, 1u, 1234u, 40000u, 65535u}) {
        seed_random(uint16_t(seed));
        Lcg g{seed};
        for (int i = 0; i < 5000; ++i) {
            uint16_t want = g.next();
            uint16_t got = korvax::random();
            ASSERT_EQ(got, want) << "seed " << seed << " draw " << i;
            ASSERT_EQ(race.random_seed, g.state);
            ASSERT_LT(got, 32768);
        }
    }
}

// ---------------------------------------------------------------- starting grid

// Draw indexes of setup_race: 0 is the base, then four per car.
constexpr int NON_STARTER_DRAW = 1, LAPS_TO_PIT_DRAW = 2, HOLD_DRAW = 3, STAGGER_DRAW = 4;
int grid_draw(int car, int which) {
    return 4 * car + which;
}

std::array<uint16_t, 105> grid_draws(uint16_t seed) {
    Lcg g{seed};
    std::array<uint16_t, 105> r{};
    for (auto& v : r) v = g.next();
    return r;
}

// The first 16-bit seed whose grid draws satisfy `pred`; 65536 if none.
template <class Pred> uint32_t find_grid_seed(Pred pred) {
    for (uint32_t s = 0; s < 65536; ++s)
        if (pred(grid_draws(uint16_t(s)))) return s;
    ADD_FAILURE() << "no 16-bit seed gives the grid wanted";
    return 65536;
}

void set_up_grid(uint16_t seed) {
    seed_random(seed);
    setup_race();
}

TEST_F(RaceGrid, GridWritesTheFixedFieldsAndLeavesTheOthersAlone) {
    std::memset(race.cars, 0x5A, sizeof race.cars); // every word 0x5A5A
    set_up_grid(1234);
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        const CarState& c = race.cars[i];
        SCOPED_TRACE("car " + std::to_string(i));
        EXPECT_EQ(c.car_id, i);
        EXPECT_EQ(c.lap_pos, 2128 - 78 * i);
        EXPECT_EQ(c.pace, pace_table[i]);
        EXPECT_EQ(c.livery, livery_table[i]);
        EXPECT_EQ(c.on_screen, 0);
        EXPECT_EQ(c.rows, 4);
        EXPECT_EQ(c.screen_y, 8);
        EXPECT_EQ(c.pos_frac, 0);
        EXPECT_EQ(c.laps, 0);
        EXPECT_EQ(c.finished, 0);
        EXPECT_EQ(c.pit_stops, 0);
        EXPECT_EQ(c.traffic, 0);
        EXPECT_TRUE(c.status == STATUS_RUNNING || c.status == STATUS_RETIRING);
        EXPECT_EQ(c.screen_x, c.status == STATUS_RETIRING ? 288 : 0);
        // Not written by setup_race: they keep whatever they held.
        EXPECT_EQ(c.was_on_screen, 0x5A5A);
        EXPECT_EQ(c.prev_x, 0x5A5A);
        EXPECT_EQ(c.prev_y, 0x5A5A);
        EXPECT_EQ(c.prev_rows, 0x5A5A);
        EXPECT_EQ(c.image_ptr, 0x5A5A);
    }
    EXPECT_EQ(race.cars[0].lap_pos, 2128);
    EXPECT_EQ(race.cars[25].lap_pos, 178);
    for (const CarState& c : race.cars) // nobody starts inside the track window
        EXPECT_TRUE(c.lap_pos < 5864 || c.lap_pos > 6292);
}

TEST_F(RaceGrid, GridTakesExactly105Draws) {
    for (uint32_t seed : {0u, 1u, 2u, 1234u, 40000u, 65535u}) {
        set_up_grid(uint16_t(seed));
        EXPECT_EQ(race.random_seed, stepped(seed, 105)) << "seed " << seed;
    }
}

TEST_F(RaceGrid, PitIntervalBaseIsTheVeryFirstDraw) {
    for (uint32_t seed : {0u, 1u, 2u, 1234u, 65535u}) {
        set_up_grid(uint16_t(seed));
        EXPECT_EQ(race.pit_interval_base, Lcg{seed}.next() % 5 + 12) << "seed " << seed;
    }
    // seed 0's first draw is 0: base 12. Every base 12..16 comes out of some seed.
    set_up_grid(0);
    EXPECT_EQ(race.pit_interval_base, 12);
    for (uint16_t base = 12; base <= 16; ++base) {
        uint32_t seed = find_grid_seed([&](const auto& r) { return r[0] % 5 + 12 == base; });
        set_up_grid(uint16_t(seed));
        EXPECT_EQ(race.pit_interval_base, base) << "seed " << seed;
    }
}

TEST_F(RaceGrid, GridLapsToPitAndHoldsComeFromTheirDraws) {
    for (uint32_t seed : {0u, 1u, 1234u, 65535u}) {
        set_up_grid(uint16_t(seed));
        auto r = grid_draws(uint16_t(seed));
        uint16_t stagger = 0;
        for (int i = 0; i < CAR_COUNT; ++i) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " car " + std::to_string(i));
            EXPECT_EQ(race.cars[i].laps_to_pit,
                      r[grid_draw(i, LAPS_TO_PIT_DRAW)] % 14 + race.pit_interval_base);
            EXPECT_GE(race.cars[i].laps_to_pit, race.pit_interval_base);
            EXPECT_LE(race.cars[i].laps_to_pit, race.pit_interval_base + 13);
            EXPECT_EQ(race.cars[i].hold, 4 * (r[grid_draw(i, HOLD_DRAW)] & 7) + stagger);
            EXPECT_EQ((race.cars[i].hold - stagger) % 4, 0);
            EXPECT_EQ(race.cars[i].status, r[grid_draw(i, NON_STARTER_DRAW)] % 26 == 0 ? 1 : 0);
            if ((r[grid_draw(i, STAGGER_DRAW)] & 3) == 0) stagger += 30;
        }
    }
}

TEST_F(RaceGrid, EverySixteenBitSeedGivesTheGridOfItsDraws) {
    for (uint32_t seed = 0; seed < 65536; ++seed) {
        set_up_grid(uint16_t(seed));
        const auto r = grid_draws(uint16_t(seed));
        const uint16_t base = uint16_t(r[0] % 5 + 12);
        std::string bad;
        if (race.pit_interval_base != base) bad = "pit_interval_base";
        if (race.random_seed != stepped(seed, 105)) bad = "the number of draws";
        uint16_t stagger = 0;
        for (int i = 0; i < CAR_COUNT && bad.empty(); ++i) {
            const CarState& c = race.cars[i];
            const bool non_starter = r[grid_draw(i, NON_STARTER_DRAW)] % 26 == 0;
            if (c.status != (non_starter ? STATUS_RETIRING : STATUS_RUNNING)) bad = "status";
            if (c.screen_x != (non_starter ? 288 : 0)) bad = "screen_x";
            if (c.laps_to_pit != r[grid_draw(i, LAPS_TO_PIT_DRAW)] % 14 + base) bad = "laps_to_pit";
            if (c.hold != 4 * (r[grid_draw(i, HOLD_DRAW)] & 7) + stagger) bad = "hold";
            if (c.hold > 778) bad = "hold beyond 778";
            if (c.lap_pos != 2128 - 78 * i) bad = "lap_pos";
            if (!bad.empty()) bad += " of car " + std::to_string(i);
            if ((r[grid_draw(i, STAGGER_DRAW)] & 3) == 0) stagger = uint16_t(stagger + 30);
        }
        if (!bad.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << bad;
            break;
        }
    }
}

TEST_F(RaceGrid, CarZerosHoldIsAMultipleOfFourUpTo28EvenWhenItsStaggerDrawHits) {
    uint32_t seed = find_grid_seed([](const auto& r) {
        return (r[grid_draw(0, STAGGER_DRAW)] & 3) == 0 && (r[grid_draw(0, HOLD_DRAW)] & 7) == 7;
    });
    set_up_grid(uint16_t(seed));
    EXPECT_EQ(race.cars[0].hold, 28); // its own stagger draw hit, but counts from car 1 on
    auto r = grid_draws(uint16_t(seed));
    EXPECT_EQ(race.cars[1].hold, 30 + 4 * (r[grid_draw(1, HOLD_DRAW)] & 7));
    for (uint32_t s : {0u, 1u, 1234u, 65535u, seed}) {
        set_up_grid(uint16_t(s));
        EXPECT_EQ(race.cars[0].hold % 4, 0);
        EXPECT_LE(race.cars[0].hold, 28);
    }
}

TEST_F(RaceGrid, StaggerCountsFromTheNextCarOn) {
    // Of cars 0..7 only car 7's stagger draw hits; cars 7 and 8 draw 0 for their own part.
    uint32_t seed = find_grid_seed([](const auto& r) {
        for (int i = 0; i <= 7; ++i)
            if (((r[grid_draw(i, STAGGER_DRAW)] & 3) == 0) != (i == 7)) return false;
        return (r[grid_draw(7, HOLD_DRAW)] & 7) == 0 && (r[grid_draw(8, HOLD_DRAW)] & 7) == 0;
    });
    set_up_grid(uint16_t(seed));
    auto r = grid_draws(uint16_t(seed));
    EXPECT_EQ(race.cars[7].hold, 0);  // its own hit does not count for it
    EXPECT_EQ(race.cars[8].hold, 30); // but for the car behind
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(race.cars[i].hold, 4 * (r[grid_draw(i, HOLD_DRAW)] & 7) + (i > 7 ? 30 : 0)) << i;
}

TEST_F(RaceGrid, GridWithNoStaggerHitsHoldsEveryCarAtMost28) {
    uint32_t seed = find_grid_seed([](const auto& r) {
        for (int i = 0; i < CAR_COUNT - 1; ++i) // car 25's draw counts for nobody
            if ((r[grid_draw(i, STAGGER_DRAW)] & 3) == 0) return false;
        return true;
    });
    set_up_grid(uint16_t(seed));
    for (const CarState& c : race.cars) {
        EXPECT_LE(c.hold, 28);
        EXPECT_EQ(c.hold % 4, 0);
    }
}

TEST_F(RaceGrid, NonStarterIsRetiringAtColumn288AndStillMakesItsDraws) {
    for (int k : {0, 11, 25}) {
        // car k the only non-starter
        uint32_t seed = find_grid_seed([&](const auto& r) {
            for (int i = 0; i < CAR_COUNT; ++i)
                if ((r[grid_draw(i, NON_STARTER_DRAW)] % 26 == 0) != (i == k)) return false;
            return true;
        });
        SCOPED_TRACE("non-starter " + std::to_string(k) + ", seed " + std::to_string(seed));
        set_up_grid(uint16_t(seed));
        auto r = grid_draws(uint16_t(seed));
        for (int i = 0; i < CAR_COUNT; ++i) {
            EXPECT_EQ(race.cars[i].status, i == k ? STATUS_RETIRING : STATUS_RUNNING) << i;
            EXPECT_EQ(race.cars[i].screen_x, i == k ? 288 : 0) << i;
        }
        // Its own later draws and those of the cars behind it are not shifted.
        EXPECT_EQ(race.cars[k].laps_to_pit,
                  r[grid_draw(k, LAPS_TO_PIT_DRAW)] % 14 + race.pit_interval_base);
        if (k < 25) {
            EXPECT_EQ(race.cars[k + 1].laps_to_pit,
                      r[grid_draw(k + 1, LAPS_TO_PIT_DRAW)] % 14 + race.pit_interval_base);
        }
        EXPECT_EQ(race.random_seed, stepped(seed, 105));
    }
}

// ---------------------------------------------------------------- motion

struct RacingStep {
    uint16_t frac, pace, step, frac_after;
};

TEST_F(RaceMotion, RacingStepCarriesTheFraction) {
    const RacingStep table[] = {
        {0, 21665, 9, 1185},     // car 0: 21665 = 5*4096 + 1185
        {0, 19658, 8, 3274},     // car 25: 19658 = 4*4096 + 3274
        {3000, 20480, 9, 3000},  // 23480 = 5*4096 + 3000
        {3274, 19658, 9, 2452},  // 22932 = 5*4096 + 2452
        {0, 0, 4, 0},            // the base of 4 units alone
        {4095, 1, 5, 0},         // 4096 exactly: one more unit, nothing left
        {4095, 24576, 10, 4095}, // the largest pace whose step stays 10: 28671 = 6*4096 + 4095
        {4095, 65535, 20, 4094}, // 69630 needs 17 bits: 16*4096 + 4094, the carry kept
        {1, 65535, 20, 0},       // 65536 exactly
    };
    for (const auto& t : table) {
        CarState& c = racing_car(3, 1000, t.pace, t.frac);
        step_car(c);
        EXPECT_EQ(c.lap_pos, 1000 + t.step) << "frac " << t.frac << " pace " << t.pace;
        EXPECT_EQ(c.pos_frac, t.frac_after) << "frac " << t.frac << " pace " << t.pace;
        EXPECT_EQ(c.laps, 0);
    }
}

TEST_F(RaceMotion, RacingDistanceIsExactOverManyFrames) {
    for (uint16_t id : {0, 13, 25}) {
        CarState& c = racing_car(id, 0, pace_table[id]);
        const uint32_t frames = 1000;
        uint16_t last = c.lap_pos;
        for (uint32_t f = 0; f < frames; ++f) {
            step_car(c);
            uint16_t step = uint16_t(c.lap_pos - last);
            ASSERT_GE(step, 8);
            ASSERT_LE(step, 10);
            last = c.lap_pos;
        }
        uint32_t total = uint32_t(frames) * pace_table[id];
        EXPECT_EQ(c.lap_pos, 4 * frames + total / 4096) << "car " << id;
        EXPECT_EQ(c.pos_frac, total % 4096) << "car " << id;
    }
}

TEST_F(RaceMotion, HoldOfHFramesKeepsTheCarStillForExactlyHFrames) {
    for (uint16_t h : {1, 2, 5, 20, 59, 234, 467, 778}) {
        for (uint16_t status : {STATUS_RUNNING, STATUS_RETIRING}) {
            CarState& c = racing_car(4, 500, 20000);
            c.hold = h;
            c.status = status;
            for (uint16_t f = 1; f <= h; ++f) {
                step_car(c);
                ASSERT_EQ(c.lap_pos, 500) << "hold " << h << " frame " << f;
                ASSERT_EQ(c.pos_frac, 0);
                ASSERT_EQ(c.hold, h - f);
            }
            step_car(c); // the frame after the one in which hold went 1 -> 0
            EXPECT_EQ(c.lap_pos, status == STATUS_RETIRING ? 503 : 508) << "hold " << h;
        }
    }
    // A finished car waits out a hold too (none is set after the finish, but the order says so).
    CarState& c = racing_car(4, 500, 64);
    c.finished = 1;
    c.hold = 3;
    for (int f = 0; f < 3; ++f) step_car(c);
    EXPECT_EQ(c.lap_pos, 500);
    step_car(c);
    EXPECT_EQ(c.lap_pos, 504);
}

struct LineCase {
    uint16_t pos, pace, frac, after;
    uint16_t laps_counted;
};

TEST_F(RaceMotion, LineTestWrapsAndKeepsTheOvershoot) {
    const LineCase table[] = {
        {11725, 24576, 4095, 7, 1},  // 11725 + 10 = 11735 -> 7
        {11720, 16384, 0, 0, 1},     // 11720 + 8 = 11728 exactly -> 0
        {11727, 16384, 0, 7, 1},     // 11727 + 8 -> 7
        {11719, 16384, 0, 11727, 0}, // 11727: still short of the line
        {11718, 20480, 0, 11727, 0}, // + 9
    };
    for (const auto& t : table) {
        clear_race();
        race.random_seed =
            find_state([](const Draws& r) { return r[0] % 106 != 0 && r[1] % 10 != 0; });
        CarState& c = racing_car(9, t.pos, t.pace, t.frac);
        step_car(c);
        EXPECT_EQ(c.lap_pos, t.after) << "from " << t.pos;
        EXPECT_EQ(c.laps, t.laps_counted) << "from " << t.pos;
        EXPECT_EQ(c.status, STATUS_RUNNING);
    }
}

// ---------------------------------------------------------------- events at a counted crossing

enum class Outcome { Finish, Retire, PitStop, NoHold, ShortHold };

struct CrossingCase {
    const char* name;
    uint16_t laps, laps_to_pit, race_finished, base;
    bool (*draws_wanted)(const Draws&);
    Outcome outcome;
    int draws;
    int exact_hold = -1, exact_laps_to_pit = -1; // where the draws fix them
};

bool retire_draw(const Draws& r) {
    return r[0] % 106 == 0;
}
bool no_retire(const Draws& r) {
    return r[0] % 106 != 0;
}
bool no_retire_no_hold(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 10 != 0;
}
bool short_hold_20(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 10 == 0 && r[2] % 40 == 0;
}
bool short_hold_59(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 10 == 0 && r[2] % 40 == 39;
}
bool pit_shortest(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 234 == 0 && r[2] % 12 == 11;
}
bool pit_longest(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 234 == 233 && r[2] % 12 == 0;
}
bool pit_hold_draw_hits(const Draws& r) {
    return r[0] % 106 != 0 && r[1] % 10 == 0;
}
bool anything(const Draws&) {
    return true;
}

TEST_F(RaceEvents, EventsAtACountedCrossing) {
    const CrossingCase table[] = {
        {"53rd lap finishes", 52, 5, 0, 12, retire_draw, Outcome::Finish, 0},
        {"53rd lap finishes though the pit countdown ends", 52, 1, 0, 12, no_retire,
         Outcome::Finish, 0},
        {"race finished: a lapped car finishes", 40, 1, 1, 12, retire_draw, Outcome::Finish, 0},
        {"first lap after race finished", 0, 1, 1, 12, anything, Outcome::Finish, 0},
        {"retirement", 10, 5, 0, 12, retire_draw, Outcome::Retire, 1},
        {"retirement comes before the pit stop", 10, 1, 0, 12, retire_draw, Outcome::Retire, 1},
        {"retirement on the 52nd lap", 51, 3, 0, 12, retire_draw, Outcome::Retire, 1},
        {"pit stop", 11, 1, 0, 12, no_retire, Outcome::PitStop, 3},
        {"pit stop: shortest hold, longest interval", 11, 1, 0, 16, pit_shortest, Outcome::PitStop,
         3, 234, 27},
        {"pit stop: longest hold, shortest interval", 11, 1, 0, 12, pit_longest, Outcome::PitStop,
         3, 467, 12},
        {"pit stop, whatever its hold draw", 11, 1, 0, 14, pit_hold_draw_hits, Outcome::PitStop, 3},
        {"no stop, no hold", 3, 5, 0, 12, no_retire_no_hold, Outcome::NoHold, 2},
        {"no stop, no hold, countdown to 1", 3, 2, 0, 12, no_retire_no_hold, Outcome::NoHold, 2},
        {"short hold of 20", 3, 5, 0, 12, short_hold_20, Outcome::ShortHold, 3, 20},
        {"short hold of 59", 3, 5, 0, 12, short_hold_59, Outcome::ShortHold, 3, 59},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        clear_race();
        race.pit_interval_base = t.base;
        race.race_finished = t.race_finished;
        CarState& c = racing_car(5, 11727, 20000, 100); // steps 8 to 7, frac 100 + 20000 - 16384
        c.laps = t.laps;
        c.laps_to_pit = t.laps_to_pit;
        const CarState before = c;
        const uint32_t state = find_state(t.draws_wanted);
        const Draws r = draws_from(state);
        race.random_seed = state;

        step_car(c);

        EXPECT_EQ(draws_since(state), t.draws);
        EXPECT_EQ(c.lap_pos, 7);
        EXPECT_EQ(c.laps, before.laps + 1);
        EXPECT_EQ(race.running_order[0], 5); // the order was updated: it alone has laps
        EXPECT_EQ(find_place(5), 0);
        uint16_t want_status = 0, want_x = 0, want_pace = 20000, want_frac = 3716, want_hold = 0;
        uint16_t want_ltp = uint16_t(before.laps_to_pit - 1), want_stops = 0, want_finished = 0;
        uint16_t want_race_finished = t.race_finished, want_finishers = 0;
        switch (t.outcome) {
        case Outcome::Finish:
            want_finished = 1, want_race_finished = 1, want_finishers = 1;
            want_x = 296, want_pace = 48, want_frac = 0, want_ltp = before.laps_to_pit;
            break;
        case Outcome::Retire:
            want_status = STATUS_RETIRING, want_x = 288, want_ltp = before.laps_to_pit;
            break;
        case Outcome::PitStop:
            want_hold = uint16_t(r[1] % 234 + 234);
            want_ltp = uint16_t(r[2] % 12 + t.base);
            want_stops = 1;
            EXPECT_GE(want_hold, 234);
            EXPECT_LE(want_hold, 467);
            break;
        case Outcome::NoHold: break;
        case Outcome::ShortHold: want_hold = uint16_t(r[2] % 40 + 20); break;
        }
        EXPECT_EQ(c.status, want_status);
        EXPECT_EQ(c.screen_x, want_x);
        EXPECT_EQ(c.pace, want_pace);
        EXPECT_EQ(c.pos_frac, want_frac);
        EXPECT_EQ(c.hold, want_hold);
        EXPECT_EQ(c.laps_to_pit, want_ltp);
        EXPECT_EQ(c.pit_stops, want_stops);
        EXPECT_EQ(c.finished, want_finished);
        EXPECT_EQ(race.race_finished, want_race_finished);
        EXPECT_EQ(race.finisher_count, want_finishers);
        if (t.exact_hold >= 0) {
            EXPECT_EQ(c.hold, t.exact_hold);
        }
        if (t.exact_laps_to_pit >= 0) {
            EXPECT_EQ(c.laps_to_pit, t.exact_laps_to_pit);
        }
    }
}

// One counted crossing of car 5 from 11727 on lap `laps`, with the generator at `state`.
CarState cross_once(uint32_t state, uint16_t laps = 3, uint16_t laps_to_pit = 5) {
    clear_race();
    race.pit_interval_base = 13;
    CarState& c = racing_car(5, 11727);
    c.laps = laps;
    c.laps_to_pit = laps_to_pit;
    race.random_seed = state;
    step_car(c);
    return c;
}

TEST_F(RaceEvents, RetiresExactlyWhenTheDrawIsAMultipleOf106) {
    for (uint16_t x : {0, 106, 212, 530, 32754, 1, 10, 53, 105, 107, 319, 32767}) {
        const uint32_t state =
            find_state([&](const Draws& r) { return r[0] == x && r[1] % 10 != 0; });
        const CarState c = cross_once(state);
        const bool retire = x % 106 == 0;
        EXPECT_EQ(c.status, retire ? STATUS_RETIRING : STATUS_RUNNING) << "draw " << x;
        EXPECT_EQ(c.screen_x, retire ? 288 : 0) << "draw " << x;
        EXPECT_EQ(c.laps_to_pit, retire ? 5 : 4) << "draw " << x;
        EXPECT_EQ(draws_since(state), retire ? 1 : 2) << "draw " << x;
    }
}

TEST_F(RaceEvents, ShortHoldExactlyWhenTheDrawIsAMultipleOf10) {
    for (uint16_t y : {0, 10, 20, 100, 32760, 1, 5, 9, 11, 32767}) {
        const uint32_t state =
            find_state([&](const Draws& r) { return r[0] % 106 != 0 && r[1] == y; });
        const Draws r = draws_from(state);
        const CarState c = cross_once(state);
        const bool hold = y % 10 == 0;
        EXPECT_EQ(c.hold, hold ? r[2] % 40 + 20 : 0) << "draw " << y;
        EXPECT_EQ(draws_since(state), hold ? 3 : 2) << "draw " << y;
    }
    for (uint16_t z : {0, 39, 40, 79, 32767}) { // 32767 % 40 = 7
        const uint32_t state = find_state(
            [&](const Draws& r) { return r[0] % 106 != 0 && r[1] % 10 == 0 && r[2] == z; });
        EXPECT_EQ(cross_once(state).hold, z % 40 + 20) << "draw " << z;
    }
}

TEST_F(RaceEvents, PitStopHoldAndNextIntervalFromTheirDraws) {
    for (uint16_t h : {0, 233, 234, 467, 32767}) { // 32767 % 234 = 7
        const uint32_t state =
            find_state([&](const Draws& r) { return r[0] % 106 != 0 && r[1] == h; });
        const Draws r = draws_from(state);
        const CarState c = cross_once(state, 3, 1);
        EXPECT_EQ(c.hold, h % 234 + 234) << "draw " << h;
        EXPECT_EQ(c.laps_to_pit, r[2] % 12 + 13) << "draw " << h;
        EXPECT_EQ(c.pit_stops, 1);
    }
    for (uint16_t k : {0, 11, 12, 32767}) { // 32767 % 12 = 7
        const uint32_t state =
            find_state([&](const Draws& r) { return r[0] % 106 != 0 && r[2] == k; });
        EXPECT_EQ(cross_once(state, 3, 1).laps_to_pit, k % 12 + 13) << "draw " << k;
    }
}

TEST_F(RaceEvents, HoldSetAtTheCrossingStartsInTheNextFrame) {
    race.pit_interval_base = 12;
    CarState& c = racing_car(2, 11727, 20000);
    c.laps = 11;
    c.laps_to_pit = 1;
    race.random_seed = find_state(no_retire);
    step_car(c); // the crossing frame moves the car
    ASSERT_EQ(c.pit_stops, 1);
    ASSERT_EQ(c.lap_pos, 7);
    const uint16_t h = c.hold;
    for (uint16_t f = 0; f < h; ++f) {
        step_car(c);
        ASSERT_EQ(c.lap_pos, 7) << "frame " << f << " of the stop";
    }
    const uint16_t frac = c.pos_frac;
    step_car(c);
    EXPECT_EQ(c.lap_pos, 7 + 4 + ((frac + 20000) >> 12));
}

TEST_F(RaceEvents, AFinishingCrossingDrawsNothingSoLaterDrawsShift) {
    // Cars 2 and 7 cross in one frame. When car 2 does not finish it makes its pit stop with
    // draws 0..2, and car 7 takes draws 3 and 4: no retirement, no hold.
    const uint32_t state = find_state(
        [](const Draws& r) { return r[0] % 106 != 0 && r[3] % 106 != 0 && r[4] % 10 != 0; });
    const Draws r = draws_from(state);
    for (uint16_t laps_of_car_2 : {52, 30}) {
        SCOPED_TRACE("car 2 on " + std::to_string(laps_of_car_2) + " laps");
        clear_race();
        only_these_run({2, 7});
        racing_car(2, 11727).laps = laps_of_car_2;
        racing_car(7, 11727).laps = 30;
        race.cars[2].laps_to_pit = 1; // a stop would draw three
        race.random_seed = state;
        step_all_cars();
        if (laps_of_car_2 == 52) {
            // Car 2 takes the flag, drawing nothing; car 7 then finishes too, drawing nothing:
            // the next value drawn in the frame (placement, sign) is the first one.
            EXPECT_EQ(race.cars[2].finished, 1);
            EXPECT_EQ(race.cars[2].pit_stops, 0);
            EXPECT_EQ(race.cars[2].laps_to_pit, 1);
            EXPECT_EQ(race.cars[7].finished, 1);
            EXPECT_EQ(draws_since(state), 0);
            EXPECT_EQ(korvax::random(), r[0]);
        } else {
            EXPECT_EQ(race.cars[2].finished, 0);
            EXPECT_EQ(race.cars[2].pit_stops, 1);
            EXPECT_EQ(race.cars[2].hold, r[1] % 234 + 234);
            EXPECT_EQ(race.cars[2].laps_to_pit, r[2] % 12 + race.pit_interval_base);
            EXPECT_EQ(race.cars[7].finished, 0);
            EXPECT_EQ(race.cars[7].status, STATUS_RUNNING);
            EXPECT_EQ(race.cars[7].hold, 0);
            EXPECT_EQ(race.cars[7].laps_to_pit, 19);
            EXPECT_EQ(draws_since(state), 5);
        }
    }
}

TEST_F(RaceEvents, OnceTheFlagIsOutLaterCarsInTheSameFrameFinish) {
    only_these_run({0, 1, 2});
    racing_car(0, 11727).laps = 30; // crosses first, before anyone has 53
    racing_car(1, 11727).laps = 52; // takes the flag
    racing_car(2, 11727).laps = 29; // finishes two laps down on car 1
    const uint32_t state = find_state(no_retire_no_hold);
    race.random_seed = state;
    step_all_cars();
    EXPECT_EQ(race.cars[0].finished, 0);
    EXPECT_EQ(race.cars[0].laps, 31);
    EXPECT_EQ(race.cars[1].finished, 1);
    EXPECT_EQ(race.cars[1].screen_x, 296);
    EXPECT_EQ(race.cars[2].finished, 1);
    EXPECT_EQ(race.cars[2].laps, 30);
    EXPECT_EQ(race.cars[2].screen_x, 328);
    EXPECT_EQ(race.cars[2].pace, 64);
    EXPECT_EQ(race.race_finished, 1);
    EXPECT_EQ(race.finisher_count, 2);
    EXPECT_EQ(draws_since(state), 2); // car 0's alone
    // car 0 finishes at its next crossing, third
    race.cars[0].lap_pos = 11727;
    step_all_cars();
    EXPECT_EQ(race.cars[0].finished, 1);
    EXPECT_EQ(race.cars[0].screen_x, 360);
    EXPECT_EQ(race.cars[0].pace, 56);
}

TEST_F(RaceEvents, FinishLanesAndPacesCycleEveryFourFinishers) {
    const uint16_t xs[4] = {296, 328, 360, 392}, paces[4] = {48, 64, 56, 72};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(finish_x_table[k], xs[k]);
        EXPECT_EQ(finish_pace_table[k], paces[k]);
    }
    // Nine cars cross in one frame after the flag: car i is finisher i.
    race.race_finished = 1;
    for (uint16_t i = 0; i < 9; ++i) racing_car(i, 11727, pace_table[i], 4000).laps = 40;
    only_these_run({0, 1, 2, 3, 4, 5, 6, 7, 8});
    race.random_seed = 777;
    step_all_cars();
    EXPECT_EQ(race.finisher_count, 9);
    EXPECT_EQ(race.random_seed, 777u);
    for (uint16_t i = 0; i < 9; ++i) {
        EXPECT_EQ(race.cars[i].finished, 1) << i;
        EXPECT_EQ(race.cars[i].screen_x, xs[i & 3]) << i;
        EXPECT_EQ(race.cars[i].pace, paces[i & 3]) << i;
        EXPECT_EQ(race.cars[i].pos_frac, 0) << i;
    }
    EXPECT_EQ(race.cars[4].screen_x, 296); // the fifth gets the first lane again
    EXPECT_EQ(race.cars[4].pace, 48);
    // Each counted its 41st lap, in id order: the order stays the grid order.
    for (uint16_t i = 0; i < 9; ++i) EXPECT_EQ(race.cars[i].laps, 41) << i;
    EXPECT_EQ(order_now(), order_of({}));
}

struct SlowDown {
    uint16_t pace, frac;
    std::vector<uint16_t> steps, fracs;
};

TEST_F(RaceMotion, SlowDownStepsPerPace) {
    const SlowDown table[] = {
        {48, 0, {3, 3, 3, 3}, {0, 0, 0, 0}},
        {64, 0, {4, 4, 4, 4}, {0, 0, 0, 0}},
        {56, 0, {3, 4, 3, 4, 3, 4}, {8, 0, 8, 0, 8, 0}},
        {72, 0, {4, 5, 4, 5, 4, 5}, {8, 0, 8, 0, 8, 0}},
        {72, 8, {5, 4, 5, 4}, {0, 8, 0, 8}}, // 8 + 8 = 16: 4 + 1 units, frac 0
        {56, 8, {4, 3, 4, 3}, {0, 8, 0, 8}},
        {48, 15, {3, 3}, {15, 15}},
    };
    for (const auto& t : table) {
        CarState& c = racing_car(6, 3000, t.pace, t.frac);
        c.finished = 1;
        for (size_t i = 0; i < t.steps.size(); ++i) {
            uint16_t before = c.lap_pos;
            step_car(c);
            EXPECT_EQ(c.lap_pos - before, t.steps[i])
                << "pace " << t.pace << " frac " << t.frac << " step " << i;
            EXPECT_EQ(c.pos_frac, t.fracs[i]) << "pace " << t.pace << " step " << i;
        }
    }
}

TEST_F(RaceMotion, FinishedCarCrossesTheLineWithoutCountingOrDrawing) {
    race.cars[10].laps = 5; // would be passed if the finished car counted a lap
    CarState& c = racing_car(12, 11726, 64);
    c.finished = 1;
    c.laps = 5;
    c.screen_x = 328;
    race.random_seed = 4242;
    step_car(c);
    EXPECT_EQ(c.lap_pos, 2);
    EXPECT_EQ(c.laps, 5);
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.screen_x, 328);
    EXPECT_EQ(race.random_seed, 4242u);
    EXPECT_EQ(race.finisher_count, 0);
    for (uint16_t p = 0; p < CAR_COUNT; ++p) EXPECT_EQ(race.running_order[p], p);
}

TEST_F(RaceMotion, RetiringCarCrawlsToTheLineAndDropsOutWithoutTheLap) {
    for (uint16_t flag : {0, 1}) {
        clear_race();
        race.race_finished = flag;
        for (uint16_t i = 0; i < 10; ++i) race.cars[i].laps = 4;
        CarState& c = racing_car(10, 11720, 21000, 77);
        c.laps = 4;
        c.status = STATUS_RETIRING;
        c.screen_x = 288;
        race.random_seed = 99;
        step_car(c);
        EXPECT_EQ(c.lap_pos, 11723);
        EXPECT_EQ(c.pos_frac, 77); // the crawl leaves the fraction alone
        step_car(c);
        EXPECT_EQ(c.lap_pos, 11726);
        EXPECT_EQ(c.status, STATUS_RETIRING);
        step_car(c);
        EXPECT_EQ(c.lap_pos, 1); // 11729 - 11728
        EXPECT_EQ(c.status, STATUS_OUT);
        EXPECT_EQ(c.laps, 4);
        EXPECT_EQ(c.finished, 0);
        EXPECT_EQ(c.screen_x, 288);
        EXPECT_EQ(race.finisher_count, 0);
        EXPECT_EQ(race.race_finished, flag);
        EXPECT_EQ(race.random_seed, 99u);
        for (uint16_t p = 0; p < CAR_COUNT; ++p) EXPECT_EQ(race.running_order[p], p);
    }
}

TEST_F(RaceMotion, OutCarNeverMovesAgain) {
    CarState& c = racing_car(14, 2, 21000, 5);
    c.status = STATUS_OUT;
    c.hold = 7; // not even a hold counts down
    c.laps = 9;
    const CarState before = c;
    race.random_seed = 31337;
    for (int f = 0; f < 20000; ++f) step_car(c);
    EXPECT_TRUE(same_record(c, before));
    for (int f = 0; f < 2000; ++f) step_all_cars(); // everyone else is at 0 and racing
    EXPECT_TRUE(same_record(race.cars[14], before));
}

TEST_F(RaceMotion, NonStarterWaitsItsHoldCrawlsToTheLineAndIsOutWithNoLaps) {
    // A grid whose only non-starter is car 20, started after some hold.
    uint32_t seed = find_grid_seed([](const auto& r) {
        for (int i = 0; i < CAR_COUNT; ++i)
            if ((r[grid_draw(i, NON_STARTER_DRAW)] % 26 == 0) != (i == 20)) return false;
        return (r[grid_draw(20, HOLD_DRAW)] & 7) != 0;
    });
    set_up_grid(uint16_t(seed));
    reset_running_order();
    CarState& c = race.cars[20];
    const uint16_t hold = c.hold, start = c.lap_pos;
    ASSERT_EQ(start, 2128 - 78 * 20);
    ASSERT_GT(hold, 0);
    const uint32_t crawl = (LAP_LENGTH - start + 2) / 3; // frames of 3 units to reach the line
    for (uint32_t f = 0; f < hold; ++f) step_car(c);
    EXPECT_EQ(c.lap_pos, start);
    EXPECT_EQ(c.hold, 0);
    for (uint32_t f = 1; f < crawl; ++f) {
        step_car(c);
        ASSERT_EQ(c.lap_pos, start + 3 * f);
        ASSERT_EQ(c.status, STATUS_RETIRING);
    }
    const uint32_t state = race.random_seed;
    step_car(c);
    EXPECT_EQ(c.status, STATUS_OUT);
    EXPECT_EQ(c.lap_pos, start + 3 * crawl - LAP_LENGTH);
    EXPECT_LE(c.lap_pos, 2);
    EXPECT_EQ(c.laps, 0);
    EXPECT_EQ(race.random_seed, state);
}

TEST_F(RaceEvents, CarInItsPitStopWhenTheFlagFallsFinishesAtItsNextCrossing) {
    race.pit_interval_base = 12;
    CarState& c = racing_car(3, 11727, 20000);
    c.laps = 23;
    c.laps_to_pit = 1;
    race.random_seed = find_state(no_retire);
    step_car(c);
    ASSERT_EQ(c.pit_stops, 1);
    ASSERT_GT(c.hold, 100);
    for (int f = 0; f < 100; ++f) step_car(c);
    race.race_finished = 1; // another car takes the flag meanwhile
    race.finisher_count = 1;
    c.lap_pos = 11700; // as if the stop were just before the line
    const uint32_t state = race.random_seed;
    int frames = 0;
    while (c.laps == 24 && frames < 2000) step_car(c), ++frames;
    EXPECT_EQ(c.laps, 25);
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.screen_x, 328);
    EXPECT_EQ(c.pace, 64);
    EXPECT_EQ(c.pit_stops, 1);
    EXPECT_EQ(race.finisher_count, 2);
    EXPECT_EQ(race.random_seed, state);
}

TEST_F(RaceEvents, WithIntervalsOf12ACarStopsAtCrossings12_24_36_48) {
    race.pit_interval_base = 12;
    CarState& c = racing_car(0, 11727, 20000);
    c.laps_to_pit = 12;
    std::vector<uint16_t> stops;
    for (uint16_t crossing = 1; crossing <= 53; ++crossing) {
        const bool pit = crossing % 12 == 0;
        race.random_seed =
            pit ? find_state([](const Draws& r) { return r[0] % 106 != 0 && r[2] % 12 == 0; })
                : find_state(no_retire_no_hold);
        c.lap_pos = 11727;
        c.hold = 0;
        const uint16_t stops_before = c.pit_stops;
        step_car(c);
        ASSERT_EQ(c.laps, crossing);
        if (c.pit_stops != stops_before) stops.push_back(crossing);
    }
    EXPECT_EQ(stops, (std::vector<uint16_t>{12, 24, 36, 48}));
    EXPECT_EQ(c.pit_stops, 4);
    EXPECT_EQ(c.finished, 1);
    EXPECT_EQ(c.laps_to_pit, 8); // 12 after the 48th, 49..52 count it down, the 53rd finishes
}

// ---------------------------------------------------------------- running order

// A lap counted as step_car counts it.
void count_lap(uint16_t id) {
    race.cars[id].laps = uint16_t(race.cars[id].laps + 1);
    update_running_order(id);
}

TEST_F(RaceOrder, ResetPutsTheGridOrder) {
    for (auto& p : race.running_order) p = 99;
    reset_running_order();
    for (uint16_t p = 0; p < CAR_COUNT; ++p) EXPECT_EQ(race.running_order[p], p);
}

TEST_F(RaceOrder, TheFirstCountedLapLeadsWhicheverCarItIs) {
    count_lap(20);
    EXPECT_EQ(order_now(), order_of({20}));
    EXPECT_EQ(find_place(20), 0);
    EXPECT_EQ(find_place(19), 20);
    EXPECT_EQ(find_place(21), 21);
}

TEST_F(RaceOrder, TiesGoToTheCarThatReachedTheLapCountFirst) {
    count_lap(3);
    count_lap(1); // equal laps, counted later: behind car 3 though ahead of it on the grid
    EXPECT_EQ(order_now(), order_of({3, 1}));
    count_lap(25);
    EXPECT_EQ(order_now(), order_of({3, 1, 25}));
    count_lap(25); // two laps now: past both
    EXPECT_EQ(order_now(), order_of({25, 3, 1}));
    count_lap(0);
    EXPECT_EQ(order_now(), order_of({25, 3, 1, 0}));
}

TEST_F(RaceOrder, ACarPassesOnlyCarsWithFewerLaps) {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].laps = 5;
    for (uint16_t i = 0; i < 4; ++i) race.cars[i].laps = 6; // places 0..3 already ahead on 6
    count_lap(17);
    EXPECT_EQ(order_now(), order_of({0, 1, 2, 3, 17}));
    EXPECT_EQ(place_by_laps(17), 4);
    EXPECT_EQ(place_by_laps(4), 25); // on 5 laps: every other car has at least 5
}

void set_order(const std::array<uint16_t, CAR_COUNT>& o) {
    std::memcpy(race.running_order, o.data(), sizeof race.running_order);
}

TEST_F(RaceOrder, PlaceByLapsCountsOutAndFinishedCars) {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].laps = 18;
    race.cars[7].finished = 1, race.cars[7].laps = 22;
    race.cars[6].status = STATUS_OUT, race.cars[6].laps = 21;
    race.cars[5].status = STATUS_OUT, race.cars[5].laps = 20;
    race.cars[9].laps = 20;
    set_order(order_of({7, 6, 5, 9}));
    EXPECT_EQ(place_by_laps(8), 25); // everyone has at least 18
    EXPECT_EQ(place_by_laps(9), 3);  // the finisher, the out car with 21, the out car with 20
    count_lap(9);                    // 21: ahead of the out car with 20, behind the one with 21
    EXPECT_EQ(place_by_laps(9), 2);
    EXPECT_EQ(order_now(), order_of({7, 6, 9, 5}));
}

TEST_F(RaceOrder, PlaceByLapsCountsEveryOtherCarWithAtLeastAsManyLaps) {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].laps = uint16_t(i % 5);
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        uint16_t want = 0;
        for (uint16_t j = 0; j < CAR_COUNT; ++j)
            if (j != i && race.cars[j].laps >= race.cars[i].laps) ++want;
        EXPECT_EQ(place_by_laps(i), want) << i;
    }
}

TEST_F(RaceOrder, OutCarsSinkBehindCarsThatCountMoreLaps) {
    for (auto& c : race.cars) c.laps = 20;
    race.cars[0].status = STATUS_OUT; // out on 20 laps at the head of the list
    count_lap(8);
    EXPECT_EQ(order_now(), order_of({8}));
    count_lap(12);
    EXPECT_EQ(order_now(), order_of({8, 12}));
    count_lap(2);
    race.cars[2].status = STATUS_OUT; // out on 21
    EXPECT_EQ(order_now(), order_of({8, 12, 2}));
    count_lap(20); // 21 laps: behind the out car with 21, ahead of the one with 20
    EXPECT_EQ(order_now(), order_of({8, 12, 2, 20}));
    EXPECT_EQ(find_place(0), 4);
}

TEST_F(RaceOrder, NoMoveWritesNothing) {
    // n equal to the place: car 0 leads and counts another lap.
    race.cars[0].laps = 1;
    count_lap(0);
    EXPECT_EQ(order_now(), order_of({}));
    // n greater than the place: a list that puts car 0 first though everyone else has more laps.
    for (uint16_t i = 1; i < CAR_COUNT; ++i) race.cars[i].laps = 5;
    count_lap(0); // 3 laps, 25 cars with at least as many, place 0
    EXPECT_EQ(place_by_laps(0), 25);
    EXPECT_EQ(order_now(), order_of({}));
    // The last car reaching the laps of the slowest other car: n 25, place 25.
    race.cars[25].laps = 2;
    count_lap(25);
    EXPECT_EQ(order_now(), order_of({}));
}

TEST_F(RaceOrder, FindPlaceGivesTheFirstPlaceOr26) {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) EXPECT_EQ(find_place(i), i);
    race.running_order[3] = 17; // 17 twice, 3 missing
    EXPECT_EQ(find_place(17), 3);
    EXPECT_EQ(find_place(3), CAR_COUNT);
    EXPECT_EQ(find_place(26), CAR_COUNT);
    EXPECT_EQ(find_place(0xFFFF), CAR_COUNT);
}

TEST_F(RaceOrder, UpdateWithACarItCannotFindDoesNothing) {
    // A list missing id 3 (17 at places 3 and 17), car 3 with laps that would put it first.
    race.running_order[3] = 17;
    race.cars[3].laps = 10;
    const auto before = order_now();
    CarState records[CAR_COUNT];
    std::memcpy(records, race.cars, sizeof race.cars);
    update_running_order(3);
    EXPECT_EQ(order_now(), before);
    // Ids beyond the 26: no place is written, no record read past the array (ASan would tell).
    reset_running_order();
    for (uint16_t id : {26, 27, 100, 255, 0x7FFF, 0xFFFF}) {
        update_running_order(id);
        EXPECT_EQ(order_now(), order_of({})) << id;
    }
    EXPECT_EQ(std::memcmp(records, race.cars, sizeof race.cars), 0);
}

} // namespace
} // namespace korvax::test
