// Telling what changed on the display: planes row by row, palette, text cells and cursor.
#include "host/display_changes.hpp"

#include <cstring>

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

// Compares the machine's display with the copy kept from an earlier call, grows the box to hold
// the parts that differ, and brings the copy up to date in the same pass. Planes, text cells and
// cursor are compared in turn, so after a call the copy matches the display and the next call
// finds only newer changes. The box is only added to here, so what it already held stays in it.
void take_display(DisplayCopy& copy, Box& box) {
    constexpr int ROW_BYTES = SCREEN_W / 8;
    machine::Display d = machine::display();
    // Either change can alter any pixel, so the whole screen counts; the planes are still compared
    // below to keep the copy current.
    if (d.graphics_on != copy.graphics_on ||
        std::memcmp(d.palette, copy.palette, sizeof copy.palette) != 0) {
        box.add(0, 0, SCREEN_W - 1, SCREEN_H - 1);
        copy.graphics_on = d.graphics_on;
        std::memcpy(copy.palette, d.palette, sizeof copy.palette);
    }
    for (int p = 0; p < 4; ++p) {
        const uint8_t* now = d.planes[p];
        uint8_t* was = copy.planes[p];
        for (int y = 0; y < SCREEN_H; ++y, now += ROW_BYTES, was += ROW_BYTES) {
            if (std::memcmp(now, was, ROW_BYTES) == 0) continue;
            // The row is known to differ, so both scans stop without a bounds check. If bytes 3 to
            // 5 differ, the box gets x 24 to 47.
            int first = 0, last = ROW_BYTES - 1;
            while (now[first] == was[first]) ++first;
            while (now[last] == was[last]) --last;
            box.add(first * 8, y, last * 8 + 7, y);
            std::memcpy(was + first, now + first, size_t(last - first + 1));
        }
    }
    for (int i = 0; i < machine::TEXT_COLUMNS * machine::TEXT_ROWS; ++i) {
        if (d.text[i].code == copy.codes[i] && d.text[i].attr == copy.attrs[i]) continue;
        box.add_cell(i % machine::TEXT_COLUMNS, i / machine::TEXT_COLUMNS);
        copy.codes[i] = d.text[i].code;
        copy.attrs[i] = d.text[i].attr;
    }
    if (d.cursor_visible != copy.cursor_visible || d.cursor_column != copy.cursor_column ||
        d.cursor_row != copy.cursor_row) {
        // The cell the cursor left needs redrawing as much as the one it enters.
        if (copy.cursor_visible) box.add_cell(copy.cursor_column, copy.cursor_row);
        if (d.cursor_visible) box.add_cell(d.cursor_column, d.cursor_row);
        copy.cursor_visible = d.cursor_visible;
        copy.cursor_column = d.cursor_column;
        copy.cursor_row = d.cursor_row;
    }
}

} // namespace korvax::host
