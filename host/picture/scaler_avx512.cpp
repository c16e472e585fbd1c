// The scaler's 64-byte row kernels: sixteen host pixels a step, the same bytes as the portable
// ones. A picture pixel's bytes and the ones blended into it are put side by side by byte
// permutes over the sixteen picture pixels a vector reads, the even bytes of each pixel by one
// and the odd ones by another, so that the weighed sums come out as words whose high bytes are
// taken back, and mixed with the row before, by shifts and masks alone.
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

// The high byte of each 16-bit word of `high` where `keep` is set, else of `low`: (keep ? high :
// low) bit by bit, with keep = 0xFF00 in every word.
KORVAX_AVX512_INLINE __m512i either(__m512i high, __m512i low, __m512i keep) {
    return _mm512_ternarylogic_epi32(high, low, keep, 0xE4);
}

// Sixteen host pixels as two vectors of 16-bit words, the bytes' weighed sums, whose high bytes
// (the floor over 256) are the pixels' bytes less 128: bytes 0 and 2 of each pixel in `even`,
// 1 and 3 in `odd`, so that word k of each is byte 2k or 2k + 1 of the sixteen pixels. Put
// together by shifts and masks, and taken apart the same way for a blend with another row,
// they need no byte permute.
struct Sums {
    __m512i even, odd;
};

// The bytes of the sums, as a vector of sixteen pixels less 128.
KORVAX_AVX512_INLINE __m512i pixels_of(const Sums& s, __m512i high) {
    return either(s.odd, _mm512_srli_epi16(s.even, 8), high);
}

// The tables of a Spread, copied where they are used (the stores into host rows could reach
// them, for all the compiler knows), and what every vector uses.
struct Tables {
    const int* bases;
    const int32_t* from;
    const uint8_t* picks;
    const uint16_t* entries;
    int shift;
    __m512i alpha, high;
    KORVAX_AVX512_INLINE Tables(const Spread& s, uint32_t opaque)
        : bases(s.bases), from(s.from), picks(s.picks), entries(s.entries), shift(s.shift),
          alpha(_mm512_set1_epi32(int(opaque))), high(_mm512_set1_epi16(short(0xFF00))) {}
};

// The sixteen picture pixels vector v reads, alpha ORed in, every byte less 128 where Offset.
template <bool Alpha, bool Offset>
KORVAX_AVX512_INLINE __m512i sixteen_at(const uint32_t* in, const Tables& t, int v) {
    const __m512i sixteen = load(in + t.bases[2 * v]);
    if (Offset) return offset_opaque<Alpha>(sixteen, t.alpha);
    return Alpha ? _mm512_or_si512(sixteen, t.alpha) : sixteen;
}

// Vector v of a picture row, where the x axis blends: the byte permute puts each host pixel's
// bytes 0 and 2 beside the same bytes of the pixel blended into it, the same permute plus one
// its bytes 1 and 3, and the weight pairs (the same for both) do the rest.
template <bool Alpha>
KORVAX_AVX512_INLINE Sums spread_sums(const uint32_t* in, const Tables& t, int v) {
    const __m512i sixteen = sixteen_at<Alpha, true>(in, t, v);
    const uint8_t* entry = t.picks + 128 * size_t(t.entries[v]);
    const __m512i even = load(entry), pairs = load(entry + 64);
    const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
    return {_mm512_maddubs_epi16(pairs, _mm512_permutexvar_epi8(even, sixteen)),
            _mm512_maddubs_epi16(pairs, _mm512_permutexvar_epi8(odd, sixteen))};
}

// Vector v of a picture row spread where the x axis picks: the pixel each host pixel shows.
template <bool Alpha, bool Offset>
KORVAX_AVX512_INLINE __m512i picked(const uint32_t* in, const Tables& t, int v) {
    return _mm512_permutexvar_epi32(load(t.from + 16 * v), sixteen_at<Alpha, Offset>(in, t, v));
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
        const __m512i pixels = Blend ? offset(pixels_of(spread_sums<Alpha>(in, t, v), t.high))
                                     : picked<Alpha, false>(in, t, v);
        for (int r = 0; r < count; ++r) put<Whole>(kept[r], v, t.shift, x0, x1, pixels);
    });
}

