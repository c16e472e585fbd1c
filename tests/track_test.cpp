// The track window: where a car stands on the screen as its lap position runs through the window,
// and which lane a running car takes from the traffic just ahead as it comes in.
#include "support.hpp"

#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvax::test {
namespace {

constexpr uint16_t PARKED = 100; // far behind the window: behind every car placed here
constexpr uint16_t LIVERY = 3 * 608;
const uint16_t GROUP_0_COLUMNS[4] = {384, 384, 392, 392};
const uint16_t GROUP_1_COLUMNS[4] = {352, 344, 352, 344};

// Fresh state with every car parked, running, in lane group 0 and out of the window.
void park_all_cars() {
    reset_program_state();
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        CarState& c = race.cars[i];
        c = CarState{};
        c.car_id = i;
        c.lap_pos = PARKED;
        c.livery = livery_table[i];
        c.screen_y = 8;
        c.rows = 4;
    }
}

// The generator's state after `n` more draws, leaving the generator itself alone.
uint32_t seed_after(unsigned n) {
    uint32_t kept = race.random_seed;
    for (unsigned i = 0; i < n; ++i) random();
    uint32_t s = race.random_seed;
    race.random_seed = kept;
    return s;
}

uint16_t peek_random() {
    uint32_t kept = race.random_seed;
    uint16_t r = random();
    race.random_seed = kept;
    return r;
}

// Seeds the generator so that its next value has (r & 3) == k.
void seed_for_lane_index(unsigned k) {
    for (uint16_t s = 1;; ++s) {
        seed_random(s);
        if ((peek_random() & 3u) == k) return;
    }
}

// A car that was in the window last frame, so that placing it chooses no lane.
void stay_in_window(CarState& c, uint16_t lap_pos) {
    c.lap_pos = lap_pos;
    c.on_screen = 1;
}

struct PlacementCase {
    uint16_t lap_pos;
    bool inside;
    uint16_t screen_y, rows, first_row;
};

const PlacementCase PLACEMENTS[] = {
    {0, false, 0, 0, 0},      {5863, false, 0, 0, 0},   {5864, true, 399, 1, 0},
    {5873, true, 390, 10, 0}, {5900, true, 363, 37, 0}, {5901, true, 362, 38, 0},
    {6000, true, 263, 38, 0}, {6254, true, 9, 38, 0},   {6255, true, 9, 38, 0},
    {6256, true, 9, 37, 1},   {6283, true, 9, 10, 28},  {6292, true, 9, 1, 37},
    {6293, false, 0, 0, 0},   {11727, false, 0, 0, 0},
};

TEST(TrackWindow, PlacementByLapPosition) {
    for (const PlacementCase& k : PLACEMENTS) {
        for (uint16_t was : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "lap_pos " << k.lap_pos << ", was on screen " << was);
            park_all_cars();
            seed_random(99);
            CarState& c = race.cars[0];
            c.lap_pos = k.lap_pos;
            c.on_screen = was;
            c.livery = LIVERY;
            c.screen_x = 344;
            c.screen_y = 123;
            c.rows = 7;
            c.image_ptr = 4444;
            place_car(c);
            EXPECT_EQ(c.was_on_screen, was);
            EXPECT_EQ(c.prev_x, 344);
            EXPECT_EQ(c.prev_y, 123);
            EXPECT_EQ(c.prev_rows, 7);
            EXPECT_EQ(c.on_screen, k.inside ? 1 : 0);
            if (k.inside) {
                EXPECT_EQ(c.screen_y, k.screen_y);
                EXPECT_EQ(c.rows, k.rows);
                EXPECT_EQ(c.image_ptr, LIVERY + 16 * k.first_row);
            } else { // a car outside keeps its last placement
                EXPECT_EQ(c.screen_x, 344);
                EXPECT_EQ(c.screen_y, 123);
                EXPECT_EQ(c.rows, 7);
                EXPECT_EQ(c.image_ptr, 4444);
                EXPECT_EQ(race.random_seed, 99u);
            }
            if (was == 1) {
                EXPECT_EQ(c.screen_x, 344) << "the lane is chosen only at entry";
                EXPECT_EQ(race.random_seed, 99u);
            }
        }
    }
}

