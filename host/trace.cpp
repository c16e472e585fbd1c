// The trace line: rng, cars, orders, finish, pit base, sign, board, palette and clicks.
#include "host/trace.hpp"

#include "app/program.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/mouse.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

namespace korvax::host {

namespace {

// Builds one line of JSON by appending to the caller's string, with numbers written by hand as
// unsigned decimals. append_trace_line() reads the race, view, board, display and mouse state as
// it stands and changes none of it; put_list() brackets the runs of numbers. put() takes digits
// from the low end, so 407 is stored as 7, 0, 4 and then pushed out backwards.
void put(std::string& out, uint64_t v) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    char digits[20];
    int n = 0;
    // The body runs once even for 0, which so gives the digit 0 and not an empty field.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
}

template <class T> void put_list(std::string& out, const T* values, int count) {
    out.push_back('[');
    for (int i = 0; i < count; ++i) {
        if (i) out.push_back(',');
        put(out, values[i]);
    }
    out.push_back(']');
}

} // namespace

void append_trace_line(std::string& out, int64_t wait) {
    out += "{\"v\":";
    // A negative wait would wrap: -1 comes out as 18446744073709551615.
    put(out, uint64_t(wait));
    out += ",\"rng\":";
    put(out, race.random_seed);
    out += ",\"cars\":[";
    for (int i = 0; i < CAR_COUNT; ++i) {
        if (i) out.push_back(',');
        const CarState& c = race.cars[i];
        // A car is a bare array, so a reader knows a field by its place alone: a new order here
        // changes the format. The braces make the compiler reject a field whose type does not fit
        // 16 bits, and the count given to put_list() must match the array.
        const uint16_t fields[21] = {
            c.car_id, c.finished, c.on_screen, c.was_on_screen, c.screen_x, c.screen_y,  c.rows,
            c.prev_x, c.prev_y,   c.prev_rows, c.lap_pos,       c.pos_frac, c.pace,      c.laps,
            c.hold,   c.status,   c.pit_stops, c.laps_to_pit,   c.traffic,  c.image_ptr, c.livery};
        put_list(out, fields, 21);
    }
    out += "],\"order\":";
    put_list(out, race.running_order, CAR_COUNT);
    out += ",\"draw\":";
    put_list(out, view.draw_order, CAR_COUNT);
    out += ",\"fin\":[";
    put(out, race.race_finished);
    out.push_back(',');
    put(out, race.finisher_count);
    out += "],\"pib\":";
    put(out, race.pit_interval_base);
    out += ",\"flag\":[";
    put(out, view.flag_x);
    out.push_back(',');
    put(out, view.flag_y);
    out.push_back(',');
    put(out, view.flag_countdown);
    out += "],\"board\":[";
    put(out, board.board_line);
    out.push_back(',');
    put(out, board.board_countdown);
    out += "],\"pal\":";
    machine::Display d = machine::display();
    // The palette is read as one flat run of 48 values in memory order, from its first element.
    put_list(out, &d.palette[0][0], 48);
    out += ",\"click\":[";
    put(out, drivers.mouse.left_click);
    out.push_back(',');
    put(out, drivers.mouse.right_click);
    out += "]}\n";
}

} // namespace korvax::host
