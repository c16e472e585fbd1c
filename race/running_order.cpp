// The running order: car ids from the leader down, changed only when a car counts a lap.
#include "race/cars.hpp"

namespace korvax {

void reset_running_order() {
    for (uint16_t i = 0; i < CAR_COUNT; ++i) race.running_order[i] = i;
}

uint16_t place_by_laps(uint16_t car_id) {
    uint16_t ahead = 0;
    const uint16_t laps = race.cars[car_id].laps;
    for (uint16_t i = 0; i < CAR_COUNT; ++i)
        if (i != car_id && race.cars[i].laps >= laps) ++ahead;
    return ahead;
}

uint16_t find_place(uint16_t car_id) {
    for (uint16_t place = 0; place < CAR_COUNT; ++place)
        if (race.running_order[place] == car_id) return place;
    return CAR_COUNT;
}

void update_running_order(uint16_t car_id) {
    if (car_id >= CAR_COUNT) return;
    uint16_t n = place_by_laps(car_id);
    uint16_t p = find_place(car_id);
    if (p >= CAR_COUNT || n >= p) return; // not in the list, or nobody to pass
    for (uint16_t q = p; q > n; --q) race.running_order[q] = race.running_order[q - 1];
    race.running_order[n] = car_id;
}

} // namespace korvax
