// The car sprite sheet, the order in which the cars are drawn, and the drawing itself.
#include "machine/text_art.hpp"
#include "pc98/graphics.hpp"
#include "view/art/car_art.hpp"
#include "view/image_art.hpp"
#include "view/track.hpp"

namespace korvax {

namespace {

constexpr int CAR_ROWS = 28; // rows 28..37 are blank: they wipe the trail of a step of up to 10
constexpr int CAR_LEFT = 7, CAR_RIGHT = 24;

constexpr bool car_art_ok() {
    for (const auto& image : art::car_art) {
        for (int r = 0; r < CAR_IMAGE_ROWS; ++r) {
            const char* row = image[r];
            if (art::length(row) != 32) return false;
            for (int x = 0; x < 32; ++x) {
                if (!art::is_colour(row[x])) return false;
                bool car_area = r < CAR_ROWS && x >= CAR_LEFT && x <= CAR_RIGHT;
                if (!car_area && row[x] != '.') return false;
            }
        }
    }
    return true;
}
static_assert(car_art_ok(), "car images: 38 rows of 32, the car in rows 0..27, columns 7..24");

constexpr auto CAR_SHEET = image_art::sheet<CAR_IMAGES, CAR_IMAGE_ROWS>(art::car_art);
static_assert(CAR_SHEET.size() == 7904);

} // namespace

const uint8_t* const car_sprites = CAR_SHEET.data();

void sort_draw_order() {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        view.draw_keys[i] = race.cars[i].lap_pos;
        view.draw_order[i] = i;
    }
    // A full bubble sort, furthest along first; equal keys are never swapped.
    for (int i = 0; i < CAR_COUNT - 1; ++i) {
        for (int j = CAR_COUNT - 1; j > i; --j) {
            if (view.draw_keys[j - 1] < view.draw_keys[j]) {
                uint16_t k = view.draw_keys[j - 1];
                view.draw_keys[j - 1] = view.draw_keys[j];
                view.draw_keys[j] = k;
                uint16_t o = view.draw_order[j - 1];
                view.draw_order[j - 1] = view.draw_order[j];
                view.draw_order[j] = o;
            }
        }
    }
}

void draw_all_cars() {
    for (uint16_t id : view.draw_order) draw_car(race.cars[id]);
}

void draw_car(const CarState& car) {
    if (car.on_screen == 0) return;
    if (car.image_ptr >= CAR_SHEET_BYTES) return; // never reads beyond the sheet
    uint16_t rows = car.rows;
    uint16_t rows_left = uint16_t((CAR_SHEET_BYTES - car.image_ptr) / IMAGE_ROW_BYTES);
    if (rows > rows_left) rows = rows_left;
    put_image(car_sprites + car.image_ptr, car.screen_x, car.screen_y, rows);
}

} // namespace korvax