TEST(TrackWindow, EntryTakesTheLaneOfItsGroupByTheLowBitsOfOneDraw) {
    for (uint16_t group : {0, 1}) {
        for (unsigned k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "group " << group << ", r & 3 = " << k);
            park_all_cars();
            if (group == 1) stay_in_window(race.cars[7], 5890); // a group-0 car just ahead
            race.cars[3].lap_pos = 5870;
            race.cars[3].traffic = 2; // stale, from an earlier lap
            seed_for_lane_index(k);
            uint32_t one_draw = seed_after(1);
            place_car(race.cars[3]);
            EXPECT_EQ(race.cars[3].on_screen, 1);
            EXPECT_EQ(race.cars[3].traffic, group);
            EXPECT_EQ(race.cars[3].screen_x, group == 0 ? GROUP_0_COLUMNS[k] : GROUP_1_COLUMNS[k]);
            EXPECT_EQ(race.random_seed, one_draw);
        }
    }
}

TEST(TrackWindow, GroupTwoTakesColumn312WithoutADraw) {
    park_all_cars();
    stay_in_window(race.cars[1], 5880);
    race.cars[2].lap_pos = 5900;
    race.cars[2].traffic = 1;
    race.cars[5].lap_pos = 5865;
    seed_random(4321);
    place_car(race.cars[5]);
    EXPECT_EQ(race.cars[5].traffic, 2);
    EXPECT_EQ(race.cars[5].screen_x, 312);
    EXPECT_EQ(race.random_seed, 4321u);
}

struct TrafficCase {
    unsigned group_0, group_1, group_2;
    uint16_t expected;
};

// The AND rule: group 2 exactly when c0 & c1 is 1, else group 1 when any group-0 car is ahead.
const TrafficCase TRAFFIC[] = {
    {0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 0, 0}, {0, 5, 0, 0}, {0, 0, 3, 0},
    {1, 1, 0, 2}, {1, 3, 0, 2}, {3, 1, 0, 2}, {5, 1, 0, 2}, {3, 5, 0, 2}, {1, 1, 4, 2},
    {2, 2, 0, 1}, {3, 3, 0, 1}, {1, 2, 0, 1}, {2, 1, 0, 1}, {7, 3, 0, 1}, {2, 3, 5, 1},
};

TEST(TrafficClass, CountsOfTheGroupsJustAhead) {
    const uint16_t gaps[] = {0, 45, 17, 30, 3, 44, 1, 22, 9, 38};
    for (const TrafficCase& k : TRAFFIC) {
        SCOPED_TRACE(testing::Message() << "group 0: " << k.group_0 << ", group 1: " << k.group_1
                                        << ", group 2: " << k.group_2);
        park_all_cars();
        CarState& me = race.cars[12];
        me.lap_pos = 6000;
        me.traffic = 0; // never counts itself
        // Just out of reach on either side; these would tip every case if they counted.
        race.cars[24].lap_pos = 6046;
        race.cars[25].lap_pos = 5999;
        race.cars[23].lap_pos = 5999;
        race.cars[23].traffic = 1;
        uint16_t id = 0, n = 0;
        auto add = [&](unsigned count, uint16_t traffic) {
            for (unsigned i = 0; i < count; ++i, ++id, ++n) {
                if (id == 12) ++id;
                CarState& c = race.cars[id];
                c.lap_pos = uint16_t(6000 + gaps[n % 10]);
                c.traffic = traffic;
                // Whatever they are doing, cars ahead count by their lane group alone.
                if (n % 3 == 1) c.status = STATUS_RETIRING;
                if (n % 3 == 2) c.finished = 1;
                if (n % 4 == 3) c.status = STATUS_OUT;
            }
        };
        add(k.group_0, 0);
        add(k.group_1, 1);
        add(k.group_2, 2);
        EXPECT_EQ(traffic_class(12), k.expected);
    }
}

TEST(TrafficClass, ReachIsLevelTo45UnitsAheadAndNeverBehind) {
    struct {
        uint16_t gap;
        bool counts;
    } const cases[] = {{0, true},    {1, true},      {45, true},    {46, false},
                       {200, false}, {65535, false}, {65490, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << k.gap);
        park_all_cars();
        race.cars[4].lap_pos = 6000;
        race.cars[9].lap_pos = uint16_t(6000 + k.gap);
        EXPECT_EQ(traffic_class(4), k.counts ? 1 : 0);
    }
}

