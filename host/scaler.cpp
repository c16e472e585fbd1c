// The picture scaled by nearest neighbour, by whole factors, or by a whole factor and a blend.
#include "host/scaler.hpp"

#include <algorithm>
#include <cstring>

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

int whole_scale_within(int w, int h, bool aspect_4_3) {
    const int shape_h = aspect_4_3 ? 480 : SCREEN_H;
    return std::max(0, std::min(w / SCREEN_W, h / shape_h));
}

Rect picture_rect(int w, int h, bool aspect_4_3, Filter filter) {
    const int shape_h = aspect_4_3 ? 480 : SCREEN_H;
    Rect r;
    int whole = filter == Filter::integer ? whole_scale_within(w, h, aspect_4_3) : 0;
    if (whole > 0) {
        r.w = SCREEN_W * whole;
        r.h = shape_h * whole;
    } else if (int64_t(w) * shape_h <= int64_t(h) * SCREEN_W) {
        r.w = w;
        r.h = int(int64_t(w) * shape_h / SCREEN_W);
    } else {
        r.h = h;
        r.w = int(int64_t(h) * SCREEN_W / shape_h);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

void Scaler::Axis::build(int size, int picture, bool blend) {
    source.assign(size_t(size), 0);
    next.assign(size_t(size), 0);
    weight.assign(size_t(size), 0);
    first.assign(size_t(picture), size);
    last.assign(size_t(picture), -1);
    // Blending only where the whole factor leaves a remainder; the rest is nearest neighbour,
    // by pixel centres.
    const int factor = std::max(1, size / picture);
    const int64_t steps = int64_t(picture) * factor;
    blend = blend && size != steps;
    blends = false;
    for (int o = 0; o < size; ++o) {
        int s = 0, wt = 0;
        if (!blend) {
            s = int((int64_t(2 * o + 1) * picture) / (int64_t(2) * size));
        } else {
            // The host pixel's centre on the picture scaled up by the whole factor, in 1/256ths
            // of a step; between the centres of two steps of different picture pixels it blends.
            int64_t q = ((int64_t(2 * o + 1) * steps - size) * 256) / (int64_t(2) * size);
            if (q < 0) q = 0;
            int64_t step = q >> 8;
            int a = int(step / factor);
            int b = step + 1 < steps ? int((step + 1) / factor) : a;
            s = a;
            if (b != a) wt = int(q & 255);
        }
        source[size_t(o)] = s;
        next[size_t(o)] = wt > 0 ? s + 1 : s;
        weight[size_t(o)] = wt;
        first[size_t(s)] = std::min(first[size_t(s)], o);
        last[size_t(s)] = std::max(last[size_t(s)], o);
        if (wt > 0) {
            blends = true;
            first[size_t(s + 1)] = std::min(first[size_t(s + 1)], o);
            last[size_t(s + 1)] = std::max(last[size_t(s + 1)], o);
        }
    }
}

void Scaler::set_size(int w, int h, Filter filter) {
    if (w == w_ && h == h_ && filter == filter_) return;
    w_ = w;
    h_ = h;
    filter_ = filter;
    x_.build(w, SCREEN_W, filter != Filter::nearest);
    y_.build(h, SCREEN_H, filter != Filter::nearest);
    x_shares_.resize(4 * size_t(w));
    for (size_t i = 0; i < x_shares_.size(); ++i) x_shares_[i] = uint16_t(x_.weight[i / 4]);
    for (auto* rows : {&lines_, &from_})
        for (auto& line : *rows) line.assign(size_t(w), 0);
    picture_row_.assign(SCREEN_W, 0);
}

Rect Scaler::part_for(const Box& box) const {
    Rect part;
    if (box.empty() || w_ <= 0 || h_ <= 0) return part;
    int x0 = w_, x1 = -1, y0 = h_, y1 = -1;
    for (int v = std::max(box.x0, 0); v <= std::min(box.x1, SCREEN_W - 1); ++v) {
        x0 = std::min(x0, x_.first[size_t(v)]);
        x1 = std::max(x1, x_.last[size_t(v)]);
    }
    for (int v = std::max(box.y0, 0); v <= std::min(box.y1, SCREEN_H - 1); ++v) {
        y0 = std::min(y0, y_.first[size_t(v)]);
        y1 = std::max(y1, y_.last[size_t(v)]);
    }
    if (x1 < x0 || y1 < y0) return part;
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

// Pixels a and b mixed, b by shares[i]/256 in byte i, for n bytes. Written over bytes so that the
// compiler does many at once; a byte of 0xFF in both (an alpha) stays 0xFF.
template <class Share>
void blend_bytes(const uint32_t* a, const uint32_t* b, Share shares, uint32_t* out, int n) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    for (int i = 0; i < n; ++i) {
        const uint32_t w = shares(i);
        po[i] = uint8_t((pa[i] * (256 - w) + pb[i] * w) >> 8);
    }
}

} // namespace

void Scaler::scale(const uint32_t* pixels, uint32_t* origin, int pitch, const Rect& part,
                   uint32_t alpha) {
    run([pixels](int sy, int, int) { return pixels + size_t(sy) * SCREEN_W; }, origin, pitch, part,
        alpha);
}

void Scaler::scale_indexed(const uint8_t* indexes, const uint32_t colours[16], uint32_t* origin,
                           int pitch, const Rect& part, uint32_t alpha) {
    if (w_ == SCREEN_W && h_ == SCREEN_H && alpha == 0) { // the picture as it is, every filter
        for (int y = part.y; y < part.y + part.h; ++y)
            machine::index_pixels(indexes + size_t(y) * SCREEN_W + size_t(part.x), part.w, colours,
                                  origin + size_t(y) * size_t(pitch) + size_t(part.x));
        return;
    }
    uint32_t* out = picture_row_.data();
    run(
        [indexes, colours, out](int sy, int first, int count) {
            machine::index_pixels(indexes + size_t(sy) * SCREEN_W + size_t(first), count, colours,
                                  out + first);
            return static_cast<const uint32_t*>(out);
        },
        origin, pitch, part, alpha);
}

template <class Row>
void Scaler::run(Row picture_row, uint32_t* origin, int pitch, const Rect& part, uint32_t alpha) {
    if (part.w <= 0 || part.h <= 0) return;
    const int w = part.w;
    const size_t row_bytes = size_t(w) * 4;
    const int* xs = x_.source.data() + part.x;
    const int* xn = x_.next.data() + part.x;
    const uint16_t* shares = x_shares_.data() + 4 * size_t(part.x);
    const int first = xs[0], count = xn[w - 1] - first + 1;
    line_row_[0] = line_row_[1] = -1;
    // The picture row sy spread across the part, alpha in, kept for the host rows that repeat or
    // blend it.
    auto line = [&](int sy) -> const uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (line_row_[i] == sy) return lines_[i].data();
        int i = line_row_[0] < line_row_[1] ? 0 : 1;
        line_row_[i] = sy;
        uint32_t* out = lines_[i].data();
        const uint32_t* in = picture_row(sy, first, count);
        if (!x_.blends) {
            for (int x = 0; x < w; ++x) out[x] = in[xs[x]] | alpha;
            return out;
        }
        // Each host pixel's two picture pixels side by side, then mixed all at once.
        uint32_t* a = from_[0].data();
        uint32_t* b = from_[1].data();
        for (int x = 0; x < w; ++x) {
            a[x] = in[xs[x]] | alpha;
            b[x] = in[xn[x]] | alpha;
        }
        blend_bytes(
            a, b, [shares](int byte) { return uint32_t(shares[byte]); }, out, 4 * w);
        return out;
    };
    const uint32_t* last_row = nullptr;
    int last_source = -1;
    for (int y = part.y; y < part.y + part.h; ++y) {
        const int sy = y_.source[size_t(y)], wy = y_.weight[size_t(y)];
        uint32_t* row = origin + size_t(y) * size_t(pitch) + part.x;
        if (wy == 0) {
            if (sy != last_source) last_row = line(sy);
            std::memcpy(row, last_row, row_bytes);
            last_source = sy;
        } else {
            const uint32_t* a = line(sy);
            const uint32_t* b = line(sy + 1);
            blend_bytes(
                a, b, [wy](int) { return uint32_t(wy); }, row, 4 * w);
            last_source = -1;
        }
    }
}

} // namespace korvax::host
