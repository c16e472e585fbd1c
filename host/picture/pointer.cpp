// Host pixels to picture pixels by their centres, and the difference to the bus mouse.
#include "host/picture/pointer.hpp"

#include "machine/machine.hpp"

#include <algorithm>
#include <cstdint>

namespace korvax::host {

namespace {

// The picture pixel that host pixel w of `size` shows, by pixel centres.
int nearest_source(int w, int size, int picture) {
    return int((int64_t(2 * w + 1) * picture) / (int64_t(2) * size));
}

} // namespace

bool PicturePointer::at(const Rect& r, int x, int y, bool moved) {
    if (r.w <= 0 || r.h <= 0) return false; // no picture shown yet
    const int px =
        std::clamp(nearest_source(x - r.x, r.w, machine::SCREEN_W), 0, machine::SCREEN_W - 1);
    const int py =
        std::clamp(nearest_source(y - r.y, r.h, machine::SCREEN_H), 0, machine::SCREEN_H - 1);
    if (moved && known_ && (px != x_ || py != y_)) machine::add_mouse_motion(px - x_, py - y_);
    x_ = px;
    y_ = py;
    known_ = true;
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

} // namespace korvax::host
