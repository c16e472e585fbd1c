// What changed on the machine's display since a host last looked: both hosts send on only that
// part of the picture, the window to the screen and the recording to its GIF.
#pragma once

#include "host/picture/geometry.hpp"
#include "machine/machine.hpp"

#include <algorithm>
#include <cstdint>

namespace korvax::host {

// What the display showed when last looked at, to tell which part of the picture must be sent
// again: the race changes only the car columns and now and then the sign.
struct DisplayCopy {
    bool graphics_on = false, cursor_visible = false;
    int cursor_column = -1, cursor_row = -1;
    uint8_t palette[16][3] = {};
    uint8_t planes[4][machine::PLANE_BYTES] = {};
    // Which 64-byte lines of `planes` hold anything but 0: a line of 0 need not be read again to
    // tell whether the display's line still matches it.
    static constexpr int LINE_BYTES = 64, LINES = machine::PLANE_BYTES / LINE_BYTES;
    bool line_inked[4][LINES] = {};
    machine::TextCell text[machine::TEXT_COLUMNS * machine::TEXT_ROWS] = {};
    uint32_t text_generation = 0; // the cells' mark when last looked at
    int cells_shown = 0;          // text cells that put ink on the picture
    // The planes' marks when last looked at: a band the machine has not drawn in since is not
    // compared. Generation 0 is never the machine's.
    uint32_t planes_generation = 0;
    uint32_t band_draws[machine::WRITE_BANDS] = {};
    // Whether the text screen puts anything over the graphics.
    bool text_shows() const { return cursor_visible || cells_shown > 0; }
};

// What changed, kept apart in strips of one text row (16 picture rows) each, so that a host can
// send on two small changes far apart without all that lies between them.
struct Strips {
    static constexpr int ROWS = 16, COUNT = machine::SCREEN_H / ROWS;
    Box strip[COUNT];
    void add(int ax0, int ay0, int ax1, int ay1) {
        for (int b = std::max(ay0, 0) / ROWS; b <= std::min(ay1, machine::SCREEN_H - 1) / ROWS; ++b)
            strip[b].add(ax0, std::max(ay0, b * ROWS), ax1, std::min(ay1, b * ROWS + ROWS - 1));
    }
    void add(const Box& b) {
        if (!b.empty()) add(b.x0, b.y0, b.x1, b.y1);
    }
    void add_cell(int column, int row) {
        Box cell;
        cell.add_cell(column, row);
        add(cell);
    }
    Box all() const {
        Box u;
        for (const Box& b : strip) u.add(b);
        return u;
    }
    // The changes as rectangles to send, top to bottom: strips go into one while it is at most an
    // eighth larger than what changed in them, so that two cars far apart are two small
    // rectangles and one car over two strips is one. Returns how many there are.
    int rectangles(Box out[COUNT]) const;
};

// What a host sends of `changed`: its rectangles while the graphics show alone, else one that
// holds them all, as the picture is then made whole for each.
int rectangles_to_send(const DisplayCopy& copy, const Strips& changed, Box out[Strips::COUNT]);
// The same, or the whole picture when it is all drawn again (`whole`); `changed` is emptied,
// as it has all been taken.
int boxes_to_send(const DisplayCopy& copy, Strips& changed, bool whole, Box out[Strips::COUNT]);

// Brings `copy` up to the display and adds what changed to `box` (or `strips`).
void take_display(DisplayCopy& copy, Box& box);
void take_display(DisplayCopy& copy, Strips& strips);

// The first and the last of `n` bytes at which `a` and `b` differ; false when they are equal.
bool differing_span(const uint8_t* a, const uint8_t* b, int n, int& first, int& last);

} // namespace korvax::host
