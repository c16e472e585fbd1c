// The trace line: rng, cars, orders, finish, pit base, sign, board, palette and clicks.
#include "host/headless/trace.hpp"

#include "app/snapshot.hpp"
#include "machine/machine.hpp"

namespace korvax::host {

namespace {

void put(std::string& out, uint64_t v) {
    char digits[20];
    int n = 0;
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
    ProgramSnapshot s;
    take_snapshot(s);
    out += "{\"v\":";
    put(out, uint64_t(wait));
    out += ",\"rng\":";
    put(out, s.random_seed);
    out += ",\"cars\":[";
    for (int i = 0; i < SNAPSHOT_CARS; ++i) {
        if (i) out.push_back(',');
        put_list(out, s.cars[i], SNAPSHOT_CAR_FIELDS);
    }
    out += "],\"order\":";
    put_list(out, s.running_order, SNAPSHOT_CARS);
    out += ",\"draw\":";
    put_list(out, s.draw_order, SNAPSHOT_CARS);
    out += ",\"fin\":[";
    put(out, s.race_finished);
    out.push_back(',');
    put(out, s.finisher_count);
    out += "],\"pib\":";
    put(out, s.pit_interval_base);
    out += ",\"flag\":[";
    put(out, s.flag_x);
    out.push_back(',');
    put(out, s.flag_y);
    out.push_back(',');
    put(out, s.flag_countdown);
    out += "],\"board\":[";
    put(out, s.board_line);
    out.push_back(',');
    put(out, s.board_countdown);
    out += "],\"pal\":";
    machine::Display d = machine::display();
    put_list(out, &d.palette[0][0], 48);
    out += ",\"click\":[";
    put(out, s.left_click);
    out.push_back(',');
    put(out, s.right_click);
    out += "]}\n";
}

} // namespace korvax::host
