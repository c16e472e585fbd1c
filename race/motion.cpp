// One step of every car per race frame, and what happens when a car crosses the line.
#include "race/cars.hpp"
#include "race/random.hpp"

namespace korvax {

namespace {

constexpr uint16_t RETIRING_X = 288;
constexpr uint16_t RETIRING_STEP = 3;
constexpr uint16_t RACING_BASE_STEP = 4;

// A counted crossing of the line: the lap, the order, then at most one of finish, retirement,
// pit stop and short hold, drawing from random in exactly this order.
void count_lap(CarState& car) {
    car.laps = uint16_t(car.laps + 1);
    update_running_order(car.car_id);
    if (car.laps >= RACE_LAPS || race.race_finished == 1) {
        unsigned k = race.finisher_count & 3u;
        car.finished = 1;
        race.race_finished = 1;
        car.screen_x = finish_x_table[k];
        car.pace = finish_pace_table[k];
        race.finisher_count = uint16_t(race.finisher_count + 1);
        car.pos_frac = 0;
        return;
    }
    if (random() % 106 == 0) {
        car.status = STATUS_RETIRING;
        car.screen_x = RETIRING_X;
        return;
    }
    car.laps_to_pit = uint16_t(car.laps_to_pit - 1);
    if (car.laps_to_pit == 0) {
        car.hold = uint16_t(random() % 234 + 234);
        car.laps_to_pit = uint16_t(random() % 12 + race.pit_interval_base);
        car.pit_stops = uint16_t(car.pit_stops + 1);
        return;
    }
    if (random() % 10 != 0) {
        car.hold = 0;
    } else {
        car.hold = uint16_t(random() % 40 + 20);
    }
}

} // namespace

const uint16_t finish_x_table[4] = {296, 328, 360, 392};
const uint16_t finish_pace_table[4] = {48, 64, 56, 72}; // 16ths of a unit per frame

void step_all_cars() {
    for (auto& car : race.cars) step_car(car);
}

void step_car(CarState& car) {
    if (car.status == STATUS_OUT) return;

    if (car.hold != 0) {
        car.hold = uint16_t(car.hold - 1);
    } else if (car.status == STATUS_RETIRING) {
        car.lap_pos = uint16_t(car.lap_pos + RETIRING_STEP);
    } else if (car.finished == 1) {
        uint16_t s = uint16_t(car.pos_frac + (car.pace & 15));
        car.lap_pos = uint16_t(car.lap_pos + (car.pace >> 4) + (s >> 4));
        car.pos_frac = s & 15;
    } else {
        uint32_t s = uint32_t(car.pos_frac) + car.pace; // up to 17 bits: keep the carry
        car.lap_pos = uint16_t(car.lap_pos + RACING_BASE_STEP + (s >> 12));
        car.pos_frac = uint16_t(s & 4095);
    }

    if (car.lap_pos < LAP_LENGTH) return;
    car.lap_pos = uint16_t(car.lap_pos - LAP_LENGTH);
    if (car.status != STATUS_RUNNING) {
        car.status = STATUS_OUT; // a retiring car drops out at the line, the lap not counted
        return;
    }
    if (car.finished != 0) return; // finished cars count no more laps
    count_lap(car);
}

} // namespace korvax
