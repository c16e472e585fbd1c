// The picture the machine shows: the graphics planes through the palette, the text screen and
// its cursor over them; as pixels, or as colour indexes for the GIF writer.
#include "machine/render.hpp"

#include "machine/devices.hpp"

#include <array>
#include <cstring>

#include <bit>

#if KORVAX_X86
#include <immintrin.h>
#endif

namespace korvax::machine {

// Eight pixels' bytes are put together in one 64-bit word here and there.
static_assert(std::endian::native == std::endian::little, "the picture is composed little-endian");

namespace {

// The eight colours of the text screen, by the attribute's G, R, B bits.
constexpr uint32_t TEXT_RGB[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                  0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};

// spread[b] puts bit 7-i of b into the lowest bit of byte i, so four planes combine into eight
// colour indexes with three shifts and ORs.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) t[size_t(b)] |= uint64_t(1) << (8 * i);
    return t;
}
constexpr std::array<uint64_t, 256> SPREAD = make_spread();

// Calls plot(pixel index, text colour 0..7) for every ink pixel of the text screen and the cursor.
template <class Plot> void for_each_text_pixel(const TextScreen& text, Plot plot) {
    const TextCell* cells = text.cells();
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int col = 0; col < TEXT_COLUMNS; ++col) {
            const TextCell& cell = cells[row * TEXT_COLUMNS + col];
            bool cursor_here =
                text.cursor_visible() && row == text.cursor_row() && col == text.cursor_column();
            bool shown = (cell.attr & 0x01) != 0;
            if (!cursor_here && (!shown || cell.code == 0 || cell.code == 0x20)) continue;
            const int ink = (cell.attr >> 5) & 7; // G R B
            uint8_t rows[16];
            TextScreen::glyph_rows(cell, rows);
            if (cursor_here) rows[14] = rows[15] = 0xFF;
            const int base_px = row * 16 * SCREEN_W + col * 8;
            for (int r = 0; r < 16; ++r)
                if (rows[r] != 0)
                    for (int k = 0; k < 8; ++k)
                        if (rows[r] & (0x80 >> k)) plot(base_px + r * SCREEN_W + k, ink);
        }
    }
}

void render_portable(const Machine& m, uint32_t* pixels) {
    const Graphics& graphics = m.graphics;
    const AnalogPalette& palette = m.palette;
    const TextScreen& text = m.text;
    if (graphics.on()) {
        // Two pixels per lookup: PAIR_BITS[p][b] puts plane p's bits of the four pixel pairs of
        // byte b into four bytes, the left pixel's bit in the low nibble, so four ORs give the
        // colour indexes of all four pairs and each pair takes both its colours in one store.
        static constexpr auto PAIR_BITS = [] {
            std::array<std::array<uint32_t, 256>, 4> t{};
            for (int p = 0; p < 4; ++p)
                for (int b = 0; b < 256; ++b)
                    for (int j = 0; j < 4; ++j) {
                        if (b & (0x80 >> (2 * j))) t[size_t(p)][size_t(b)] |= 1u << (8 * j + p);
                        if (b & (0x40 >> (2 * j))) t[size_t(p)][size_t(b)] |= 1u << (8 * j + 4 + p);
                    }
            return t;
        }();
        uint32_t rgb[16];
        palette.rgb(rgb);
        // Each entry holds the left pixel's colour first in memory, whatever the byte order.
        uint64_t pairs[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t pair[2] = {rgb[i & 0x0F], rgb[i >> 4]};
            std::memcpy(&pairs[i], pair, 8);
        }
        const uint8_t *p0 = graphics.plane(0), *p1 = graphics.plane(1), *p2 = graphics.plane(2),
                      *p3 = graphics.plane(3);
        for (int i = 0; i < PLANE_BYTES; ++i) {
            uint32_t v = PAIR_BITS[0][p0[i]] | PAIR_BITS[1][p1[i]] | PAIR_BITS[2][p2[i]] |
                         PAIR_BITS[3][p3[i]];
            const uint64_t a = pairs[v & 0xFF], b = pairs[(v >> 8) & 0xFF],
                           c = pairs[(v >> 16) & 0xFF], d = pairs[v >> 24];
            uint32_t* out_px = pixels + i * 8;
            std::memcpy(out_px, &a, 8);
            std::memcpy(out_px + 2, &b, 8);
            std::memcpy(out_px + 4, &c, 8);
            std::memcpy(out_px + 6, &d, 8);
        }
    } else {
        std::memset(pixels, 0, sizeof(uint32_t) * SCREEN_W * SCREEN_H);
    }
    for_each_text_pixel(text, [pixels](int at, int ink) { pixels[at] = TEXT_RGB[ink]; });
}

