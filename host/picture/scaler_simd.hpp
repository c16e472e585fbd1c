// What the scaler's vector kernels share: the AVX2 target, 32-byte loads and stores, and the walk
// over a row's vectors. Only for the kernels' own files (with KORVAX_X86).
#pragma once

#include "machine/render.hpp"

#if KORVAX_X86

#include <immintrin.h>

#define KORVAX_AVX2 __attribute__((target("avx2")))
#define KORVAX_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))
#define KORVAX_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))

namespace korvax::host::rows::simd {

KORVAX_AVX2_INLINE __m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

KORVAX_AVX2_INLINE void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The vectors of Width host pixels over host pixels [x0, x1), vector v from host pixel
// Width * v - shift on: [head, body) holds the first end of the part where it is not whole,
// [body, tail) the whole ones, [tail, end) the last end where not whole (and not the first).
struct Span {
    int head, body, tail, end;
};

template <int Width> inline Span span(int shift, int x0, int x1) {
    const int g0 = x0 + shift, g1 = x1 + shift;
    Span s{g0 / Width, (g0 + Width - 1) / Width, g1 / Width, (g1 + Width - 1) / Width};
    if (s.tail < s.body) s.end = s.tail; // both ends in one vector, the head's
    return s;
}

} // namespace korvax::host::rows::simd

#endif
