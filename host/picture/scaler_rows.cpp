// The scaler's portable row kernels; the averaging ones are built a second time for AVX2, where
// the compiler takes them eight and more bytes at a time by itself.
#include "host/picture/scaler_rows.hpp"

#include <algorithm>

using korvax::machine::SCREEN_W;

#define KORVAX_INLINE inline __attribute__((always_inline))

namespace korvax::host::rows {

namespace {

// Pixels a and b mixed, b by shares(i)/256 in byte i, for n bytes. Written over bytes so that the
// compiler does many at once; a byte of 0xFF in both (an alpha) stays 0xFF.
template <class Share>
KORVAX_INLINE void blend_bytes(const uint32_t* a, const uint32_t* b, Share shares, uint32_t* out,
                               int n) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    for (int i = 0; i < n; ++i) {
        const uint32_t w = shares(i);
        po[i] = uint8_t((pa[i] * (256 - w) + pb[i] * w) >> 8);
    }
}

// A pixel's four bytes in four 16-bit lanes of a word, and back: weights adding up to 256 keep
// every lane's sum inside its 16 bits.
KORVAX_INLINE uint64_t lanes(uint32_t p) {
    return (p & 0xFFull) | (uint64_t(p & 0xFF00) << 8) | (uint64_t(p & 0xFF0000) << 16) |
           (uint64_t(p & 0xFF000000) << 24);
}

KORVAX_INLINE uint32_t pixel(uint64_t sums) {
    const uint64_t b = ((sums + 0x0080008000800080ull) >> 8) & 0x00FF00FF00FF00FFull;
    return uint32_t((b & 0xFF) | ((b >> 8) & 0xFF00) | ((b >> 16) & 0xFF0000) |
                    ((b >> 24) & 0xFF000000));
}

KORVAX_INLINE void average_body(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                                uint32_t* out) {
    // The picture pixels this row reads, each in lanes once.
    const int first = s.source[x0], last = s.next[x0 + n - 1];
    uint64_t spread[SCREEN_W];
    for (int i = first; i <= last; ++i) spread[i] = lanes(in[i]);
    for (int x = x0; x < x0 + n; ++x) {
        const uint64_t* from = spread + s.source[x];
        const uint16_t* taps = s.taps + s.tap_at[x];
        uint64_t sums = 0;
        for (int t = 0; t <= s.next[x] - s.source[x]; ++t) sums += taps[t] * from[t];
        out[x] = pixel(sums) | alpha;
    }
}

KORVAX_INLINE void accumulate_body(const uint32_t* line, uint32_t weight, uint16_t* sums, int n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line);
    for (int i = 0; i < 4 * n; ++i) sums[i] = uint16_t(sums[i] + weight * bytes[i]);
}

KORVAX_INLINE void finish_average_body(const uint16_t* sums, uint32_t* out, int n) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    for (int i = 0; i < 4 * n; ++i) bytes[i] = uint8_t((sums[i] + TAPS_TOTAL / 2) / TAPS_TOTAL);
}

} // namespace

namespace {

void pick_row(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha, uint32_t* out) {
    for (int x = x0; x < x0 + n; ++x) out[x] = in[s.source[x]] | alpha;
}

void spread_row(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha, uint32_t* out) {
    // The two picture pixels of each host pixel gathered a piece at a time, then blended over
    // bytes.
    constexpr int PIECE = 64;
    uint32_t a[PIECE], b[PIECE];
    for (int at = x0; at < x0 + n; at += PIECE) {
        const int count = std::min(PIECE, x0 + n - at);
        for (int i = 0; i < count; ++i) {
            a[i] = in[s.source[at + i]] | alpha;
            b[i] = in[s.next[at + i]] | alpha;
        }
        const uint16_t* shares = s.shares + 4 * size_t(at);
        blend_bytes(
            a, b, [shares](int byte) { return uint32_t(shares[byte]); }, out + at, 4 * count);
    }
}

void average_row(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                 uint32_t* out) {
    average_body(in, s, x0, n, alpha, out);
}

void accumulate_row(const uint32_t* line, uint32_t weight, uint16_t* sums, int n) {
    accumulate_body(line, weight, sums, n);
}

void finish_row(const uint16_t* sums, uint32_t* out, int n) {
    finish_average_body(sums, out, n);
}

} // namespace

void blend(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n) {
    blend_bytes(
        a, b, [w](int) { return w; }, out, 4 * n);
}

const Kernels& portable_kernels() {
    static const Kernels kernels{pick_row, spread_row,     average_row,
                                 blend,    accumulate_row, finish_row};
    return kernels;
}

const Kernels& kernels([[maybe_unused]] bool avx2) {
#if KORVAX_X86
    if (avx2) return avx2_kernels();
#endif
    return portable_kernels();
}

#if KORVAX_X86

__attribute__((target("avx2"))) void accumulate_avx2(const uint32_t* line, uint32_t weight,
                                                     uint16_t* sums, int n) {
    accumulate_body(line, weight, sums, n);
}

__attribute__((target("avx2"))) void finish_average_avx2(const uint16_t* sums, uint32_t* out,
                                                         int n) {
    finish_average_body(sums, out, n);
}

#endif

} // namespace korvax::host::rows