void plane_indexes_portable(const Graphics& graphics, int first, int count, uint8_t* indexes) {
    const uint8_t *p0 = graphics.plane(0), *p1 = graphics.plane(1), *p2 = graphics.plane(2),
                  *p3 = graphics.plane(3);
    for (int i = first; i < first + count; ++i) {
        uint64_t idx = SPREAD[p0[i]] | SPREAD[p1[i]] << 1 | SPREAD[p2[i]] << 2 | SPREAD[p3[i]] << 3;
        std::memcpy(indexes + i * 8, &idx, 8); // byte k is pixel k on a little-endian host
    }
}

#if KORVAX_X86

// ---- the text layer, a text row at a time ----

// What the text screen puts over one text row's 16 pixel rows: each cell's 16 rows of ink bits
// and its text colour index (16 + colour).
struct TextRowInk {
    bool any;            // some cell of the row has ink
    uint8_t row_any[16]; // by pixel row: the ink bits of all cells ORed
    uint8_t glyphs[TEXT_COLUMNS][16];
    uint8_t cell_ink[TEXT_COLUMNS];
    // The ink bits of pixel row r of cells col, col + 1, ..., one a byte from the lowest.
    uint32_t four_bits(int r, int col) const {
        return uint32_t(glyphs[col][r]) | uint32_t(glyphs[col + 1][r]) << 8 |
               uint32_t(glyphs[col + 2][r]) << 16 | uint32_t(glyphs[col + 3][r]) << 24;
    }
    uint16_t two_bits(int r, int col) const {
        return uint16_t(glyphs[col][r] | glyphs[col + 1][r] << 8);
    }
};

void take_text_row(const TextScreen& text, int row, TextRowInk& t) {
    t.any = false;
    uint64_t any_lo = 0, any_hi = 0;
    const TextCell* cells = text.cells() + row * TEXT_COLUMNS;
    const int cursor_col =
        text.cursor_visible() && row == text.cursor_row() ? text.cursor_column() : -1;
    // Most rows show nothing at all.
    bool shows = cursor_col >= 0;
    for (int col = 0; col < TEXT_COLUMNS && !shows; ++col)
        shows = (cells[col].attr & 0x01) && cells[col].code != 0 && cells[col].code != 0x20;
    if (!shows) return;
    for (int col = 0; col < TEXT_COLUMNS; ++col) {
        const TextCell& cell = cells[col];
        const bool cursor_here = col == cursor_col;
        const bool shown = (cell.attr & 0x01) != 0;
        uint64_t lo = 0, hi = 0; // rows 0-7 and 8-15, row r in byte r % 8
        // A blank or empty cell shows nothing, whatever its attribute, unless the cursor is on it.
        if (cursor_here || (shown && cell.code != 0 && cell.code != 0x20)) {
            if (shown) {
                const uint8_t* g = TextScreen::glyph(cell.code);
                std::memcpy(&lo, g, 8);
                std::memcpy(&hi, g + 8, 8);
                if (cell.attr & 0x08) hi |= uint64_t(0xFF) << 56; // underline
                if (cell.attr & 0x04) {                           // reverse
                    lo = ~lo;
                    hi = ~hi;
                }
            }
            if (cursor_here) hi |= uint64_t(0xFFFF) << 48; // rows 14 and 15
        }
        std::memcpy(t.glyphs[col], &lo, 8);
        std::memcpy(t.glyphs[col] + 8, &hi, 8);
        t.cell_ink[col] = uint8_t(16 + ((cell.attr >> 5) & 7));
        any_lo |= lo;
        any_hi |= hi;
    }
    std::memcpy(t.row_any, &any_lo, 8);
    std::memcpy(t.row_any + 8, &any_hi, 8);
    t.any = (any_lo | any_hi) != 0;
}

