// The car records, their tables and the starting grid.
#include "race/cars.hpp"

#include "race/random.hpp"

namespace korvax {

namespace {

constexpr uint16_t IMAGE_BYTES = 608; // one image of the car sheet: 38 rows of 16 bytes
constexpr uint16_t GRID_FRONT = 2128;
constexpr uint16_t GRID_SPACING = 78;
constexpr uint16_t NON_STARTER_X = 288;

constexpr uint16_t livery(uint16_t image) {
    return uint16_t(IMAGE_BYTES * image);
}

} // namespace

RaceState race{};

void reset_race() {
    race = RaceState{};
}

const uint16_t pace_table[CAR_COUNT] = {
    21665, 21476, 21442, 21031, 20901, 20878, 20783, // 0-6
    20642, 20607, 20593, 20581, 20555, 20554, 20553, // 7-13
    20514, 20473, 20456, 20448, 20429, 20382,        // 14-19
    20294, 20275, 20267, 20253, 20233, 19658,        // 20-25
};

// Each image is worn by the two cars of one team.
const uint16_t livery_table[CAR_COUNT] = {
    livery(1), livery(1), livery(2),  livery(2),  livery(3),  livery(4),  livery(4),
    livery(7), livery(6), livery(7),  livery(0),  livery(11), livery(3),  livery(11),
    livery(0), livery(5), livery(12), livery(10), livery(9),  livery(10), livery(6),
    livery(9), livery(8), livery(5),  livery(12), livery(8),
};

void setup_race() {
    race.pit_interval_base = uint16_t(random() % 5 + 12);
    uint16_t stagger = 0;
    uint16_t grid_pos = GRID_FRONT;
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        CarState& car = race.cars[i];
        car.car_id = i;
        car.on_screen = 0;
        car.rows = 4;
        car.screen_x = 0;
        car.screen_y = 8;
        car.lap_pos = grid_pos;
        car.pace = pace_table[i];
        car.livery = livery_table[i];
        car.pos_frac = 0;
        car.laps = 0;
        car.finished = 0;
        car.pit_stops = 0;
        car.traffic = 0;
        if (random() % 26 == 0) { // a non-starter crawls to the line and drops out there
            car.status = STATUS_RETIRING;
            car.screen_x = NON_STARTER_X;
        } else {
            car.status = STATUS_RUNNING;
        }
        car.laps_to_pit = uint16_t(random() % 14 + race.pit_interval_base);
        car.hold = uint16_t(4 * (random() & 7) + stagger);
        if ((random() & 3) == 0) stagger = uint16_t(stagger + 30); // counts from the next car on
        grid_pos = uint16_t(grid_pos - GRID_SPACING);
    }
}

} // namespace korvax
