// Telling what changed on the display: planes in blocks of rows, palette, text cells and cursor.
#include "host/picture/display_changes.hpp"

#include <cstring>

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

namespace {

constexpr int ROW_BYTES = SCREEN_W / 8;
// Rows compared at once before the rows themselves are looked at: the bands the machine marks.
constexpr int BAND_ROWS = machine::WRITE_BAND_ROWS;
constexpr int CELLS = machine::TEXT_COLUMNS * machine::TEXT_ROWS;
static_assert(SCREEN_H % BAND_ROWS == 0 && ROW_BYTES % 8 == 0, "bands of whole words");

uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

constexpr int LINE_BYTES = DisplayCopy::LINE_BYTES;
constexpr int BAND_LINES = BAND_ROWS * ROW_BYTES / LINE_BYTES;
static_assert(BAND_ROWS * ROW_BYTES % LINE_BYTES == 0, "bands of whole lines");

// Whether a band of the display is what the copy holds, without stopping early: the compiler
// turns the lines into wide compares, and almost every band is unchanged. Where the copy's line
// is all 0 (most of the race's background) only the display is read.
bool band_unchanged(const uint8_t* now, const uint8_t* was, const bool* inked) {
    uint64_t diff = 0;
    for (int l = 0; l < BAND_LINES; ++l, now += LINE_BYTES, was += LINE_BYTES) {
        if (inked[l])
            for (int i = 0; i < LINE_BYTES; i += 8) diff |= word_at(now + i) ^ word_at(was + i);
        else
            for (int i = 0; i < LINE_BYTES; i += 8) diff |= word_at(now + i);
    }
    return diff == 0;
}

void note_ink(const uint8_t* was, bool* inked) {
    for (int l = 0; l < BAND_LINES; ++l, was += LINE_BYTES) {
        uint64_t any = 0;
        for (int i = 0; i < LINE_BYTES; i += 8) any |= word_at(was + i);
        inked[l] = any != 0;
    }
}

bool cell_shows(const machine::TextCell& c) {
    return (c.attr & 0x01) && c.code != 0 && c.code != 0x20;
}

// The lines of a band of every plane, in the display and in the copy, on their way to the cache:
// the copy was last read a frame ago, and waiting for it is most of the time a look takes.
void prefetch_band(const machine::Display& d, const DisplayCopy& copy, int band) {
    for (int p = 0; p < 4; ++p)
        for (int l = 0; l < BAND_LINES; ++l) {
            __builtin_prefetch(d.planes[p] + band + l * LINE_BYTES);
            __builtin_prefetch(copy.planes[p] + band + l * LINE_BYTES);
        }
}

template <class Changed>
void take_planes(const machine::Display& d, DisplayCopy& copy, Changed& box) {
    constexpr int BAND_BYTES = BAND_ROWS * ROW_BYTES;
    const bool all = d.planes_generation != copy.planes_generation;
    // The bands drawn in since the last look; the others hold what the copy holds.
    int drawn[machine::WRITE_BANDS], count = 0;
    for (int b = 0; b < machine::WRITE_BANDS; ++b)
        if (all || d.band_draws[b] != copy.band_draws[b]) drawn[count++] = b;
    for (int i = 0; i < count && i < 2; ++i) prefetch_band(d, copy, drawn[i] * BAND_BYTES);
    for (int i = 0; i < count; ++i) {
        const int band = drawn[i] * BAND_BYTES;
        if (i + 2 < count) prefetch_band(d, copy, drawn[i + 2] * BAND_BYTES);
        for (int p = 0; p < 4; ++p) {
            const uint8_t* now = d.planes[p];
            uint8_t* was = copy.planes[p];
            bool* inked = copy.line_inked[p] + band / LINE_BYTES;
            if (band_unchanged(now + band, was + band, inked)) continue;
            for (int at = band; at < band + BAND_BYTES; at += ROW_BYTES) {
                int first = 0, last = 0;
                if (!differing_span(now + at, was + at, ROW_BYTES, first, last)) continue;
                box.add(first * 8, at / ROW_BYTES, last * 8 + 7, at / ROW_BYTES);
                std::memcpy(was + at + first, now + at + first, size_t(last - first + 1));
            }
            note_ink(was + band, inked);
        }
    }
    copy.planes_generation = d.planes_generation;
    std::memcpy(copy.band_draws, d.band_draws, sizeof copy.band_draws);
}

template <class Changed>
void take_text(const machine::Display& d, DisplayCopy& copy, Changed& box) {
    // Not written since: the same cells. Else the cells as bytes first: equal bytes are equal
    // cells, and most writes put back what was there.
    if (d.text_generation == copy.text_generation) return;
    copy.text_generation = d.text_generation;
    if (std::memcmp(d.text, copy.text, sizeof copy.text) == 0) return;
    for (int i = 0; i < CELLS; ++i) {
        const machine::TextCell& now = d.text[i];
        const machine::TextCell& was = copy.text[i];
        if (now.code == was.code && now.attr == was.attr) continue;
        box.add_cell(i % machine::TEXT_COLUMNS, i / machine::TEXT_COLUMNS);
        copy.cells_shown += int(cell_shows(now)) - int(cell_shows(was));
    }
    std::memcpy(copy.text, d.text, sizeof copy.text); // the bytes between the fields too
}

} // namespace