// 32 pixels, the eight of each of four plane bytes, at a step, in the order the palette's
// unpacking wants them: lane 0 pixels 0-3, 8-11, 16-19, 24-27, lane 1 pixels 4-7, 12-15,
// 20-23, 28-31. Each byte takes its plane byte by a shuffle and its bit by a mask.

__attribute__((target("avx2"))) inline __m256i spread_four(uint32_t four) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, //
                                            0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm256_shuffle_epi8(_mm256_set1_epi32(int(four)), spread);
}

__attribute__((target("avx2"))) inline __m256i spread_four(const uint8_t* at) {
    uint32_t four;
    std::memcpy(&four, at, 4);
    return spread_four(four);
}

// FFh where the byte's pixel has its bit set.
__attribute__((target("avx2"))) inline __m256i bits_set(__m256i spread) {
    const __m256i bits =
        _mm256_setr_epi8(-128, 64, 32, 16, -128, 64, 32, 16, -128, 64, 32, 16, -128, 64, 32, 16, 8,
                         4, 2, 1, 8, 4, 2, 1, 8, 4, 2, 1, 8, 4, 2, 1);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

__attribute__((target("avx2"))) inline __m256i indexes32(const uint8_t* const planes[4], int at) {
    __m256i acc = _mm256_setzero_si256();
    for (int p = 3; p >= 0; --p) // acc * 2 + bit, the bit being 0 or -1
        acc = _mm256_sub_epi8(_mm256_add_epi8(acc, acc), bits_set(spread_four(planes[p] + at)));
    return acc;
}

// The 32 colours as six rows of 16 bytes for byte shuffles: blue, green, red of indexes 0..15,
// then of 16..31.
void split_channels(const uint32_t colours[32], uint8_t t[6][16]) {
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) {
            t[k][i] = uint8_t(colours[i] >> (8 * k));
            t[3 + k][i] = uint8_t(colours[16 + i] >> (8 * k));
        }
}

// Sixteen bytes of each plane, loaded once into both lanes, give four steps of 32 pixels: step
// g spreads bytes 4g..4g+3 as spread_four does.
struct PlaneBlock {
    __m256i planes[4];
};

__attribute__((target("avx2"))) inline PlaneBlock load_block(const uint8_t* const planes[4],
                                                             int at) {
    PlaneBlock b;
    for (int p = 0; p < 4; ++p)
        b.planes[p] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[p] + at)));
    return b;
}

template <int G>
__attribute__((target("avx2"))) inline __m256i block_indexes32(const PlaneBlock& b) {
    const __m256i spread = _mm256_setr_epi8(
        4 * G, 4 * G, 4 * G, 4 * G, 4 * G + 1, 4 * G + 1, 4 * G + 1, 4 * G + 1, 4 * G + 2,
        4 * G + 2, 4 * G + 2, 4 * G + 2, 4 * G + 3, 4 * G + 3, 4 * G + 3, 4 * G + 3, 4 * G, 4 * G,
        4 * G, 4 * G, 4 * G + 1, 4 * G + 1, 4 * G + 1, 4 * G + 1, 4 * G + 2, 4 * G + 2, 4 * G + 2,
        4 * G + 2, 4 * G + 3, 4 * G + 3, 4 * G + 3, 4 * G + 3);
    __m256i acc = _mm256_setzero_si256();
    for (int p = 3; p >= 0; --p)
        acc = _mm256_sub_epi8(_mm256_add_epi8(acc, acc),
                              bits_set(_mm256_shuffle_epi8(b.planes[p], spread)));
    return acc;
}