// Vector v of a picture row as sums (spread where the x axis blends, else picked, its bytes in
// the high bytes as sums have them) and as pixels less 128.
template <bool Blend, bool Alpha>
KORVAX_AVX512_INLINE Sums row_at(const uint32_t* in, const Tables& t, int v, __m512i& pixels) {
    if (!Blend) {
        pixels = picked<Alpha, true>(in, t, v);
        return {_mm512_slli_epi16(pixels, 8), pixels};
    }
    const Sums sums = spread_sums<Alpha>(in, t, v);
    pixels = pixels_of(sums, t.high);
    return sums;
}

// Mixed and Repeated, where not -1, are the counts of the rows: the loops over them unrolled.
template <bool Blend, bool Alpha, int Mixed, int Repeated>
KORVAX_AVX512_INLINE void blended(const uint32_t* in, const Spread& s, int x0, int x1,
                                  uint32_t alpha, uint32_t* line, const Blended& rows) {
    // As the tables, just the rows there are.
    const int mixed = Mixed >= 0 ? Mixed : rows.mixed;
    const int repeated = Repeated >= 0 ? Repeated : rows.repeated;
    uint32_t* mixes[MOST_ROWS];
    uint32_t* repeats[MOST_ROWS];
    std::copy_n(rows.mixes, mixed, mixes);
    std::copy_n(rows.repeats, repeated, repeats);
    const Tables t(s, alpha);
    __m512i pairs[MOST_ROWS];
    for (int r = 0; r < mixed; ++r)
        pairs[r] = _mm512_set1_epi16(short((rows.weights[r] << 8) | (256 - rows.weights[r])));
    each_vector<16>(t.shift, x0, x1, [&]<bool Whole>(int v) KORVAX_AVX512_LAMBDA {
        __m512i now;
        const Sums sums = row_at<Blend, Alpha>(in, t, v, now);
        if (mixed > 0) {
            // Each byte of the row before in the low byte of a word, this row's in the high
            // byte, as the weight pairs take them.
            const __m512i before = load(line + 16 * v);
            const __m512i even = either(sums.even, before, t.high);
            const __m512i odd = either(sums.odd, _mm512_srli_epi16(before, 8), t.high);
            for (int r = 0; r < mixed; ++r) {
                const Sums mix{_mm512_maddubs_epi16(pairs[r], even),
                               _mm512_maddubs_epi16(pairs[r], odd)};
                put<Whole>(mixes[r], v, t.shift, x0, x1, offset(pixels_of(mix, t.high)));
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

// Calls make.template operator()<Mixed, Repeated>() with the counts spelled out where a picture
// row is 1 to 3 host rows high (1 or 2 of them mixed), else as -1.
template <class Make>
KORVAX_AVX512_INLINE void by_counts(const Blended& rows, Make make) {
    const int mixed = rows.mixed, repeated = rows.repeated;
    if (mixed == 1 && repeated == 0) return make.template operator()<1, 0>();
    if (mixed == 1 && repeated == 1) return make.template operator()<1, 1>();
    if (mixed == 1 && repeated == 2) return make.template operator()<1, 2>();
    if (mixed == 2 && repeated == 0) return make.template operator()<2, 0>();
    if (mixed == 2 && repeated == 1) return make.template operator()<2, 1>();
    make.template operator()<-1, -1>();
}

KORVAX_AVX512 void blended_rows(const uint32_t* in, const Spread& s, bool blend, int x0, int x1,
                                uint32_t alpha, uint32_t* line, const Blended& rows) {
    by_kind(blend, alpha != 0, [&]<bool B, bool A>() KORVAX_AVX512_LAMBDA {
        by_counts(rows, [&]<int M, int R>() KORVAX_AVX512_LAMBDA {
            blended<B, A, M, R>(in, s, x0, x1, alpha, line, rows);
        });
    });
}

} // namespace

const VectorRows& avx512_rows() {
    static const VectorRows made{16, picked_rows, spread_rows, blended_rows};
    return made;
}

KORVAX_AVX512 void index_pixels_avx512(const uint8_t* indexes, int n, const uint32_t colours[16],
                                       uint32_t* out) {
    const __m512i palette = load(colours);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indexes + i));
        _mm512_storeu_si512(out + i,
                            _mm512_permutexvar_epi32(_mm512_cvtepu8_epi32(sixteen), palette));
    }
    for (; i < n; ++i) out[i] = colours[indexes[i] & 15];
}

bool has_avx512() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

} // namespace korvax::host::rows

#endif
