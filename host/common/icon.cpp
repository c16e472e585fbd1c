// The icon is the first car of the sheet, nose up, its 28 drawn rows centred in a 32x32 square.
// Each icon pixel is the average of the square's pixels it covers: at a multiple of 32 that is
// every pixel drawn size/32 times over, as sharp as on the screen; at other sizes no row or column
// of the car is dropped or doubled, and below 32 it keeps its shape.
#include "host/common/icon.hpp"

#include "app/snapshot.hpp"

#include <algorithm>
#include <cstddef>

namespace korvax::host {

namespace {

constexpr int SQUARE = 32;
constexpr int CAR_ROWS = 28; // the rest of an image is the blank that wipes its trail
constexpr int TOP = (SQUARE - CAR_ROWS) / 2;

// The colour index of pixel x of row `row` of car image 0: one bit from each plane.
int car_colour(const uint8_t* sheet, int row, int x) {
    const uint8_t* bytes = sheet + std::size_t(row) * 16;
    int colour = 0;
    for (int p = 0; p < 4; ++p)
        if (bytes[4 * p + x / 8] & (0x80 >> (x % 8))) colour |= 1 << p;
    return colour;
}

// How much of square pixel `c` icon pixel `i` covers, in 1/size of a square pixel: the icon pixel
// spans [32i, 32(i+1)) and the square's pixel [c size, (c+1) size) in those units.
int overlap(int i, int c, int size) {
    return std::max(0, std::min((i + 1) * SQUARE, (c + 1) * size) - std::max(i * SQUARE, c * size));
}

} // namespace

std::vector<uint32_t> icon_pixels(int size) {
    // The square: the car's colours, 0 where it is clear.
    uint32_t square[SQUARE][SQUARE] = {};
    const ProgramArt art = program_art();
    for (int row = 0; row < CAR_ROWS; ++row)
        for (int x = 0; x < SQUARE; ++x) {
            const int c = car_colour(art.car_sprites, row, x);
            const uint8_t* bgr = art.race_palette + 3 * c; // levels 0..15: blue, green, red
            if (c != 0)
                square[TOP + row][x] = 0xFF000000u | uint32_t(bgr[2] * 17) << 16 |
                                       uint32_t(bgr[1] * 17) << 8 | uint32_t(bgr[0] * 17);
        }
    std::vector<uint32_t> pixels(std::size_t(size) * std::size_t(size), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // What the icon pixel covers of the car, and the car's colours weighted by it.
            int64_t covered = 0, sum[3] = {};
            for (int sy = y * SQUARE / size; sy < SQUARE && sy * size < (y + 1) * SQUARE; ++sy)
                for (int sx = x * SQUARE / size; sx < SQUARE && sx * size < (x + 1) * SQUARE;
                     ++sx) {
                    const uint32_t p = square[sy][sx];
                    if (p == 0) continue;
                    const int64_t w = int64_t(overlap(y, sy, size)) * overlap(x, sx, size);
                    covered += w;
                    for (int k = 0; k < 3; ++k) sum[k] += w * int64_t(p >> (16 - 8 * k) & 0xFF);
                }
            if (covered == 0) continue;
            uint32_t p = uint32_t((covered * 255 + SQUARE * SQUARE / 2) / (SQUARE * SQUARE)) << 24;
            for (int k = 0; k < 3; ++k)
                p |= uint32_t((sum[k] + covered / 2) / covered) << (16 - 8 * k);
            pixels[std::size_t(y) * std::size_t(size) + std::size_t(x)] = p;
        }
    return pixels;
}

} // namespace korvax::host