// The text row's ink over the indexes: `bits` the ink of four cells, one a byte.
__attribute__((target("avx2"))) inline __m256i text32(__m256i idx, uint32_t bits,
                                                      const uint8_t* inks) {
    return _mm256_blendv_epi8(idx, spread_four(inks), bits_set(spread_four(bits)));
}

__attribute__((target("avx2"))) inline __m256i pixel_order(__m256i idx) {
    return _mm256_permutevar8x32_epi32(idx, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

struct ChannelTables256 {
    __m256i lo[3], hi[3]; // blue, green, red of indexes 0..15 and 16..31
};

__attribute__((target("avx2"))) inline ChannelTables256
channel_tables_256(const uint32_t colours[32]) {
    alignas(16) uint8_t t[6][16];
    split_channels(colours, t);
    ChannelTables256 tables;
    for (int k = 0; k < 3; ++k) {
        tables.lo[k] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t[k])));
        tables.hi[k] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t[3 + k])));
    }
    return tables;
}

// 32 indexes in unpacking order as 32 pixels in order.
__attribute__((target("avx2"))) inline void store_rgb32(__m256i idx, const ChannelTables256& t,
                                                        bool high, uint32_t* out) {
    __m256i c[3];
    if (high) {
        const __m256i is_high = _mm256_cmpgt_epi8(idx, _mm256_set1_epi8(15));
        for (int k = 0; k < 3; ++k)
            c[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(t.lo[k], idx),
                                      _mm256_shuffle_epi8(t.hi[k], idx), is_high);
    } else {
        for (int k = 0; k < 3; ++k) c[k] = _mm256_shuffle_epi8(t.lo[k], idx);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bg_lo = _mm256_unpacklo_epi8(c[0], c[1]),
                  bg_hi = _mm256_unpackhi_epi8(c[0], c[1]);
    const __m256i r_lo = _mm256_unpacklo_epi8(c[2], zero), r_hi = _mm256_unpackhi_epi8(c[2], zero);
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_unpacklo_epi16(bg_lo, r_lo));     // pixels 0-7
    _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi16(bg_lo, r_lo)); // 8-15
    _mm256_storeu_si256(o + 2, _mm256_unpacklo_epi16(bg_hi, r_hi)); // 16-23
    _mm256_storeu_si256(o + 3, _mm256_unpackhi_epi16(bg_hi, r_hi)); // 24-31
}

// One pixel row: the graphics (or colour 24 while they are off) with the text row's ink over
// them, as pixels (`pixels`) or as colour indexes (`indexes`).
// Step G of a block: the text row's ink over it, then out as pixels or indexes. On: the
// graphics show; Ink: this pixel row has text ink; Rgb: pixels, not indexes.
template <int G, bool On, bool Ink, bool Rgb>
__attribute__((target("avx2"))) inline void
compose_step_avx2(const PlaneBlock& block, int at, int r, const TextRowInk& text,
                  const ChannelTables256& tables, uint32_t* pixels, uint8_t* indexes) {
    at += 4 * G;
    __m256i idx = On ? block_indexes32<G>(block) : _mm256_set1_epi8(24);
    if (Ink) idx = text32(idx, text.four_bits(r, at), text.cell_ink + at);
    if (Rgb)
        store_rgb32(idx, tables, Ink || !On, pixels + 8 * at);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indexes + 8 * at), pixel_order(idx));
}

// One pixel row: the graphics (or colour 24 while they are off) with the text row's ink over
// them, as pixels or as colour indexes.
template <bool On, bool Ink, bool Rgb>
__attribute__((target("avx2"))) void
compose_row_avx2(const uint8_t* const planes[4], int y, const TextRowInk& text,
                 const ChannelTables256& tables, uint32_t* pixels, uint8_t* indexes) {
    const int line = y * (SCREEN_W / 8), r = y % 16;
    static_assert(SCREEN_W / 8 % 16 == 0, "a pixel row is whole blocks of 16 plane bytes");
    for (int i = 0; i < SCREEN_W / 8; i += 16) {
        PlaneBlock block{};
        if (On) block = load_block(planes, line + i);
        compose_step_avx2<0, On, Ink, Rgb>(block, i, r, text, tables, pixels, indexes);
        compose_step_avx2<1, On, Ink, Rgb>(block, i, r, text, tables, pixels, indexes);
        compose_step_avx2<2, On, Ink, Rgb>(block, i, r, text, tables, pixels, indexes);
        compose_step_avx2<3, On, Ink, Rgb>(block, i, r, text, tables, pixels, indexes);
    }
}

