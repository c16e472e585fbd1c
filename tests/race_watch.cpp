// The race's rules at a wait: each car once in the running order and in the draw order, no more
// laps than the race has, as many finishers counted as finished, a finish never undone, palette
// levels within four bits, and in the car columns nothing but cars.
#include "race_watch.hpp"

#include "machine/machine.hpp"
#include "pc98/drivers.hpp"

#include <array>
#include <cstring>

namespace korvax::test {

namespace {

// The car columns in plane bytes, and their lines: the cars' part of the screen.
constexpr int FIRST_BYTE = 288 / 8, LAST_BYTE = 423 / 8, FIRST_LINE = 9, LINES = 400;
constexpr int LINE_BYTES = machine::SCREEN_W / 8;

std::string each_once(const uint16_t (&ids)[CAR_COUNT], const char* name) {
    bool seen[CAR_COUNT] = {};
    for (int i = 0; i < CAR_COUNT; ++i) {
        if (ids[i] >= CAR_COUNT) return std::string(name) + " holds " + std::to_string(ids[i]);
        if (seen[ids[i]])
            return std::string(name) + " holds car " + std::to_string(ids[i]) + " twice";
        seen[ids[i]] = true;
    }
    return "";
}

} // namespace

WatchedState watched_now() {
    static uint8_t shown[48];
    const machine::Display d = machine::display();
    std::memcpy(shown, d.palette, sizeof shown);
    return {&race,
            &view,
            drivers.palette_context.current_palette,
            shown,
            {d.planes[0], d.planes[1], d.planes[2], d.planes[3]}};
}

std::string RaceWatch::check(const WatchedState& s) {
    const RaceState& r = *s.race;
    // Between set-up and the race view the cars stand on the grid; once one has stepped, the
    // race view runs.
    if (!have_grid_) {
        std::memcpy(grid_, r.cars, sizeof grid_);
        have_grid_ = true;
    } else if (!racing_ && std::memcmp(grid_, r.cars, sizeof grid_) != 0) {
        racing_ = true;
    }

    if (std::string why = each_once(r.running_order, "running_order"); !why.empty()) return why;
    if (racing_)
        if (std::string why = each_once(s.view->draw_order, "draw_order"); !why.empty()) return why;
    int finished = 0;
    for (const CarState& c : r.cars) {
        if (c.laps > RACE_LAPS)
            return "car " + std::to_string(c.car_id) + " has " + std::to_string(c.laps) + " laps";
        finished += c.finished != 0;
    }
    if (r.finisher_count != finished)
        return "finisher_count " + std::to_string(r.finisher_count) + " with " +
               std::to_string(finished) + " cars finished";
    if (race_finished_ != 0 && r.race_finished == 0) return "race_finished went back to 0";
    race_finished_ = r.race_finished;
    for (int i = 0; i < 48; ++i)
        if (s.palette_levels[i] > 15 || s.shown_levels[i] > 15)
            return "palette level " + std::to_string(i) + " above 15";
    return racing_ && picture_ ? check_picture(s) : "";
}

// In the race view and under the board, every set pixel of the car columns belongs to a car as it
// was last drawn (at a race view's wait: where it was; under the board: where it is).
std::string RaceWatch::check_picture(const WatchedState& s) const {
    // Per line, the bytes 32..55 as bits of one word (the car columns are bytes 36..52).
    constexpr int BASE = 32;
    constexpr uint32_t COLUMNS = ((1u << (LAST_BYTE - FIRST_BYTE + 1)) - 1) << (FIRST_BYTE - BASE);
    uint32_t allowed[LINES] = {};
    auto allow = [&](uint16_t x, uint16_t y, uint16_t rows) {
        if (x % 8 != 0 || x < 288 || x + 32 > 424) return;
        for (int line = y; line < y + rows && line < LINES; ++line)
            allowed[line] |= 0xFu << (x / 8 - BASE);
    };
    for (const CarState& c : s.race->cars) {
        if (c.was_on_screen) allow(c.prev_x, c.prev_y, c.prev_rows);
        if (c.on_screen) allow(c.screen_x, c.screen_y, c.rows);
    }
    // Eight bits of `allowed` spread to eight bytes of 0xFF or 0, as the plane bytes lie in a word.
    static const auto spread = [] {
        std::array<uint64_t, 256> t{};
        for (int m = 0; m < 256; ++m)
            for (int b = 0; b < 8; ++b) {
                uint64_t byte = 0;
                std::memcpy(reinterpret_cast<uint8_t*>(&byte) + b, "\xFF", (m >> b & 1) ? 1 : 0);
                t[size_t(m)] |= byte;
            }
        return t;
    }();
    for (int line = FIRST_LINE; line < LINES; ++line) {
        const uint32_t open = ~allowed[line] & COLUMNS;
        for (int w = 0; w < 3; ++w) {
            uint64_t ink = 0;
            for (int p = 0; p < 4; ++p) {
                uint64_t v;
                std::memcpy(&v, s.planes[p] + line * LINE_BYTES + BASE + 8 * w, 8);
                ink |= v;
            }
            const uint64_t stray = ink & spread[open >> (8 * w) & 0xFF];
            if (stray == 0) continue;
            uint8_t bytes[8];
            std::memcpy(bytes, &stray, 8);
            int b = 0;
            while (bytes[b] == 0) ++b;
            return "a trail at x " + std::to_string(8 * (BASE + 8 * w + b)) + ", line " +
                   std::to_string(line);
        }
    }
    return "";
}

} // namespace korvax::test
