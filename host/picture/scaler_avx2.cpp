// The scaler's AVX2 row kernels: eight host pixels a step, the same bytes as the portable ones.
#include "host/picture/scaler_rows.hpp"
#include "host/picture/scaler_simd.hpp"

#if KORVAX_X86

#include <algorithm>
#include <cstring>

using korvax::machine::SCREEN_W;

namespace korvax::host::rows {

namespace {

using simd::load;
using simd::store;

// The eight picture pixels from `base` on, alpha in where there is one, put in the order `from`
// names them.
template <bool Alpha>
KORVAX_AVX2_INLINE __m256i gather(const uint32_t* in, int base, const int32_t* from,
                                  __m256i alpha) {
    __m256i eight = load(in + base);
    if (Alpha) eight = _mm256_or_si256(eight, alpha);
    return _mm256_permutevar8x32_epi32(eight, load(from));
}

// Eight host pixels widened to 16 bits a byte: bytes 0-7 of each 16-byte half in `lo`, 8-15 in
// `hi`, as the unpacking instructions leave them and the packing one takes them back.
struct Wide {
    __m256i lo, hi;
};

KORVAX_AVX2_INLINE Wide widen(__m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
}

KORVAX_AVX2_INLINE __m256i narrow(Wide w) {
    return _mm256_packus_epi16(w.lo, w.hi);
}

// The portable blend (a * (256 - w) + b * w) >> 8 is a + floor((b - a) * w / 256): from twice
// the difference and 128 w, both inside 16 signed bits, that floor is the high half of their
// product.
KORVAX_AVX2_INLINE __m256i twice_difference(__m256i a, __m256i b) {
    const __m256i d = _mm256_sub_epi16(b, a);
    return _mm256_add_epi16(d, d);
}

KORVAX_AVX2_INLINE __m256i mix(__m256i a, __m256i twice_d, __m256i w128) {
    return _mm256_add_epi16(a, _mm256_mulhi_epi16(twice_d, w128));
}

KORVAX_AVX2_INLINE Wide mix(Wide a, Wide twice_d, __m256i w128) {
    return {mix(a.lo, twice_d.lo, w128), mix(a.hi, twice_d.hi, w128)};
}

// The vector kernels' part of a Spread, copied where it is used: the stores into host rows
// could otherwise reach it, for all the compiler knows, and have it read again after each.
struct Tables {
    const int* bases;
    const int32_t* from;
    const int16_t* wide;
    const int32_t* from_one;
    const uint8_t* pairs;
    const int* lane_bases;
    const uint8_t* picks;
    int shift;
    explicit Tables(const Spread& s)
        : bases(s.bases), from(s.from), wide(s.wide), from_one(s.from_one), pairs(s.pairs),
          lane_bases(s.lane_bases), picks(s.picks), shift(s.shift) {}
};

// Where a vector's blended-in pixels are found: in each half's four picture pixels (lanes), in
// the eight it starts from (one), or in a second eight (two).
enum class Window { two, one, lanes };

// Vector v of a picture row spread: the pixels each host pixel starts from, with the next
// blended in where the x axis blends.
template <bool Blend, bool Alpha>
KORVAX_AVX2_INLINE Wide spread_wide(const uint32_t* in, const Tables s, int v, __m256i alpha) {
    const Wide a = widen(gather<Alpha>(in, s.bases[2 * v], s.from + 16 * v, alpha));
    if (!Blend) return a;
    const Wide b = widen(gather<Alpha>(in, s.bases[2 * v + 1], s.from + 16 * v + 8, alpha));
    const int16_t* w = s.wide + 32 * size_t(v);
    return {mix(a.lo, twice_difference(a.lo, b.lo), load(w)),
            mix(a.hi, twice_difference(a.hi, b.hi), load(w + 16))};
}

// Every byte less 128, as a signed byte, and back.
KORVAX_AVX2_INLINE __m256i offset(__m256i v) {
    return _mm256_xor_si256(v, _mm256_set1_epi8(char(0x80)));
}

// Pixels a and b less 128 mixed, byte by byte, by the unsigned weight pairs in `pairs` (the
// byte order of the unpacking): (256 - w) (a - 128) + w (b - 128) is a (256 - w) + b w - 32768,
// never outside 16 signed bits; its floor over 256 is the portable blend less 128. A pixel
// shown alone weighs (128, 128) with itself.
KORVAX_AVX2_INLINE __m256i mix_offset(__m256i a, __m256i b, __m256i pairs_lo, __m256i pairs_hi) {
    const __m256i lo = _mm256_maddubs_epi16(pairs_lo, _mm256_unpacklo_epi8(a, b));
    const __m256i hi = _mm256_maddubs_epi16(pairs_hi, _mm256_unpackhi_epi8(a, b));
    return _mm256_packs_epi16(_mm256_srai_epi16(lo, 8), _mm256_srai_epi16(hi, 8));
}

// Each half of vector v from the four picture pixels at its lane base, every byte less 128:
// one byte shuffle a lane puts each host pixel's bytes beside the ones blended into them, in
// the order of the weight pairs, and the pairs do the rest.
template <bool Alpha>
KORVAX_AVX2_INLINE __m256i spread_lanes(const uint32_t* in, const Tables s, int v, __m256i alpha) {
    const int* base = s.lane_bases + 2 * v;
    __m256i fours =
        _mm256_blend_epi32(_mm256_broadcastsi128_si256(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + base[0]))),
                           _mm256_broadcastsi128_si256(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + base[1]))),
                           0xF0);
    if (Alpha) fours = _mm256_or_si256(fours, alpha);
    fours = offset(fours);
    const uint8_t* picks = s.picks + 64 * size_t(v);
    const uint8_t* pairs = s.pairs + 64 * size_t(v);
    const __m256i lo = _mm256_maddubs_epi16(load(pairs), _mm256_shuffle_epi8(fours, load(picks)));
    const __m256i hi =
        _mm256_maddubs_epi16(load(pairs + 32), _mm256_shuffle_epi8(fours, load(picks + 32)));
    return _mm256_packs_epi16(_mm256_srai_epi16(lo, 8), _mm256_srai_epi16(hi, 8));
}

