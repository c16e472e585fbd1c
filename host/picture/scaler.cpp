// The picture scaled by nearest neighbour, by whole factors, or by a whole factor and a blend.
#include "host/picture/scaler.hpp"

#include "machine/render.hpp"

#include <algorithm>
#include <cstring>

#if KORVAX_X86
#include <immintrin.h>
#endif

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

void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n) {
    blend_bytes(
        a, b, [w](int) { return w; }, out, 4 * n);
}

// Host pixels x = 0..n-1 from picture pixels in[xs[x]] and in[xn[x]], the second by its share in
// `shares` (four to a pixel), alpha ORed in.
void spread_row(const uint32_t* in, const int* xs, const int* xn, const uint16_t* shares,
                uint32_t alpha, uint32_t* a, uint32_t* b, uint32_t* out, int n) {
    for (int x = 0; x < n; ++x) {
        a[x] = in[xs[x]] | alpha;
        b[x] = in[xn[x]] | alpha;
    }
    blend_bytes(
        a, b, [shares](int byte) { return uint32_t(shares[byte]); }, out, 4 * n);
}

#if KORVAX_X86

// Sixteen bytes a and b mixed, b by the 16-bit shares s: the sums of blend_bytes.
__attribute__((target("avx2"))) inline __m256i mix16(__m128i a, __m128i b, __m256i s) {
    const __m256i a16 = _mm256_cvtepu8_epi16(a), b16 = _mm256_cvtepu8_epi16(b);
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(a16, _mm256_sub_epi16(_mm256_set1_epi16(256), s)),
                         _mm256_mullo_epi16(b16, s));
    return _mm256_srli_epi16(sum, 8);
}

// Eight pixels a and b mixed, b by the shares s_lo (pixels 0-3) and s_hi (4-7), four to a pixel.
__attribute__((target("avx2"))) inline __m256i mix8(__m256i a, __m256i b, __m256i s_lo,
                                                    __m256i s_hi) {
    const __m256i lo = mix16(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), s_lo);
    const __m256i hi = mix16(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), s_hi);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

__attribute__((target("avx2"))) void blend_rows_avx2(const uint32_t* a, const uint32_t* b,
                                                     uint32_t w, uint32_t* out, int n) {
    const __m256i s = _mm256_set1_epi16(short(w));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mix8(pa, pb, s, s));
    }
    blend_rows(a + x, b + x, w, out + x, n - x);
}

// Eight host pixels never reach past eight picture pixels when the picture is made larger: those
// are loaded at once and put in place by a shuffle. Elsewhere (the picture made smaller, the
// row's end) pixel by pixel.
__attribute__((target("avx2"))) void spread_row_avx2(const uint32_t* in, const int* xs,
                                                     const int* xn, const uint16_t* shares,
                                                     uint32_t alpha, uint32_t* a, uint32_t* b,
                                                     uint32_t* out, int n) {
    const __m256i opaque = _mm256_set1_epi32(int(alpha));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const int base = xs[x];
        if (xn[x + 7] - base >= 8 || base + 8 > SCREEN_W) {
            spread_row(in, xs + x, xn + x, shares + 4 * x, alpha, a, b, out + x, 8);
            continue;
        }
        const __m256i start = _mm256_set1_epi32(base);
        const __m256i from =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + x)), start);
        const __m256i next =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xn + x)), start);
        const __m256i eight = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + base)), opaque);
        const auto* s = reinterpret_cast<const __m256i*>(shares + 4 * x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            mix8(_mm256_permutevar8x32_epi32(eight, from),
                                 _mm256_permutevar8x32_epi32(eight, next), _mm256_loadu_si256(s),
                                 _mm256_loadu_si256(s + 1)));
    }
    spread_row(in, xs + x, xn + x, shares + 4 * x, alpha, a, b, out + x, n - x);
}

#endif

// The vector paths go with the picture's: a test that takes the portable one gets it here too.
bool use_avx2() {
#if KORVAX_X86
    return machine::render_path() == machine::RenderPath::Avx2;
#else
    return false;
#endif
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
    [[maybe_unused]] const bool avx2 = use_avx2();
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
#if KORVAX_X86
        if (avx2) {
            spread_row_avx2(in, xs, xn, shares, alpha, from_[0].data(), from_[1].data(), out, w);
            return out;
        }
#endif
        spread_row(in, xs, xn, shares, alpha, from_[0].data(), from_[1].data(), out, w);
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
#if KORVAX_X86
            if (avx2)
                blend_rows_avx2(a, b, uint32_t(wy), row, w);
            else
#endif
                blend_rows(a, b, uint32_t(wy), row, w);
            last_source = -1;
        }
    }
}

} // namespace korvax::host
