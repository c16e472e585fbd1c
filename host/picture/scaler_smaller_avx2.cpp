// Made smaller across, eight rows at a time with AVX2: the same bytes as the portable average,
// without fetching each host pixel's picture pixels one by one. The rows are turned into columns
// (pixel i of each of the eight rows side by side), so that a host pixel's taps are whole
// vectors, the same for every row, and two taps are weighed in one multiply-add.
#include "host/picture/scaler_rows.hpp"
#include "host/picture/scaler_simd.hpp"

#if KORVAX_X86

#include <algorithm>

using korvax::machine::SCREEN_W;

namespace korvax::host::rows {

namespace {

using simd::load;
using simd::store;

// Eight rows of eight pixels turned into eight columns: column j holds pixel j of rows 0..7.
KORVAX_AVX2_INLINE void transpose(__m256i m[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(m[i], m[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(m[i], m[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        m[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        m[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Picture pixels [first, last] of the eight rows as columns, every byte less 128, and one
// column of 128s after them for a host pixel's last tap that has no pair.
KORVAX_AVX2_INLINE void columns_of(const uint32_t* const rows[8], int first, int last,
                                   uint32_t* columns) {
    const __m256i half = _mm256_set1_epi8(char(0x80));
    int i = first;
    for (; i + 8 <= last + 1; i += 8) {
        __m256i m[8];
        for (int r = 0; r < 8; ++r) m[r] = load(rows[r] + i);
        transpose(m);
        for (int j = 0; j < 8; ++j)
            store(columns + 8 * (i - first + j), _mm256_xor_si256(m[j], half));
    }
    for (; i <= last; ++i)
        for (int r = 0; r < 8; ++r) columns[8 * (i - first) + r] = rows[r][i] ^ 0x80808080u;
    store(columns + 8 * (last + 1 - first), half);
}

// Host pixel o of the eight rows from the columns: each pair of taps (w0, w1) weighs the bytes
// of two columns, less 128, in one multiply-add; as the weights add up to 256 the sum of all is
// the portable one less 32768, inside 16 signed bits.
KORVAX_AVX2_INLINE __m256i averaged(const Spread& s, int o, const uint32_t* columns, int first,
                                    __m256i alpha) {
    const uint32_t* column = columns + 8 * (s.source[o] - first);
    const uint16_t* pairs = s.tap_pairs + s.pair_at[o];
    const int count = (s.next[o] - s.source[o] + 2) / 2;
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int k = 0; k < count; ++k, column += 16) {
        const __m256i weights = _mm256_set1_epi16(short(pairs[k]));
        const __m256i a = load(column), b = load(column + 8);
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(a, b)));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(a, b)));
    }
    // (sum + 32768 + 128) / 256, the unpacked halves packed back in the rows' order.
    const __m256i round = _mm256_set1_epi16(short(0x8080));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 8);
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha);
}

// Eight pixels from `at` on of the rows weighed by the taps (pairs of them as the low and high
// byte of a word), summed two rows a multiply-add, every byte less 128 as across.
KORVAX_AVX2_INLINE __m256i averaged_down(const uint32_t* const* rows, const uint16_t* pairs, int n,
                                         int at) {
    const __m256i half = _mm256_set1_epi8(char(0x80));
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int k = 0; k < n; k += 2) {
        const __m256i weights = _mm256_set1_epi16(short(pairs[k / 2]));
        const __m256i a = _mm256_xor_si256(load(rows[k] + at), half);
        const __m256i b = k + 1 < n ? _mm256_xor_si256(load(rows[k + 1] + at), half) : a;
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(a, b)));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(a, b)));
    }
    const __m256i round = _mm256_set1_epi16(short(0x8080));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 8);
    return _mm256_packus_epi16(lo, hi);
}

} // namespace

KORVAX_AVX2 void averaged_down_avx2(const uint32_t* const* rows, const uint16_t* pairs, int n,
                                    int first, int count, uint32_t* out) {
    int i = first;
    for (; i + 8 <= first + count; i += 8) store(out + i, averaged_down(rows, pairs, n, i));
    // The last few with the eight that end with them (or the row's first eight), inside the row.
    if (i < first + count) {
        const int at = std::max(0, std::min(first + count, SCREEN_W) - 8);
        store(out + at, averaged_down(rows, pairs, n, at));
    }
}

KORVAX_AVX2 void averaged_across_avx2(const uint32_t* const* in, int count, const Spread& s, int x0,
                                      int x1, uint32_t alpha, uint32_t* const* out) {
    const int first = s.source[x0], last = s.next[x1 - 1];
    const uint32_t* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = in[std::min(r, count - 1)];
    alignas(32) uint32_t columns[8 * (SCREEN_W + 1)];
    columns_of(rows, first, last, columns);
    const __m256i opaque = _mm256_set1_epi32(int(alpha));
    // Eight host pixels of the eight rows at a time, turned back into rows.
    for (int x = x0; x < x1; x += 8) {
        const int n = std::min(8, x1 - x);
        __m256i m[8];
        for (int j = 0; j < 8; ++j)
            m[j] = averaged(s, std::min(x + j, x1 - 1), columns, first, opaque);
        transpose(m);
        alignas(32) uint32_t tail[8];
        for (int r = 0; r < count; ++r) {
            if (n == 8) {
                store(out[r] + x, m[r]);
                continue;
            }
            store(tail, m[r]);
            std::copy_n(tail, n, out[r] + x);
        }
    }
}

} // namespace korvax::host::rows

#endif