// Vector v of a picture row spread, every byte less 128. Where the eight pixels blended in lie
// in the same eight as the ones they start from (made larger by 8/7 or more), one load and
// the pairs do it; else the blend of spread_wide.
template <bool Blend, bool Alpha, Window W>
KORVAX_AVX2_INLINE __m256i spread_offset(const uint32_t* in, const Tables s, int v, __m256i alpha) {
    if (!Blend) return offset(gather<Alpha>(in, s.bases[2 * v], s.from + 16 * v, alpha));
    if (W == Window::lanes) return spread_lanes<Alpha>(in, s, v, alpha);
    if (W == Window::two) return offset(narrow(spread_wide<true, Alpha>(in, s, v, alpha)));
    __m256i eight = load(in + s.bases[2 * v]);
    if (Alpha) eight = _mm256_or_si256(eight, alpha);
    eight = offset(eight);
    const int32_t* from = s.from_one + 16 * v;
    const __m256i a = _mm256_permutevar8x32_epi32(eight, load(from));
    const __m256i b = _mm256_permutevar8x32_epi32(eight, load(from + 8));
    const uint8_t* pairs = s.pairs + 64 * size_t(v);
    return mix_offset(a, b, load(pairs), load(pairs + 32));
}

// The host pixels of vector v (from host pixel 8v - shift on) that lie in [x0, x1), of a row:
// all eight, or where the vector holds an end of the part, those inside it.
template <bool Whole>
KORVAX_AVX2_INLINE void put(uint32_t* row, int v, int shift, int x0, int x1, __m256i pixels) {
    const int at = 8 * v - shift;
    if (Whole) {
        store(row + at, pixels);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i inside =
        _mm256_and_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(x0 - at - 1)),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - at), lane));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(row + at), inside, pixels);
}

// Calls each.template operator()<whole>(v) for the vectors over host pixels [x0, x1): the
// whole ones in a loop of their own, the one or two at the ends apart.
template <int Width, class Each>
KORVAX_AVX2_INLINE void each_vector(int shift, int x0, int x1, Each each) {
    const simd::Span s = simd::span<Width>(shift, x0, x1);
    if (s.head < s.body) each.template operator()<false>(s.head);
    for (int v = s.body; v < s.tail; ++v) each.template operator()<true>(v);
    if (s.tail < s.end) each.template operator()<false>(s.tail);
}

