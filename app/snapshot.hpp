// What a host may read of the program: a read-only copy of the state a trace line shows, the
// room its data leaves in a data segment, and the art it holds. Hosts read nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvax {

constexpr int SNAPSHOT_CARS = 26;
constexpr int SNAPSHOT_CAR_FIELDS = 21;

struct ProgramSnapshot {
    uint32_t random_seed;
    // Each car's 21 words, in the order of its record.
    uint16_t cars[SNAPSHOT_CARS][SNAPSHOT_CAR_FIELDS];
    uint16_t running_order[SNAPSHOT_CARS];
    uint16_t draw_order[SNAPSHOT_CARS];
    uint16_t race_finished, finisher_count;
    uint16_t pit_interval_base;
    uint16_t flag_x, flag_y, flag_countdown;
    uint16_t board_line, board_countdown;
    uint8_t left_click, right_click;
};

void take_snapshot(ProgramSnapshot& snapshot);

// The text of the standings board's line for `place` (0..25) as the race stands: place field,
// car number and driver, laps, pit stops and the "R" of a car that is out; empty past 25.
constexpr int BOARD_LINE_CHARS = 27;
void board_line_text(uint16_t place, char (&line)[BOARD_LINE_CHARS + 1]);

// What the program's fixed data and its state records take of its data segment, in bytes.
uint32_t program_data_bytes();

// The art as the program draws with it.
struct ProgramArt {
    const uint8_t* car_sprites; // the car sheet
    size_t car_sprites_bytes;
    const uint8_t* flag_running; // each sign: left half, then right half
    const uint8_t* flag_finished;
    size_t flag_bytes;
    const uint8_t* text_font; // header, glyph table, glyphs
    int text_font_codes;
    const uint8_t* race_palette; // the race's 16 colours: blue, green, red levels 0..15
};

ProgramArt program_art();

} // namespace korvax