using RowAvx2 = void (*)(const uint8_t* const planes[4], int y, const TextRowInk& text,
                         const ChannelTables256& tables, uint32_t* pixels, uint8_t* indexes);

// The row function for graphics on or off, ink or none, pixels or indexes.
constexpr RowAvx2 ROWS_AVX2[2][2][2] = {
    {{compose_row_avx2<false, false, false>, compose_row_avx2<false, false, true>},
     {compose_row_avx2<false, true, false>, compose_row_avx2<false, true, true>}},
    {{compose_row_avx2<true, false, false>, compose_row_avx2<true, false, true>},
     {compose_row_avx2<true, true, false>, compose_row_avx2<true, true, true>}},
};

__attribute__((target("avx2"))) void compose_avx2(const Machine& m, uint32_t* pixels,
                                                  uint8_t* indexes, const uint32_t colours[32],
                                                  bool& any_text) {
    const uint8_t* const planes[4] = {m.graphics.plane(0), m.graphics.plane(1), m.graphics.plane(2),
                                      m.graphics.plane(3)};
    ChannelTables256 tables;
    if (pixels) tables = channel_tables_256(colours);
    TextRowInk text;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        take_text_row(m.text, row, text);
        any_text |= text.any;
        for (int y = row * 16; y < row * 16 + 16; ++y) {
            const bool ink = text.any && text.row_any[y % 16] != 0;
            ROWS_AVX2[m.graphics.on()][ink][pixels != nullptr](
                planes, y, text, tables, pixels ? pixels + y * SCREEN_W : nullptr,
                indexes ? indexes + y * SCREEN_W : nullptr);
        }
    }
}

__attribute__((target("avx2"))) void plane_indexes_avx2(const Graphics& g, int first, int count,
                                                        uint8_t* indexes) {
    const uint8_t* const planes[4] = {g.plane(0), g.plane(1), g.plane(2), g.plane(3)};
    int i = first;
    for (; i + 16 <= first + count; i += 16) {
        const PlaneBlock b = load_block(planes, i);
        auto* out = reinterpret_cast<__m256i*>(indexes + 8 * i);
        _mm256_storeu_si256(out, pixel_order(block_indexes32<0>(b)));
        _mm256_storeu_si256(out + 1, pixel_order(block_indexes32<1>(b)));
        _mm256_storeu_si256(out + 2, pixel_order(block_indexes32<2>(b)));
        _mm256_storeu_si256(out + 3, pixel_order(block_indexes32<3>(b)));
    }
    for (; i + 4 <= first + count; i += 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indexes + 8 * i),
                            pixel_order(indexes32(planes, i)));
    if (i < first + count) plane_indexes_portable(g, i, first + count - i, indexes);
}

// Colour indexes 0..15 in picture order as pixels: 32 a step through the channel tables (the
// indexes put in the order store_rgb32 unpacks, pixel_order undone), then eight a step, the 16
// colours in two registers and bit 3 of each index choosing between them. The short rows a
// change is made of go mostly eight at a time.
__attribute__((target("avx2"))) void index_pixels_avx2(const uint8_t* indexes, int n,
                                                       const uint32_t colours[16], uint32_t* out) {
    int i = 0;
    if (n >= 32) {
        uint32_t all[32] = {};
        std::memcpy(all, colours, 16 * sizeof(uint32_t));
        const ChannelTables256 tables = channel_tables_256(all);
        const __m256i unpacking = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        for (; i + 32 <= n; i += 32) {
            const __m256i idx = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexes + i)), unpacking);
            store_rgb32(idx, tables, false, out + i);
        }
    }
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + 8));
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, indexes + i, 8);
        const __m256i idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight)));
        const __m256 low = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, idx));
        const __m256 high = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, idx));
        const __m256 from_high = _mm256_castsi256_ps(_mm256_slli_epi32(idx, 28)); // bit 3 on top
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_castps_si256(_mm256_blendv_ps(low, high, from_high)));
    }
    for (; i < n; ++i) out[i] = colours[indexes[i] & 15];
}