template <bool Blend, bool Alpha, Window W>
KORVAX_AVX2_INLINE void repeated(const uint32_t* in, const Spread& s, int x0, int x1,
                                 uint32_t alpha, uint32_t* const* rows, int count) {
    const __m256i opaque = _mm256_set1_epi32(int(alpha));
    uint32_t* kept[MOST_ROWS]; // as the tables
    std::copy_n(rows, count, kept);
    const Tables tables(s);
    each_vector<8>(tables.shift, x0, x1, [&]<bool Whole>(int v) KORVAX_AVX2_LAMBDA {
        const __m256i pixels =
            Blend ? offset(spread_offset<true, Alpha, W>(in, tables, v, opaque))
                  : gather<Alpha>(in, tables.bases[2 * v], tables.from + 16 * v, opaque);
        for (int r = 0; r < count; ++r) put<Whole>(kept[r], v, tables.shift, x0, x1, pixels);
    });
}

template <bool Blend, bool Alpha, Window W>
KORVAX_AVX2_INLINE void blended(const uint32_t* in, const Spread& s, int x0, int x1, uint32_t alpha,
                                uint32_t* line, const Blended& rows) {
    const __m256i opaque = _mm256_set1_epi32(int(alpha));
    // As the tables, just the rows there are.
    const int mixed = rows.mixed, repeated = rows.repeated;
    uint32_t* mixes[MOST_ROWS];
    uint32_t* repeats[MOST_ROWS];
    std::copy_n(rows.mixes, mixed, mixes);
    std::copy_n(rows.repeats, repeated, repeats);
    const Tables tables(s);
    __m256i pairs[MOST_ROWS];
    for (int r = 0; r < mixed; ++r)
        pairs[r] = _mm256_set1_epi16(short((rows.weights[r] << 8) | (256 - rows.weights[r])));
    each_vector<8>(tables.shift, x0, x1, [&]<bool Whole>(int v) KORVAX_AVX2_LAMBDA {
        const __m256i now = spread_offset<Blend, Alpha, W>(in, tables, v, opaque);
        if (mixed > 0) {
            const __m256i before = load(line + 8 * v);
            const __m256i lo = _mm256_unpacklo_epi8(before, now);
            const __m256i hi = _mm256_unpackhi_epi8(before, now);
            for (int r = 0; r < mixed; ++r) {
                const __m256i mix_lo = _mm256_srai_epi16(_mm256_maddubs_epi16(pairs[r], lo), 8);
                const __m256i mix_hi = _mm256_srai_epi16(_mm256_maddubs_epi16(pairs[r], hi), 8);
                put<Whole>(mixes[r], v, tables.shift, x0, x1,
                           offset(_mm256_packs_epi16(mix_lo, mix_hi)));
            }
        }
        const __m256i pixels = offset(now);
        for (int r = 0; r < repeated; ++r) put<Whole>(repeats[r], v, tables.shift, x0, x1, pixels);
        store(line + 8 * v, now);
    });
}

} // namespace

// Calls make.template operator()<Blend, Alpha, Window>() with the kernel's kind spelled out,
// so that each kind's loop holds nothing it does not need.
template <class Make>
KORVAX_AVX2_INLINE void by_kind(bool blend, bool alpha, const Spread& s, Make make) {
    using enum Window;
    if (!blend)
        alpha ? make.template operator()<false, true, two>()
              : make.template operator()<false, false, two>();
    else if (s.lanes)
        alpha ? make.template operator()<true, true, lanes>()
              : make.template operator()<true, false, lanes>();
    else if (s.one_window)
        alpha ? make.template operator()<true, true, one>()
              : make.template operator()<true, false, one>();
    else
        alpha ? make.template operator()<true, true, two>()
              : make.template operator()<true, false, two>();
}

KORVAX_AVX2 static void picked_rows_avx2(const uint32_t* in, const Spread& s, int x0, int x1,
                                         uint32_t alpha, uint32_t* const* rows, int count) {
    by_kind(false, alpha != 0, s, [&]<bool B, bool A, Window O>() KORVAX_AVX2_LAMBDA {
        repeated<B, A, O>(in, s, x0, x1, alpha, rows, count);
    });
}

