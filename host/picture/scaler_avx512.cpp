// The scaler's 64-byte row kernels: sixteen host pixels a step, the same bytes as the portable
// ones. A picture pixel's bytes and the ones blended into it are put side by side by one byte
// permute over the sixteen picture pixels a vector reads, and the high bytes of the weighed
// sums taken back by one more, where the 32-byte kernels shift, pack and shuffle.
#include "host/picture/scaler_rows.hpp"
#include "host/picture/scaler_simd.hpp"

#if KORVAX_WIDE_VECTORS

#include <algorithm>
#include <immintrin.h>

#define KORVAX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define KORVAX_AVX512_INLINE                                                                       \
    inline __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline))
#define KORVAX_AVX512_LAMBDA __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline))

namespace korvax::host::rows {

namespace {

KORVAX_AVX512_INLINE __m512i load(const void* p) {
    return _mm512_loadu_si512(p);
}

// Every byte less 128, as a signed byte, and back; with the alpha ORed in first.
KORVAX_AVX512_INLINE __m512i offset(__m512i v) {
    return _mm512_xor_si512(v, _mm512_set1_epi8(char(0x80)));
}

template <bool Alpha> KORVAX_AVX512_INLINE __m512i offset_opaque(__m512i v, __m512i alpha) {
    if (!Alpha) return offset(v);
    return _mm512_ternarylogic_epi32(v, alpha, _mm512_set1_epi8(char(0x80)), 0x56); // (v|a)^c
}

// The sixteen pixels a pair of vectors of weighed sums give, from the high byte of each sum (its
// floor over 256). The sums lie as unpacking two vectors byte by byte leaves them, and as the
// spread's byte permutes put them: bytes 0-7 of each 16-byte lane in `lo`, 8-15 in `hi`.
KORVAX_AVX512_INLINE __m512i high_bytes() {
    alignas(64) static const uint8_t order[64] = {
#define B(j) uint8_t(((j) % 16 >= 8 ? 64 : 0) + 16 * ((j) / 16) + 2 * ((j) % 8) + 1)
#define L(l)                                                                                       \
    B(16 * (l) + 0), B(16 * (l) + 1), B(16 * (l) + 2), B(16 * (l) + 3), B(16 * (l) + 4),           \
        B(16 * (l) + 5), B(16 * (l) + 6), B(16 * (l) + 7), B(16 * (l) + 8), B(16 * (l) + 9),       \
        B(16 * (l) + 10), B(16 * (l) + 11), B(16 * (l) + 12), B(16 * (l) + 13), B(16 * (l) + 14),  \
        B(16 * (l) + 15)
        L(0),
        L(1),
        L(2),
        L(3),
#undef L
#undef B
    };
    return load(order);
}

// The tables of a Spread, copied where they are used (the stores into host rows could reach
// them, for all the compiler knows), and what every vector uses.
struct Tables {
    const int* bases;
    const int32_t* from;
    const uint8_t* picks;
    const uint8_t* pairs;
    int shift;
    __m512i alpha, high;
    KORVAX_AVX512_INLINE Tables(const Spread& s, uint32_t opaque)
        : bases(s.bases), from(s.from), picks(s.picks), pairs(s.pairs), shift(s.shift),
          alpha(_mm512_set1_epi32(int(opaque))), high(high_bytes()) {}
};

// Vector v of a picture row spread: the pixels each host pixel starts from, blended with the
// next where the x axis blends; every byte less 128 where Offset (always for a blend).
template <bool Blend, bool Alpha, bool Offset = true>
KORVAX_AVX512_INLINE __m512i spread(const uint32_t* in, const Tables& t, int v) {
    __m512i sixteen = load(in + t.bases[2 * v]);
    if (Blend || Offset)
        sixteen = offset_opaque<Alpha>(sixteen, t.alpha);
    else if (Alpha)
        sixteen = _mm512_or_si512(sixteen, t.alpha);
    if (!Blend) return _mm512_permutexvar_epi32(load(t.from + 16 * v), sixteen);
    const uint8_t* picks = t.picks + 128 * size_t(v);
    const uint8_t* pairs = t.pairs + 128 * size_t(v);
    const __m512i lo =
        _mm512_maddubs_epi16(load(pairs), _mm512_permutexvar_epi8(load(picks), sixteen));
    const __m512i hi =
        _mm512_maddubs_epi16(load(pairs + 64), _mm512_permutexvar_epi8(load(picks + 64), sixteen));
    return _mm512_permutex2var_epi8(lo, t.high, hi);
}

// The host pixels of vector v (from host pixel 16v - shift on) that lie in [x0, x1), of a row.
template <bool Whole>
KORVAX_AVX512_INLINE void put(uint32_t* row, int v, int shift, int x0, int x1, __m512i pixels) {
    const int at = 16 * v - shift;
    if (Whole) {
        _mm512_storeu_si512(row + at, pixels);
        return;
    }
    const int from = std::max(0, x0 - at), to = std::min(16, x1 - at);
    const __mmask16 inside = __mmask16(((1u << to) - 1) & ~((1u << from) - 1));
    _mm512_mask_storeu_epi32(row + at, inside, pixels);
}

// Calls each.template operator()<whole>(v) for the vectors over host pixels [x0, x1): the
// whole ones in a loop of their own, the one or two at the ends apart.
template <int Width, class Each>
KORVAX_AVX512_INLINE void each_vector(int shift, int x0, int x1, Each each) {
    const simd::Span s = simd::span<Width>(shift, x0, x1);
    if (s.head < s.body) each.template operator()<false>(s.head);
    for (int v = s.body; v < s.tail; ++v) each.template operator()<true>(v);
    if (s.tail < s.end) each.template operator()<false>(s.tail);
}

template <bool Blend, bool Alpha>
KORVAX_AVX512_INLINE void repeated(const uint32_t* in, const Spread& s, int x0, int x1,
                                   uint32_t alpha, uint32_t* const* rows, int count) {
    uint32_t* kept[MOST_ROWS]; // as the tables
    std::copy_n(rows, count, kept);
    const Tables t(s, alpha);
    each_vector<16>(t.shift, x0, x1, [&]<bool Whole>(int v) KORVAX_AVX512_LAMBDA {
        const __m512i pixels =
            Blend ? offset(spread<true, Alpha>(in, t, v)) : spread<false, Alpha, false>(in, t, v);
        for (int r = 0; r < count; ++r) put<Whole>(kept[r], v, t.shift, x0, x1, pixels);
    });
}

template <bool Blend, bool Alpha>
KORVAX_AVX512_INLINE void blended(const uint32_t* in, const Spread& s, int x0, int x1,
                                  uint32_t alpha, uint32_t* line, const Blended& rows) {
    // As the tables, just the rows there are.
    const int mixed = rows.mixed, repeated = rows.repeated;
    uint32_t* mixes[MOST_ROWS];
    uint32_t* repeats[MOST_ROWS];
    std::copy_n(rows.mixes, mixed, mixes);
    std::copy_n(rows.repeats, repeated, repeats);
    const Tables t(s, alpha);
    __m512i pairs[MOST_ROWS];
    for (int r = 0; r < mixed; ++r)
        pairs[r] = _mm512_set1_epi16(short((rows.weights[r] << 8) | (256 - rows.weights[r])));
    each_vector<16>(t.shift, x0, x1, [&]<bool Whole>(int v) KORVAX_AVX512_LAMBDA {
        const __m512i now = spread<Blend, Alpha>(in, t, v);
        if (mixed > 0) {
            const __m512i before = load(line + 16 * v);
            const __m512i lo = _mm512_unpacklo_epi8(before, now);
            const __m512i hi = _mm512_unpackhi_epi8(before, now);
            for (int r = 0; r < mixed; ++r) {
                const __m512i mix = _mm512_permutex2var_epi8(
                    _mm512_maddubs_epi16(pairs[r], lo), t.high, _mm512_maddubs_epi16(pairs[r], hi));
                put<Whole>(mixes[r], v, t.shift, x0, x1, offset(mix));
            }
        }
        const __m512i pixels = offset(now);
        for (int r = 0; r < repeated; ++r) put<Whole>(repeats[r], v, t.shift, x0, x1, pixels);
        _mm512_storeu_si512(line + 16 * v, now);
    });
}

// Calls make.template operator()<Blend, Alpha>() with the kernel's kind spelled out.
template <class Make> KORVAX_AVX512_INLINE void by_kind(bool blend, bool alpha, Make make) {
    if (blend)
        alpha ? make.template operator()<true, true>() : make.template operator()<true, false>();
    else
        alpha ? make.template operator()<false, true>() : make.template operator()<false, false>();
}

KORVAX_AVX512 void picked_rows(const uint32_t* in, const Spread& s, int x0, int x1, uint32_t alpha,
                               uint32_t* const* rows, int count) {
    by_kind(false, alpha != 0, [&]<bool B, bool A>() KORVAX_AVX512_LAMBDA {
        repeated<B, A>(in, s, x0, x1, alpha, rows, count);
    });
}

KORVAX_AVX512 void spread_rows(const uint32_t* in, const Spread& s, int x0, int x1, uint32_t alpha,
                               uint32_t* const* rows, int count) {
    by_kind(true, alpha != 0, [&]<bool B, bool A>() KORVAX_AVX512_LAMBDA {
        repeated<B, A>(in, s, x0, x1, alpha, rows, count);
    });
}

KORVAX_AVX512 void blended_rows(const uint32_t* in, const Spread& s, bool blend, int x0, int x1,
                                uint32_t alpha, uint32_t* line, const Blended& rows) {
    by_kind(blend, alpha != 0, [&]<bool B, bool A>() KORVAX_AVX512_LAMBDA {
        blended<B, A>(in, s, x0, x1, alpha, line, rows);
    });
}

} // namespace

const VectorRows& avx512_rows() {
    static const VectorRows made{16, picked_rows, spread_rows, blended_rows};
    return made;
}

bool has_avx512() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

} // namespace korvax::host::rows

#endif
