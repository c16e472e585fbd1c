// The two rectangles of the picture's way to a host. A Box is a part of the machine's picture
// (640 x 400) by its corners, both included, and grows as changes are added to it; a Rect is a
// part of a host's pixels by its top left pixel and its size, as window systems take it.
#pragma once

#include "machine/machine.hpp"

#include <algorithm>
#include <cstdint>

namespace korvax::host {

// A part of the picture, in its pixels: the first and the last column and row, both included.
// It starts empty (x1 < x0) and grows to hold what is added to it.
struct Box {
    int x0 = machine::SCREEN_W, y0 = machine::SCREEN_H, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool operator==(const Box&) const = default;
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0 + 1) * (y1 - y0 + 1); }
    void add(int ax0, int ay0, int ax1, int ay1) {
        x0 = std::min(x0, ax0);
        y0 = std::min(y0, ay0);
        x1 = std::max(x1, ax1);
        y1 = std::max(y1, ay1);
    }
    void add(const Box& b) {
        if (!b.empty()) add(b.x0, b.y0, b.x1, b.y1);
    }
    void add_cell(int column, int row) {
        if (column >= 0 && column < machine::TEXT_COLUMNS && row >= 0 && row < machine::TEXT_ROWS)
            add(column * 8, row * 16, column * 8 + 7, row * 16 + 15);
    }
};

// The whole picture.
constexpr Box WHOLE_SCREEN{0, 0, machine::SCREEN_W - 1, machine::SCREEN_H - 1};

// A part of a host's pixels: the top left pixel, then the width and height (0: nothing).
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

} // namespace korvax::host
