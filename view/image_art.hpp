// Images written as text (one palette index a pixel) turned into plane-row images at compile time.
#pragma once

#include "machine/text_art.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvax::image_art {

// One 32-pixel plane-row image row from 32 characters starting at `row[first]`.
constexpr void plane_row(const char* row, std::size_t first, uint8_t* out) {
    for (int x = 0; x < 32; ++x) {
        int colour = art::colour_of(row[first + std::size_t(x)]);
        for (int p = 0; p < 4; ++p)
            if (colour >> p & 1)
                out[4 * p + x / 8] = uint8_t(out[4 * p + x / 8] | (0x80 >> (x % 8)));
    }
}

// A sheet of `Images` images of `Rows` rows of 32 pixels each.
template <int Images, int Rows>
constexpr std::array<uint8_t, std::size_t(Images) * Rows * 16>
sheet(const char* const (&art)[Images][Rows]) {
    std::array<uint8_t, std::size_t(Images) * Rows * 16> bytes{};
    for (int i = 0; i < Images; ++i)
        for (int r = 0; r < Rows; ++r)
            plane_row(art[i][r], 0, bytes.data() + (std::size_t(i) * Rows + r) * 16);
    return bytes;
}

// A 64-pixel-wide image as its left half (pixels 0..31) followed by its right half (32..63).
template <int Rows>
constexpr std::array<uint8_t, std::size_t(Rows) * 32> halves(const char* const (&art)[Rows]) {
    std::array<uint8_t, std::size_t(Rows) * 32> bytes{};
    for (int half = 0; half < 2; ++half)
        for (int r = 0; r < Rows; ++r)
            plane_row(art[r], std::size_t(32 * half),
                      bytes.data() + (std::size_t(half) * Rows + r) * 16);
    return bytes;
}

} // namespace korvax::image_art
