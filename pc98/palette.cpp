// The analog palette and its fades.
#include "pc98/palette.hpp"

#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/keyboard.hpp"

#include <cstring>

namespace korvax {

namespace {

// Entries 14 + 5 are cut to entries 14 and 15: never beyond the 16.
uint8_t clip_count(uint8_t& first, uint8_t count) {
    first &= 0x0F;
    return first + count > PALETTE_ENTRIES ? uint8_t(PALETTE_ENTRIES - first) : count;
}

} // namespace

// clang-format off
const uint8_t palettes[PALETTE_COUNT * PALETTE_BYTES] = {
    // PALETTE_BLACK
    0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0,
    0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0,
    // PALETTE_RACE: black, black, red, sky blue, yellow, mid grey, dark red, light red,
    // orange, blue, dark blue, navy, green, dark teal, grey, white
    0,0,0,   0,0,0,  0,0,14, 13,12,0, 0,12,15, 7,8,8, 0,0,8, 6,6,15,
    0,7,15, 13,5,0, 10,0,0,   5,3,0,  5,10,0, 5,6,0, 8,8,8, 14,14,14,
    // PALETTE_BOARD: the race colours over a dark grey ground
    5,5,5,   0,0,0,  0,0,14, 13,12,0, 0,12,15, 7,8,8, 0,0,8, 6,6,15,
    0,7,15, 13,5,0, 10,0,0,   5,3,0,  5,10,0, 5,6,0, 8,8,8, 14,14,14,
};
// clang-format on

void palette_setup(PaletteContext& context, const uint8_t* table) {
    drivers.active_palette = &context;
    context.palette_table = table;
    palette_select(0);
    palette_apply();
}

void palette_select(uint8_t n) {
    palette_load(0, PALETTE_ENTRIES, palette_locate(n, 0));
}

void palette_apply() {
    palette_write(0, PALETTE_ENTRIES);
}

void palette_fade_in(uint8_t steps, uint8_t n) {
    std::memset(drivers.active_palette->current_palette, 0, PALETTE_BYTES);
    palette_fade(palette_locate(n, 0), steps);
}

void palette_fade_out(uint8_t steps) {
    static const uint8_t black[PALETTE_BYTES] = {};
    palette_fade(black, steps);
}

const uint8_t* palette_locate(uint8_t n, uint8_t entry) {
    return drivers.active_palette->palette_table + 3 * (PALETTE_ENTRIES * n + (entry & 0x0F));
}

void palette_load(uint8_t first, uint8_t count, const uint8_t* source) {
    count = clip_count(first, count);
    std::memcpy(drivers.active_palette->current_palette + 3 * first, source, 3u * count);
}

void palette_write(uint8_t first, uint8_t count) {
    count = clip_count(first, count);
    const uint8_t* entry = drivers.active_palette->current_palette + 3 * first;
    for (unsigned i = 0; i < count; ++i, entry += 3) {
        machine::out(0xA8, uint8_t(first + i));
        machine::out(0xAE, entry[0]); // blue
        machine::out(0xAA, entry[1]); // green
        machine::out(0xAC, entry[2]); // red
    }
}

void palette_fade(const uint8_t* target, uint8_t steps) {
    if (steps == 0) return;
    uint8_t* current = drivers.active_palette->current_palette;
    uint16_t level[PALETTE_BYTES]; // 8.8 fixed point
    int16_t delta[PALETTE_BYTES];
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        int c = current[i] & 0x0F;
        level[i] = uint16_t(c * 256);
        delta[i] = int16_t(int16_t((target[i] - c) * 256) / steps); // truncates toward zero
    }
    for (unsigned step = 0; step < steps; ++step) {
        wait_vsync(1);
        for (int i = 0; i < PALETTE_BYTES; ++i) {
            level[i] = uint16_t(level[i] + delta[i]);
            current[i] = uint8_t(level[i] >> 8);
        }
        palette_write(0, PALETTE_ENTRIES);
    }
    std::memcpy(current, target, PALETTE_BYTES);
    palette_write(0, PALETTE_ENTRIES);
}

} // namespace korvax