KORVAX_AVX2 static void spread_rows_avx2(const uint32_t* in, const Spread& s, int x0, int x1,
                                         uint32_t alpha, uint32_t* const* rows, int count) {
    by_kind(true, alpha != 0, s, [&]<bool B, bool A, Window O>() KORVAX_AVX2_LAMBDA {
        repeated<B, A, O>(in, s, x0, x1, alpha, rows, count);
    });
}

KORVAX_AVX2 static void blended_rows_avx2(const uint32_t* in, const Spread& s, bool blend, int x0,
                                          int x1, uint32_t alpha, uint32_t* line,
                                          const Blended& rows) {
    by_kind(blend, alpha != 0, s, [&]<bool B, bool A, Window O>() KORVAX_AVX2_LAMBDA {
        blended<B, A, O>(in, s, x0, x1, alpha, line, rows);
    });
}

KORVAX_AVX2 static void blend_avx2(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out,
                                   int n) {
    const __m256i w128 = _mm256_set1_epi16(short(w * 128));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const Wide pa = widen(load(a + x)), pb = widen(load(b + x));
        const Wide twice_d{twice_difference(pa.lo, pb.lo), twice_difference(pa.hi, pb.hi)};
        store(out + x, narrow(mix(pa, twice_d, w128)));
    }
    blend(a + x, b + x, w, out + x, n - x);
}

namespace {

// Four host pixels a step: each tap's picture pixels, widened to 16 bits a byte, fetched for
// the four at once and weighed by their shares, which add up to 256 so that every sum stays
// inside 16 bits; then rounded, narrowed, and the four put in place.
KORVAX_AVX2 void average_avx2(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                              uint32_t* out) {
    const int x1 = x0 + n, first = s.source[x0], last = s.next[x1 - 1];
    alignas(32) uint64_t wide[SCREEN_W + 4];
    int i = first;
    for (; i + 4 <= last + 1; i += 4)
        store(wide + i,
              _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i <= last; ++i)
        wide[i] = _mm_cvtsi128_si64(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(in[i]))));
    const __m128i opaque = _mm_set1_epi32(int(alpha));
    for (int g = x0 / 4; 4 * g < x1; ++g) {
        const int at = 4 * g;
        if (at < x0 || at + 4 > x1) { // an end of the part: pixel by pixel
            for (int x = std::max(x0, at); x < std::min(x1, at + 4); ++x)
                portable_kernels().average(in, s, x, 1, alpha, out);
            continue;
        }
        __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.source + at));
        __m256i sums = _mm256_setzero_si256();
        const uint16_t* taps = s.group_taps + 16 * size_t(g) * size_t(s.most_taps);
        for (int t = 0; t < s.most_taps; ++t) {
            // A tap past a pixel's last weighs 0: it may read any pixel the row holds.
            const __m128i clamped = _mm_min_epi32(from, _mm_set1_epi32(last));
            const __m256i pixels =
                _mm256_i32gather_epi64(reinterpret_cast<const long long*>(wide), clamped, 8);
            sums = _mm256_add_epi16(sums, _mm256_mullo_epi16(pixels, load(taps + 16 * t)));
            from = _mm_add_epi32(from, _mm_set1_epi32(1));
        }
        const __m256i rounded =
            _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(128)), 8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, rounded), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                         _mm_or_si128(_mm256_castsi256_si128(bytes), opaque));
    }
}

KORVAX_AVX2 void pick_avx2(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                           uint32_t* out) {
    picked_rows_avx2(in, s, x0, x0 + n, alpha, &out, 1);
}

KORVAX_AVX2 void spread_avx2(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                             uint32_t* out) {
    spread_rows_avx2(in, s, x0, x0 + n, alpha, &out, 1);
}

} // namespace

const VectorRows& avx2_rows() {
    static const VectorRows made{8, picked_rows_avx2, spread_rows_avx2, blended_rows_avx2};
    return made;
}

const Kernels& avx2_kernels() {
    static const Kernels kernels{pick_avx2,  spread_avx2,     average_avx2,
                                 blend_avx2, accumulate_avx2, finish_average_avx2};
    return kernels;
}

} // namespace korvax::host::rows

#endif
