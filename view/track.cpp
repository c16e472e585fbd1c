// Placing the cars in the track window and choosing a lane as a running car enters it.
#include "view/track.hpp"
#include "race/random.hpp"

namespace korvax {

namespace {

constexpr uint16_t GROUP_2_COLUMN = 312;
constexpr uint16_t TRAFFIC_REACH = 46; // cars level with or up to 45 units ahead count
constexpr uint16_t LAST_FULL_D = 391;  // the image still starts at the bottom edge up to here
constexpr uint16_t TOP_LINE = 9;
constexpr uint16_t SCREEN_LINES = 400;
constexpr uint16_t LAST_D = WINDOW_LAST - (WINDOW_FIRST - 1); // 429: one row left

} // namespace

ViewState view{};

void reset_view() {
    view = ViewState{};
}

// Four columns of lane group 0, then four of lane group 1, by a random 2-bit index.
const uint16_t lane_table[8] = {384, 384, 392, 392, 352, 344, 352, 344};

uint16_t traffic_class(uint16_t car_id) {
    unsigned c0 = 0, c1 = 0;
    const uint16_t pos = race.cars[car_id].lap_pos;
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        if (i == car_id) continue;
        uint16_t gap = uint16_t(race.cars[i].lap_pos - pos); // cars behind wrap to a huge gap
        if (gap >= TRAFFIC_REACH) continue;
        if (race.cars[i].traffic == 0)
            ++c0;
        else if (race.cars[i].traffic == 1)
            ++c1;
    }
    if ((c0 & c1) == 1) return 2;
    return c0 != 0 ? 1 : 0;
}

void place_car(CarState& car) {
    car.was_on_screen = car.on_screen;
    car.prev_x = car.screen_x;
    car.prev_y = car.screen_y;
    car.prev_rows = car.rows;
    if (car.lap_pos < WINDOW_FIRST || car.lap_pos > WINDOW_LAST) {
        car.on_screen = 0;
        return;
    }
    car.on_screen = 1;
    if (car.was_on_screen == 0 && car.finished == 0 && car.status == STATUS_RUNNING) {
        uint16_t t = traffic_class(car.car_id);
        car.traffic = t;
        if (t == 2)
            car.screen_x = GROUP_2_COLUMN;
        else
            car.screen_x = lane_table[4 * t + (random() & 3)];
    }
    uint16_t d = uint16_t(car.lap_pos - (WINDOW_FIRST - 1));
    if (d <= LAST_FULL_D) {
        car.image_ptr = car.livery;
        car.screen_y = uint16_t(SCREEN_LINES - d);
        car.rows = d < CAR_IMAGE_ROWS ? d : CAR_IMAGE_ROWS;
    } else {
        car.image_ptr = uint16_t(car.livery + 16 * (d - (LAST_FULL_D + 1)));
        car.screen_y = TOP_LINE;
        car.rows = uint16_t(LAST_D + 1 - d);
    }
}

void place_all_cars() {
    for (auto& car : race.cars) place_car(car);
}

} // namespace korvax
