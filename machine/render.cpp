// The picture the machine shows: the graphics planes through the palette, the text screen and
// its cursor over them; as pixels, or as colour indexes for the GIF writer.
#include "machine/devices.hpp"

#include <array>
#include <cstring>

namespace korvax::machine {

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

} // namespace

void Machine::render(uint32_t* pixels) const {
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

void Machine::plane_indexes(int first, int count, uint8_t* indexes) const {
    if (first < 0 || count < 0 || first > PLANE_BYTES - count) return;
    const uint8_t *p0 = graphics.plane(0), *p1 = graphics.plane(1), *p2 = graphics.plane(2),
                  *p3 = graphics.plane(3);
    for (int i = first; i < first + count; ++i) {
        uint64_t idx = SPREAD[p0[i]] | SPREAD[p1[i]] << 1 | SPREAD[p2[i]] << 2 | SPREAD[p3[i]] << 3;
        std::memcpy(indexes + i * 8, &idx, 8); // byte k is pixel k on a little-endian host
    }
}

int Machine::render_indexes(uint8_t* indexes, uint32_t colours[32]) const {
    palette.rgb(colours);
    for (int i = 0; i < 8; ++i) colours[16 + i] = TEXT_RGB[i];
    for (int i = 24; i < 32; ++i) colours[i] = 0;
    bool extra = !graphics.on();
    if (graphics.on()) {
        plane_indexes(0, PLANE_BYTES, indexes);
    } else {
        std::memset(indexes, 24, SCREEN_W * SCREEN_H);
    }
    for_each_text_pixel(text, [indexes, &extra](int at, int ink) {
        indexes[at] = uint8_t(16 + ink);
        extra = true;
    });
    return extra ? 32 : 16;
}

} // namespace korvax::machine
