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
    // The order is the cars by falling lap position, equal positions in rising id: the order a
    // full bubble sort from the ids in turn gives, since it never swaps equal keys. That order is
    // fixed by the keys alone, so it is found from last frame's order, which is nearly it (cars
    // pass one another a few at a time), by an insertion sort on one word per car: the key
    // above, the id turned round below, so that the larger word goes first.
    uint32_t words[CAR_COUNT];
    uint32_t seen = 0;
    for (int i = 0; i < CAR_COUNT; ++i) {
        const uint16_t last = view.draw_order[i];
        const uint16_t id = last < CAR_COUNT ? last : 0;
        seen |= last < CAR_COUNT ? 1u << id : 1u << 31;
        words[i] = uint32_t(race.cars[id].lap_pos) << 16 | uint32_t(0xFFFF - id);
    }
    if (seen != (1u << CAR_COUNT) - 1) { // not an order of the cars: start from the ids
        for (uint16_t id = 0; id < CAR_COUNT; ++id)
            words[id] = uint32_t(race.cars[id].lap_pos) << 16 | uint32_t(0xFFFF - id);
    }
    // The last word in place is kept at hand: most cars are already behind it.
    uint32_t last = words[0];
    for (int i = 1; i < CAR_COUNT; ++i) {
        const uint32_t w = words[i];
        if (w <= last) {
            last = w;
            continue;
        }
        int j = i; // w goes in front of `last`: the word at i is then `last` again
        for (; j > 0 && words[j - 1] < w; --j) words[j] = words[j - 1];
        words[j] = w;
    }
    for (int i = 0; i < CAR_COUNT; ++i) {
        view.draw_keys[i] = uint16_t(words[i] >> 16);
        view.draw_order[i] = uint16_t(0xFFFF - (words[i] & 0xFFFF));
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