// The same with 16-byte registers: two plane bytes, 16 pixels, a step.
__attribute__((target("ssse3"))) inline __m128i indexes16(const uint8_t* const planes[4], int at) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_set1_epi64x(0x0102040810204080);
    __m128i acc = _mm_setzero_si128();
    for (int p = 3; p >= 0; --p) {
        uint16_t two;
        std::memcpy(&two, planes[p] + at, 2);
        __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(two), spread);
        v = _mm_cmpeq_epi8(_mm_and_si128(v, bits), bits);
        acc = _mm_sub_epi8(_mm_add_epi8(acc, acc), v);
    }
    return acc;
}

// Two bytes, one a byte to each eight pixels.
__attribute__((target("ssse3"))) inline __m128i spread_two(uint16_t two) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(two), spread);
}

__attribute__((target("ssse3"))) inline __m128i mask16(uint16_t two) {
    const __m128i bits = _mm_set1_epi64x(0x0102040810204080);
    return _mm_cmpeq_epi8(_mm_and_si128(spread_two(two), bits), bits);
}

struct ChannelTables128 {
    __m128i lo[3], hi[3];
};

__attribute__((target("ssse3"))) inline void store_rgb16(__m128i idx, const ChannelTables128& t,
                                                         bool high, uint32_t* out) {
    __m128i c[3];
    if (high) {
        const __m128i is_high = _mm_cmpgt_epi8(idx, _mm_set1_epi8(15));
        for (int k = 0; k < 3; ++k)
            c[k] = _mm_or_si128(_mm_andnot_si128(is_high, _mm_shuffle_epi8(t.lo[k], idx)),
                                _mm_and_si128(is_high, _mm_shuffle_epi8(t.hi[k], idx)));
    } else {
        for (int k = 0; k < 3; ++k) c[k] = _mm_shuffle_epi8(t.lo[k], idx);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg_lo = _mm_unpacklo_epi8(c[0], c[1]), bg_hi = _mm_unpackhi_epi8(c[0], c[1]);
    const __m128i r_lo = _mm_unpacklo_epi8(c[2], zero), r_hi = _mm_unpackhi_epi8(c[2], zero);
    auto* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bg_lo, r_lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg_lo, r_lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg_hi, r_hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg_hi, r_hi));
}

__attribute__((target("ssse3"))) void compose_ssse3(const Machine& m, uint32_t* pixels,
                                                    uint8_t* indexes, const uint32_t colours[32],
                                                    bool& any_text) {
    const uint8_t* const planes[4] = {m.graphics.plane(0), m.graphics.plane(1), m.graphics.plane(2),
                                      m.graphics.plane(3)};
    const bool on = m.graphics.on();
    ChannelTables128 tables;
    if (pixels) {
        alignas(16) uint8_t t[6][16];
        split_channels(colours, t);
        for (int k = 0; k < 3; ++k) {
            tables.lo[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t[k]));
            tables.hi[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t[3 + k]));
        }
    }
    TextRowInk text;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        take_text_row(m.text, row, text);
        any_text |= text.any;
        for (int y = row * 16; y < row * 16 + 16; ++y) {
            const int line = y * (SCREEN_W / 8), r = y % 16;
            const bool ink = text.any && text.row_any[r] != 0;
            for (int i = 0; i < SCREEN_W / 8; i += 2) {
                __m128i idx = on ? indexes16(planes, line + i) : _mm_set1_epi8(24);
                if (ink) {
                    const __m128i inks =
                        spread_two(uint16_t(text.cell_ink[i] | text.cell_ink[i + 1] << 8));
                    const __m128i mask = mask16(text.two_bits(r, i));
                    idx = _mm_or_si128(_mm_andnot_si128(mask, idx), _mm_and_si128(mask, inks));
                }
                if (pixels)
                    store_rgb16(idx, tables, ink || !on, pixels + y * SCREEN_W + 8 * i);
                else
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(indexes + y * SCREEN_W + 8 * i),
                                     idx);
            }
        }
    }
}

