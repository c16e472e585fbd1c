// The track window: which cars lie in the visible stretch of the lap, where, and in which lane;
// the car sprites and their draw order; the trackside sign.
#pragma once

#include "race/cars.hpp"

#include <cstdint>

namespace korvax {

constexpr uint16_t WINDOW_FIRST = 5864; // lap positions shown, one unit a screen line
constexpr uint16_t WINDOW_LAST = 6292;
extern const uint16_t lane_table[8];

void place_all_cars();
void place_car(CarState& car);
uint16_t traffic_class(uint16_t car_id);

// ---- car sprites and draw order ----
constexpr int CAR_IMAGES = 13;
constexpr int CAR_IMAGE_ROWS = 38;
constexpr int CAR_SHEET_BYTES = CAR_IMAGES * CAR_IMAGE_ROWS * 16;
extern const uint8_t* const car_sprites; // CAR_SHEET_BYTES

void sort_draw_order();
void draw_all_cars();
void draw_car(const CarState& car);

// ---- trackside sign ----
constexpr uint16_t FLAG_PERIOD = 60;
constexpr int FLAG_IMAGE_BYTES = 2 * 32 * 16;    // a 64x32 sign as two 32x32 halves
extern const uint8_t* const flag_image_running;  // left half, then right half
extern const uint8_t* const flag_image_finished; // left half, then right half

void tick_flag();
void erase_flag();
void draw_flag();

// Everything of the track view that changes while the race runs, with its power-on values.
struct ViewState {
    uint16_t draw_keys[CAR_COUNT] = {};
    uint16_t draw_order[CAR_COUNT] = {};
    uint16_t flag_x = 8;
    uint16_t flag_y = 8;
    uint16_t flag_countdown = FLAG_PERIOD;
};

extern ViewState view;

// Puts the track view back to its power-on values.
void reset_view();

} // namespace korvax
