// The icon is the first car of the sheet, nose up, its 28 drawn rows centred in a 32x32 square and
// every pixel drawn size/32 times over, so it stays as sharp as it is on the screen.
#include "host/common/icon.hpp"

#include "app/snapshot.hpp"

#include <cstddef>

namespace korvax::host {

namespace {

constexpr int CAR_ROWS = 28; // the rest of an image is the blank that wipes its trail
constexpr int TOP = (32 - CAR_ROWS) / 2;

// The colour index of pixel x of row `row` of car image 0: one bit from each plane.
int car_colour(const uint8_t* sheet, int row, int x) {
    const uint8_t* bytes = sheet + std::size_t(row) * 16;
    int colour = 0;
    for (int p = 0; p < 4; ++p)
        if (bytes[4 * p + x / 8] & (0x80 >> (x % 8))) colour |= 1 << p;
    return colour;
}

} // namespace

std::vector<uint32_t> icon_pixels(int size) {
    const int scale = size / 32;
    std::vector<uint32_t> pixels(std::size_t(size) * std::size_t(size), 0);
    const ProgramArt art = program_art();
    const uint8_t* race = art.race_palette;
    for (int y = 0; y < size; ++y) {
        int row = y / scale - TOP;
        if (row < 0 || row >= CAR_ROWS) continue;
        for (int x = 0; x < size; ++x) {
            int c = car_colour(art.car_sprites, row, x / scale);
            if (c == 0) continue;
            const uint8_t* bgr = race + 3 * c; // levels 0..15: blue, green, red
            pixels[std::size_t(y) * std::size_t(size) + std::size_t(x)] =
                0xFF000000u | uint32_t(bgr[2] * 17) << 16 | uint32_t(bgr[1] * 17) << 8 |
                uint32_t(bgr[0] * 17);
        }
    }
    return pixels;
}

} // namespace korvax::host
