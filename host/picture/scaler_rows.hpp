// The scaler's row kernels: a picture row spread across host pixels, and host rows made of
// those spreads. The portable kernels build everywhere; with KORVAX_X86 the vector ones give the
// same bytes eight host pixels at a time (scaler_avx2.cpp, their tables in scaler_vectors.cpp),
// sixteen where the processor has 64-byte vectors (scaler_avx512.cpp), and made smaller, eight
// rows at a time (scaler_smaller_avx2.cpp).
#pragma once

#include "machine/machine.hpp"
#include "machine/render.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace korvax::host::rows {

// Memory on 64-byte boundaries, for what the vector kernels read and write a vector at a time:
// a vector of it touches one cache line, not two.
template <class T> struct CacheLines {
    using value_type = T;
    CacheLines() = default;
    template <class U> CacheLines(const CacheLines<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U> bool operator==(const CacheLines<U>&) const { return true; }
};
template <class T> using Aligned = std::vector<T, CacheLines<T>>;

// The x axis as the kernels read it, for host pixels from 0 (the picture rectangle's left edge).
struct Spread {
    // Made larger or kept: host pixel x starts from picture pixel source[x] and blends in
    // next[x] by shares[4x..4x+3]/256, one share for each byte of the pixel. Made smaller: it is
    // the average of picture pixels source[x]..next[x], weighed by taps from tap_at[x].
    const int* source = nullptr;
    const int* next = nullptr;
    const uint16_t* shares = nullptr;
    const int* tap_at = nullptr;
    const uint16_t* taps = nullptr;
    // The same eight host pixels at a time, for the vector kernels: vector v holds host pixels
    // [8v - shift, 8v - shift + 8), so that the vectors fall on the host row's 32-byte
    // boundaries. Where the eight picture pixels they start from begin and where the eight they
    // blend in begin (bases[2v], bases[2v + 1]); which of those each takes (from[16v..16v+7],
    // from[16v+8..16v+15]); the shares of each of their 32 bytes, times 128, in the order the
    // kernels widen them (wide[32v..32v+31]).
    int shift = 0;
    const int* bases = nullptr;
    const int32_t* from = nullptr;
    const int16_t* wide = nullptr;
    // Made larger by 8/7 or more (one_window), every vector's blended-in pixels lie in its first
    // eight: which of those each host pixel takes and blends in (from_one[16v..16v+15], itself
    // where it blends nothing), and the weight pairs of their bytes, (256 - w, w) or (128, 128)
    // for a pixel shown alone, in the order the kernels unpack them (pairs[64v..64v+63]).
    bool one_window = false;
    const int32_t* from_one = nullptr;
    const uint8_t* pairs = nullptr;
    // Made larger by about 1.6 or more (lanes), each half of a vector takes its pixels and the
    // ones they blend in from the four picture pixels at lane_bases[2v + half]; the byte
    // shuffles that put each pixel's bytes beside those blended into them, in the order of the
    // pairs (picks[64v..64v+63]).
    bool lanes = false;
    const int* lane_bases = nullptr;
    const uint8_t* picks = nullptr;
    // Of sixteen host pixels (the 64-byte kernels), which 128 bytes of picks vector v takes
    // (picks[128 * entries[v]...], see build_sixteens): vectors that lie alike over the picture
    // pixels at their bases share them, as they do all along a row at simple scales (at 2.7
    // times, every 27th).
    const uint16_t* entries = nullptr;
    // Made smaller, the taps two by two for one multiply-add, the first in the low byte of
    // each (tap_pairs[pair_at[x]...], the second of the last pair 0 where there is none).
    const uint16_t* tap_pairs = nullptr;
    const int* pair_at = nullptr;
    // Made smaller, four host pixels [4g, 4g + 4) at a time: tap t of each, 0 past its last,
    // four times over (group_taps[16 (g * most_taps + t)...], one for each byte).
    const uint16_t* group_taps = nullptr;
    int most_taps = 0;
};

// The vector kernels' part of a Spread, built for one grid of vectors: of eight host pixels as
// Spread has them, or of sixteen for the 64-byte kernels (see build_sixteens).
struct VectorTables {
    int shift = -1, width = 8;
    bool one_window = false, lanes = false;
    bool fits = false; // sixteen: every vector's pixels lie in the sixteen at its base
    std::vector<int> bases, lane_bases;
    Aligned<int32_t> from, from_one;
    Aligned<int16_t> wide;
    Aligned<uint8_t> pairs, picks;
    std::vector<uint16_t> entries;
    // From the x axis made larger: host pixel o starts from picture pixel source[o] and blends
    // in next[o] by weight[o]/256.
    void build(const int* source, const int* next, const int* weight, int size, int shift,
               int width);
};

// What an averaged pixel is divided by: the weights of its taps add up to this.
constexpr uint32_t TAPS_TOTAL = 256;

// The kernels that make one row at a time, on the portable path or the vector one.
struct Kernels {
    // Host pixels [x0, x0 + n) of a row made from picture row `in`, alpha ORed in, written at
    // out[x0...]: the picture pixel each starts from, that blended with the next, or (the x axis
    // made smaller) the average.
    using Row = void (*)(const uint32_t* in, const Spread& s, int x0, int n, uint32_t alpha,
                         uint32_t* out);
    Row pick, spread, average;
    // Rows a and b mixed, b by w/256 in every byte, for n pixels.
    void (*blend)(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n);
    // sums[i] += weight * byte i of line, for the 4n bytes of n pixels (weights of a row that
    // add up to TAPS_TOTAL at most).
    void (*accumulate)(const uint32_t* line, uint32_t weight, uint16_t* sums, int n);
    // Byte i of out: sums[i] / TAPS_TOTAL, rounded, for n pixels.
    void (*finish_average)(const uint16_t* sums, uint32_t* out, int n);
};

const Kernels& portable_kernels();
// The vector kernels where `avx2` (and this build has them), else the portable ones.
const Kernels& kernels(bool avx2);
void blend(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n);

// The vector kernels that make many host rows from one picture row, all of one vector width
// (host pixels a vector, the width of the tables in the Spread they take).
// The most rows a call makes.
constexpr int MOST_ROWS = 16;
// The host rows made from one picture row and the one before it: those that show it alone, and
// those that blend the one before into it, each by its weight (1 to 255; the one before's share
// is 256 - weight).
struct Blended {
    uint32_t* repeats[MOST_ROWS];
    int repeated = 0;
    uint32_t* mixes[MOST_ROWS];
    uint32_t weights[MOST_ROWS];
    int mixed = 0;
};
struct VectorRows {
    int width;
    // Host pixels [x0, x1) of each of `count` (at most MOST_ROWS) rows, pointers to their pixel
    // 0, made from picture row `in`: every row the same, each vector made once and stored into
    // all; picked as the x axis picks, or spread where it blends.
    using Repeated = void (*)(const uint32_t* in, const Spread& s, int x0, int x1, uint32_t alpha,
                              uint32_t* const* rows, int count);
    Repeated picked, spread;
    // Host pixels [x0, x1) of the Blended rows from picture row `in`, spread once, `blend` as
    // spread (else as picked). The one before it is in `line`, in vectors, every byte less 128
    // as a signed byte (the form the mixing takes), and this one is left there for the next.
    void (*blended)(const uint32_t* in, const Spread& s, bool blend, int x0, int x1, uint32_t alpha,
                    uint32_t* line, const Blended& rows);
};

// The most rows averaged across at once, and the most picture rows averaged down at once.
constexpr int ACROSS_ROWS = 8;
constexpr int DOWN_ROWS = 16;

#if KORVAX_X86
// Made smaller across (every tap under 256): host pixels [x0, x1) of out[r], r < count (at most
// ACROSS_ROWS), each the average of the pixels of in[r] it covers, alpha ORed in.
void averaged_across_avx2(const uint32_t* const* in, int count, const Spread& s, int x0, int x1,
                          uint32_t alpha, uint32_t* const* out);
// Made smaller down (every tap under 256): pixels [first, first + count) of out, a whole row,
// the average of those of rows[0..n) weighed by their taps, two a word as tap_pairs has them;
// others of out among the last eight may be written too.
void averaged_down_avx2(const uint32_t* const* rows, const uint16_t* pairs, int n, int first,
                        int count, uint32_t* out);
const VectorRows& avx2_rows();
const Kernels& avx2_kernels();
// The portable kernels that are built a second time for AVX2, for avx2_kernels.
void accumulate_avx2(const uint32_t* line, uint32_t weight, uint16_t* sums, int n);
void finish_average_avx2(const uint16_t* sums, uint32_t* out, int n);
#endif

// The 64-byte kernels build where the 32-byte ones do, except for Windows, where the compiler
// cannot keep the stack aligned for the registers they may spill.
#if KORVAX_X86 && !defined(_WIN32)
#define KORVAX_WIDE_VECTORS 1
#else
#define KORVAX_WIDE_VECTORS 0
#endif

#if KORVAX_WIDE_VECTORS
// Sixteen host pixels a step, from tables of width 16, where the processor has the 64-byte
// byte permutes (has_avx512).
const VectorRows& avx512_rows();
bool has_avx512();
// Colour indexes (the low four bits of each byte) as pixels through 16 colours, sixteen a step.
void index_pixels_avx512(const uint8_t* indexes, int n, const uint32_t colours[16], uint32_t* out);
#endif

} // namespace korvax::host::rows
