// The trace line's own digit writing: every number at every length it can have, as the general
// formatter would write it.
#include "app/program.hpp"
#include "host/headless/trace.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "race/cars.hpp"
#include "support.hpp"
#include "view/track.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace korvax {
namespace {

// Commas stand between values only and there are no spaces, so 1 and 2 give [1,2]. std::to_string
// serves as the formatter to compare with.
std::string listed(const uint16_t* values, int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) {
        if (i) s += ',';
        s += std::to_string(values[i]);
    }
    s += ']';
    return s;
}

TEST(Trace, EveryNumberIsWrittenInFullAtEveryLength) {
    test::reset_program_state();
    // Each length from one digit to five, at both of its ends, spread over every field.
    const uint16_t words[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 7, 4321, 56};
    uint16_t cars[CAR_COUNT][21];
    // The memcpy below needs both arrays to be of one size and layout.
    static_assert(sizeof cars == sizeof race.cars);
    // 21 fields against 13 words shift the pattern by 8 from car to car, so a field meets every
    // word within 13 cars: field 0 is 0 for car 0 and 10000 for car 1.
    for (int c = 0; c < CAR_COUNT; ++c)
        for (int f = 0; f < 21; ++f) cars[c][f] = words[size_t(c * 21 + f) % std::size(words)];
    std::memcpy(race.cars, cars, sizeof cars);
    for (int c = 0; c < CAR_COUNT; ++c) {
        race.running_order[c] = words[size_t(c) % std::size(words)];
        // The offset of 5 keeps the two lists different at every place, so swapping them in the
        // line would show.
        view.draw_order[c] = words[size_t(c + 5) % std::size(words)];
    }
    race.random_seed = std::numeric_limits<uint32_t>::max();
    race.race_finished = 1;
    race.finisher_count = 65535;
    race.pit_interval_base = 10000;
    view.flag_x = 999;
    view.flag_y = 100;
    view.flag_countdown = 0;
    board.board_line = 99;
    board.board_countdown = 10;
    drivers.mouse.left_click = 1;
    drivers.mouse.right_click = 0;
    uint16_t levels[48];
    for (int i = 0; i < 16; ++i) {
        machine::out(0xA8, uint8_t(i)); // the colour, then its blue, green and red levels
        // Three different patterns, so a mixed-up channel shows: colour 3 has blue 3, green 12 and
        // red 5. The colour must be selected before its levels are written.
        const uint8_t blue = uint8_t(i), green = uint8_t(15 - i), red = uint8_t((i * 7) % 16);
        machine::out(0xAE, blue);
        machine::out(0xAA, green);
        machine::out(0xAC, red);
        levels[3 * i] = blue;
        levels[3 * i + 1] = green;
        levels[3 * i + 2] = red;
    }
    // One, two, nine and nineteen digits, the last being the longest a positive wait can have.
    for (int64_t wait :
         {int64_t(1), int64_t(10), int64_t(123456789), std::numeric_limits<int64_t>::max()}) {
        std::string want = "{\"v\":" + std::to_string(wait) + ",\"rng\":4294967295,\"cars\":[";
        for (int c = 0; c < CAR_COUNT; ++c) {
            if (c) want += ',';
            want += listed(cars[c], 21);
        }
        want += "],\"order\":" + listed(race.running_order, CAR_COUNT) +
                ",\"draw\":" + listed(view.draw_order, CAR_COUNT) +
                ",\"fin\":[1,65535],\"pib\":10000,\"flag\":[999,100,0],\"board\":[99,10],\"pal\":" +
                listed(levels, 48) + ",\"click\":[1,0]}\n";
        // The line is appended to, so text already in the string must survive in front of it.
        std::string line = "what was there before";
        host::append_trace_line(line, wait);
        EXPECT_EQ(line, "what was there before" + want) << "wait " << wait;
    }
    // The values above are in global state and would otherwise reach the tests that run after this
    // one.
    test::reset_program_state();
}

} // namespace
} // namespace korvax