bool differing_span(const uint8_t* a, const uint8_t* b, int n, int& first, int& last) {
    // Eight bytes at a time from either end; in a word that differs, the lowest and highest
    // bytes that do are its first and last in memory.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bytes in memory order");
    int l = 0;
    for (;; l += 8) {
        if (l + 8 > n) {
            while (l < n && a[l] == b[l]) ++l;
            if (l == n) return false;
            break;
        }
        if (const uint64_t x = word_at(a + l) ^ word_at(b + l)) {
            l += __builtin_ctzll(x) / 8;
            break;
        }
    }
    int r = n; // one past the last that differs: byte l does, so r never passes it
    for (;; r -= 8) {
        if (r < 8) {
            while (a[r - 1] == b[r - 1]) --r;
            break;
        }
        if (const uint64_t x = word_at(a + r - 8) ^ word_at(b + r - 8)) {
            r -= __builtin_clzll(x) / 8;
            break;
        }
    }
    first = l;
    last = r - 1;
    return true;
}

namespace {

template <class Changed> void take_all(DisplayCopy& copy, Changed& box) {
    machine::Display d = machine::display();
    if (d.graphics_on != copy.graphics_on ||
        std::memcmp(d.palette, copy.palette, sizeof copy.palette) != 0) {
        box.add(WHOLE_SCREEN);
        copy.graphics_on = d.graphics_on;
        std::memcpy(copy.palette, d.palette, sizeof copy.palette);
    }
    take_planes(d, copy, box);
    take_text(d, copy, box);
    if (d.cursor_visible != copy.cursor_visible || d.cursor_column != copy.cursor_column ||
        d.cursor_row != copy.cursor_row) {
        if (copy.cursor_visible) box.add_cell(copy.cursor_column, copy.cursor_row);
        if (d.cursor_visible) box.add_cell(d.cursor_column, d.cursor_row);
        copy.cursor_visible = d.cursor_visible;
        copy.cursor_column = d.cursor_column;
        copy.cursor_row = d.cursor_row;
    }
}

} // namespace

int Strips::rectangles(Box out[COUNT]) const {
    int n = 0;
    int64_t changed = 0; // the area of the strips in out[n - 1]
    for (const Box& b : strip) {
        if (b.empty()) continue;
        if (n > 0) {
            Box joined = out[n - 1];
            joined.add(b);
            if (joined.area() * 8 <= (changed + b.area()) * 9) {
                out[n - 1] = joined;
                changed += b.area();
                continue;
            }
        }
        out[n++] = b;
        changed = b.area();
    }
    return n;
}

int rectangles_to_send(const DisplayCopy& copy, const Strips& changed, Box out[Strips::COUNT]) {
    if (copy.graphics_on && !copy.text_shows()) return changed.rectangles(out);
    out[0] = changed.all();
    return out[0].empty() ? 0 : 1;
}

int boxes_to_send(const DisplayCopy& copy, Strips& changed, bool whole, Box out[Strips::COUNT]) {
    int count = 1;
    if (whole)
        out[0] = WHOLE_SCREEN;
    else
        count = rectangles_to_send(copy, changed, out);
    changed = Strips{};
    return count;
}

void take_display(DisplayCopy& copy, Box& box) {
    take_all(copy, box);
}

void take_display(DisplayCopy& copy, Strips& strips) {
    take_all(copy, strips);
}

} // namespace korvax::host
