// The analog palette: a working copy of the 16 entries, the program's three palettes, and
// linear fades over vertical syncs.
#pragma once

#include <cstdint>

namespace korvax {

constexpr int PALETTE_ENTRIES = 16;
constexpr int PALETTE_BYTES = 3 * PALETTE_ENTRIES; // blue, green, red per entry
constexpr uint8_t PALETTE_BLACK = 0;
constexpr uint8_t PALETTE_RACE = 1;
constexpr uint8_t PALETTE_BOARD = 2;
constexpr int PALETTE_COUNT = 3;

struct PaletteContext {
    const uint8_t* palette_table;
    uint8_t current_palette[PALETTE_BYTES];
};

extern const uint8_t palettes[PALETTE_COUNT * PALETTE_BYTES];

void palette_setup(PaletteContext& context, const uint8_t* table);
void palette_select(uint8_t n);
void palette_apply();
void palette_fade_in(uint8_t steps, uint8_t n);
void palette_fade_out(uint8_t steps);

const uint8_t* palette_locate(uint8_t n, uint8_t entry);
void palette_load(uint8_t first, uint8_t count, const uint8_t* source);
void palette_write(uint8_t first, uint8_t count);
void palette_fade(const uint8_t* target, uint8_t steps);

} // namespace korvax