__attribute__((target("ssse3"))) void plane_indexes_ssse3(const Graphics& g, int first, int count,
                                                          uint8_t* indexes) {
    const uint8_t* const planes[4] = {g.plane(0), g.plane(1), g.plane(2), g.plane(3)};
    int i = first;
    for (; i + 2 <= first + count; i += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indexes + 8 * i), indexes16(planes, i));
    if (i < first + count) plane_indexes_portable(g, i, first + count - i, indexes);
}

#endif // KORVAX_X86

bool path_supported(RenderPath path) {
    switch (path) {
    case RenderPath::Portable: return true;
#if KORVAX_X86
    case RenderPath::Ssse3: return __builtin_cpu_supports("ssse3");
    case RenderPath::Avx2: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
    }
}

RenderPath best_path() {
#if KORVAX_X86
    __builtin_cpu_init();
#endif
    for (RenderPath p : {RenderPath::Avx2, RenderPath::Ssse3})
        if (path_supported(p)) return p;
    return RenderPath::Portable;
}

RenderPath chosen_path = best_path();

// The 32 colours of an index picture: the palette, the text screen's eight, black.
void index_colours(const AnalogPalette& palette, uint32_t colours[32]) {
    palette.rgb(colours);
    for (int i = 0; i < 8; ++i) colours[16 + i] = TEXT_RGB[i];
    for (int i = 24; i < 32; ++i) colours[i] = 0;
}

} // namespace

RenderPath render_path() {
    return chosen_path;
}

bool use_render_path(RenderPath path) {
    if (!path_supported(path)) return false;
    chosen_path = path;
    return true;
}

void Machine::render(uint32_t* pixels) const {
#if KORVAX_X86
    if (chosen_path != RenderPath::Portable) {
        uint32_t colours[32];
        index_colours(palette, colours);
        bool any_text = false;
        if (chosen_path == RenderPath::Avx2)
            compose_avx2(*this, pixels, nullptr, colours, any_text);
        else
            compose_ssse3(*this, pixels, nullptr, colours, any_text);
        return;
    }
#endif
    render_portable(*this, pixels);
}

void index_pixels(const uint8_t* indexes, int n, const uint32_t colours[16], uint32_t* out) {
#if KORVAX_X86
    if (chosen_path == RenderPath::Avx2) {
        index_pixels_avx2(indexes, n, colours, out);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) out[i] = colours[indexes[i] & 15];
}

void Machine::plane_indexes(int first, int count, uint8_t* indexes) const {
    if (first < 0 || count < 0 || first > PLANE_BYTES - count) return;
    switch (chosen_path) {
#if KORVAX_X86
    case RenderPath::Avx2: plane_indexes_avx2(graphics, first, count, indexes); return;
    case RenderPath::Ssse3: plane_indexes_ssse3(graphics, first, count, indexes); return;
#endif
    default: plane_indexes_portable(graphics, first, count, indexes); return;
    }
}

int Machine::render_indexes(uint8_t* indexes, uint32_t colours[32]) const {
    index_colours(palette, colours);
    bool extra = !graphics.on();
    switch (chosen_path) {
#if KORVAX_X86
    case RenderPath::Avx2: compose_avx2(*this, nullptr, indexes, colours, extra); break;
    case RenderPath::Ssse3: compose_ssse3(*this, nullptr, indexes, colours, extra); break;
#endif
    default:
        if (graphics.on()) {
            plane_indexes_portable(graphics, 0, PLANE_BYTES, indexes);
        } else {
            std::memset(indexes, 24, SCREEN_W * SCREEN_H);
        }
        for_each_text_pixel(text, [indexes, &extra](int at, int ink) {
            indexes[at] = uint8_t(16 + ink);
            extra = true;
        });
        break;
    }
    return extra ? 32 : 16;
}

} // namespace korvax::machine
