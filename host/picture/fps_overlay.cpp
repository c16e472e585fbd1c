// The --fps box: the figures as rates over the last look's interval, and their lines drawn over
// the scaled picture.
#include "host/picture/fps_overlay.hpp"

#include "machine/machine.hpp"
#include "machine/text_screen.hpp"

#include <algorithm>
#include <cstring>

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

const char* const LABELS[FpsOverlay::LINES] = {"fps", "late", "dropped", "CPU"};

// A figure as the box shows it: a rate with one decimal, and what follows it ("%").
void put_rate(char* out, size_t size, double rate, const char* unit) {
    LineText(out, size).fixed(rate, 1).text(unit);
}

} // namespace

FpsOverlay::FpsOverlay() {
    for (int i = 0; i < LINES; ++i) set_line(i, LABELS[i], "-");
}

// The label on the left, the figure on the right; a figure too long for both covers the label.
void FpsOverlay::set_line(int i, const char* label, const char* figure) {
    char* line = lines_[i];
    std::memset(line, ' ', COLUMNS);
    line[COLUMNS] = '\0';
    const int label_length = int(std::min<size_t>(std::strlen(label), COLUMNS));
    std::memcpy(line, label, size_t(label_length));
    const int length = int(std::min<size_t>(std::strlen(figure), COLUMNS));
    std::memcpy(line + COLUMNS - length, figure, size_t(length));
}

void FpsOverlay::update(const FrameFigures& frames, int64_t cpu_ns, int64_t now_ns) {
    const int64_t shown = frames.on_time + frames.late;
    if (shown < last_shown_ || frames.late < last_late_ || frames.dropped < last_dropped_)
        last_shown_ = last_late_ = last_dropped_ = 0; // the pacer began a run again
    if (counting_ && now_ns > last_ns_) {
        const double per_second = 1e9 / double(now_ns - last_ns_);
        char figure[32];
        put_rate(figure, sizeof figure, double(shown - last_shown_) * per_second, "");
        set_line(0, LABELS[0], figure);
        put_rate(figure, sizeof figure, double(frames.late - last_late_) * per_second, "");
        set_line(1, LABELS[1], figure);
        put_rate(figure, sizeof figure, double(frames.dropped - last_dropped_) * per_second, "");
        set_line(2, LABELS[2], figure);
        put_rate(figure, sizeof figure, double(cpu_ns - last_cpu_ns_) * per_second / 1e7, "%");
        set_line(3, LABELS[3], figure);
    }
    counting_ = true;
    last_ns_ = now_ns;
    last_cpu_ns_ = cpu_ns;
    last_shown_ = shown;
    last_late_ = frames.late;
    last_dropped_ = frames.dropped;
    next_ns_ = now_ns + EVERY_NS;
}

Rect FpsOverlay::place(int w, int h) {
    if (w <= 0 || h <= 0) return Rect{};
    const int bw = std::min(BOX_W, w), bh = std::min(BOX_H, h);
    return Rect{0, h - bh, bw, bh};
}

Box FpsOverlay::picture_part(int w, int h) {
    const Rect r = place(w, h);
    if (r.w <= 0 || r.h <= 0) return Box{};
    // Host pixels [a, b) show picture pixels [a * P / S, b * P / S) on an axis of S host pixels
    // over P picture pixels; the pixel on either side may be blended in.
    const int x1 = int((int64_t(r.x + r.w) * SCREEN_W + w - 1) / w);
    const int y0 = int(int64_t(r.y) * SCREEN_H / h);
    return Box{0, std::max(0, y0 - 1), std::min(SCREEN_W - 1, x1), SCREEN_H - 1};
}

void FpsOverlay::draw(uint32_t* at, int pitch, const Rect& part, int w, int h,
                      uint32_t alpha) const {
    const Rect box = place(w, h);
    const int x0 = std::max(part.x, box.x), x1 = std::min(part.x + part.w, box.x + box.w);
    const int y0 = std::max(part.y, box.y), y1 = std::min(part.y + part.h, box.y + box.h);
    const uint32_t ink = 0xFFFFFFu | alpha;
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = at + int64_t(y - part.y) * pitch;
        const int text_y = y - box.y - PAD_Y, line = text_y / LINE_PITCH;
        const int glyph_row = text_y - line * LINE_PITCH;
        const bool on_text = text_y >= 0 && line < LINES && glyph_row < ROWS;
        for (int x = x0; x < x1; ++x) {
            const int text_x = x - box.x - PAD_X;
            bool inked = false;
            if (on_text && text_x >= 0 && text_x < COLUMNS * CELL_W) {
                const char c = lines_[line][text_x / CELL_W];
                const uint8_t bits = machine::TextScreen::glyph(uint8_t(c))[FIRST_ROW + glyph_row];
                inked = (bits & (0x80u >> (text_x % CELL_W))) != 0;
            }
            uint32_t& pixel = row[x - part.x];
            pixel = inked ? ink : ((pixel >> 2) & 0x3F3F3Fu) | alpha;
        }
    }
}

} // namespace korvax::host