TEST(TrackWindow, CarsEnteringInOneFrameSeeLowerIdsFreshAndHigherIdsStale) {
    // Car 0 enters behind car 1: car 1 is placed after it, so car 0 still sees its old group 1.
    park_all_cars();
    race.cars[0].lap_pos = 5866;
    race.cars[1].lap_pos = 5870;
    race.cars[1].traffic = 1;
    seed_random(777);
    uint32_t two_draws = seed_after(2);
    uint16_t r0 = random(), r1 = random();
    seed_random(777);
    place_all_cars();
    EXPECT_EQ(race.random_seed, two_draws);
    EXPECT_EQ(race.cars[0].traffic, 0);
    EXPECT_EQ(race.cars[0].screen_x, GROUP_0_COLUMNS[r0 & 3]);
    EXPECT_EQ(race.cars[1].traffic, 0);
    EXPECT_EQ(race.cars[1].screen_x, GROUP_0_COLUMNS[r1 & 3]);

    // Car 1 enters behind car 0, which has already taken group 0 this frame.
    park_all_cars();
    race.cars[0].lap_pos = 5870;
    race.cars[0].traffic = 1;
    race.cars[1].lap_pos = 5866;
    seed_random(777);
    place_all_cars();
    EXPECT_EQ(race.cars[0].traffic, 0);
    EXPECT_EQ(race.cars[0].screen_x, GROUP_0_COLUMNS[r0 & 3]);
    EXPECT_EQ(race.cars[1].traffic, 1);
    EXPECT_EQ(race.cars[1].screen_x, GROUP_1_COLUMNS[r1 & 3]);
}

TEST(TrackWindow, RetiringAndFinishedCarsEnterWithoutDrawingAndTheirStaleGroupsCount) {
    for (uint16_t finish_x : {296, 328, 360, 392}) {
        SCOPED_TRACE(testing::Message() << "finish column " << finish_x);
        park_all_cars();
        CarState& retiring = race.cars[0];
        retiring.lap_pos = 5872;
        retiring.status = STATUS_RETIRING;
        retiring.screen_x = 288;
        retiring.traffic = 0;
        CarState& finished = race.cars[1];
        finished.lap_pos = 5868;
        finished.finished = 1;
        finished.screen_x = finish_x;
        finished.traffic = 1;
        CarState& running = race.cars[2];
        running.lap_pos = 5865;
        seed_random(31337);
        place_all_cars();
        EXPECT_EQ(race.random_seed, 31337u) << "nobody draws: two non-runners and a group-2 entry";
        EXPECT_EQ(retiring.on_screen, 1);
        EXPECT_EQ(retiring.screen_x, 288);
        EXPECT_EQ(retiring.traffic, 0);
        EXPECT_EQ(retiring.screen_y, 391);
        EXPECT_EQ(finished.on_screen, 1);
        EXPECT_EQ(finished.screen_x, finish_x);
        EXPECT_EQ(finished.traffic, 1);
        EXPECT_EQ(finished.screen_y, 395);
        EXPECT_EQ(running.traffic, 2);
        EXPECT_EQ(running.screen_x, 312);
    }
}

TEST(TrackWindow, ACarInTheWindowKeepsItsLaneWhateverComesNearIt) {
    park_all_cars();
    CarState& me = race.cars[5];
    me.lap_pos = 5866;
    seed_for_lane_index(2);
    place_car(me);
    ASSERT_EQ(me.screen_x, 392);
    ASSERT_EQ(me.traffic, 0);
    seed_random(555);
    // Cars in its own column ahead of and behind it, in groups that would now send it elsewhere.
    for (uint16_t pos = 5866; pos <= 6292; pos = uint16_t(pos + 9)) {
        SCOPED_TRACE(testing::Message() << "lap_pos " << pos);
        for (uint16_t id : {9, 12, 3}) {
            CarState& c = race.cars[id];
            c.on_screen = 1;
            c.screen_x = 392;
            c.traffic = id == 9 ? 0 : 1;
            c.lap_pos = uint16_t(id == 3 ? pos - 4 : pos + (id == 9 ? 5 : 1));
        }
        uint16_t y = me.screen_y, rows = me.rows;
        me.lap_pos = pos;
        ASSERT_EQ(traffic_class(5), 2);
        place_car(me);
        EXPECT_EQ(me.on_screen, 1);
        EXPECT_EQ(me.was_on_screen, 1);
        EXPECT_EQ(me.screen_x, 392);
        EXPECT_EQ(me.traffic, 0);
        EXPECT_EQ(me.prev_x, 392);
        EXPECT_EQ(me.prev_y, y);
        EXPECT_EQ(me.prev_rows, rows);
        EXPECT_EQ(race.random_seed, 555u);
    }
    // Out at the top, then in again at the bottom next lap: a new choice, from the new traffic.
    me.lap_pos = 6295;
    place_car(me);
    EXPECT_EQ(me.on_screen, 0);
    me.lap_pos = 5868;
    for (uint16_t id : {9, 12}) race.cars[id].lap_pos = uint16_t(5868 + (id == 9 ? 5 : 1));
    place_car(me);
    EXPECT_EQ(me.traffic, 2);
    EXPECT_EQ(me.screen_x, 312);
}

} // namespace
} // namespace korvax::test
