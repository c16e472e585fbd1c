// The 26 car records, the race constants, the per-car tables and the starting grid; the car
// motion and the running order that work on them.
#pragma once

#include <cstdint>

namespace korvax {

constexpr int CAR_COUNT = 26;
constexpr uint16_t LAP_LENGTH = 11728;
constexpr uint16_t RACE_LAPS = 53;
constexpr uint16_t STATUS_RUNNING = 0;
constexpr uint16_t STATUS_RETIRING = 1;
constexpr uint16_t STATUS_OUT = 255;

// One car. Every field is a 16-bit word, in this order (the trace lists them so).
struct CarState {
    uint16_t car_id;
    uint16_t finished;
    uint16_t on_screen;
    uint16_t was_on_screen;
    uint16_t screen_x;
    uint16_t screen_y;
    uint16_t rows;
    uint16_t prev_x;
    uint16_t prev_y;
    uint16_t prev_rows;
    uint16_t lap_pos;
    uint16_t pos_frac;
    uint16_t pace;
    uint16_t laps;
    uint16_t hold;
    uint16_t status;
    uint16_t pit_stops;
    uint16_t laps_to_pit;
    uint16_t traffic;
    uint16_t image_ptr;
    uint16_t livery;
};
static_assert(sizeof(CarState) == 21 * sizeof(uint16_t), "a car record is 21 words");

// Everything of the race that changes while it runs; all zero at power-on.
struct RaceState {
    CarState cars[CAR_COUNT];
    uint16_t pit_interval_base;
    uint16_t race_finished;
    uint16_t finisher_count;
    uint16_t running_order[CAR_COUNT];
    uint32_t random_seed; // the generator's whole state, seeded once at start-up from the clock
};

extern RaceState race;

// Puts the race back to its power-on values.
void reset_race();

extern const uint16_t pace_table[CAR_COUNT];
extern const uint16_t livery_table[CAR_COUNT];

void setup_race();

// ---- motion and race events ----
extern const uint16_t finish_x_table[4];
extern const uint16_t finish_pace_table[4];

void step_all_cars();
void step_car(CarState& car);

// ---- running order ----

void reset_running_order();
void update_running_order(uint16_t car_id);
uint16_t place_by_laps(uint16_t car_id);
uint16_t find_place(uint16_t car_id);

} // namespace korvax
