// Turning art written as text into bits at compile time: one character per pixel, '#' for ink in
// a glyph, '.' for colour 0 and '1'..'9', 'A'..'F' for a palette index in an image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvax::art {

constexpr std::size_t length(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

constexpr bool is_ink(char c) {
    return c == '#';
}

// Bits of pixels [first, first + count) of a glyph row, leftmost pixel in the highest bit.
constexpr uint32_t ink_bits(const char* row, std::size_t first, std::size_t count) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) bits = (bits << 1) | (is_ink(row[first + i]) ? 1u : 0u);
    return bits;
}

constexpr bool is_colour(char c) {
    return c == '.' || (c >= '1' && c <= '9') || (c >= 'A' && c <= 'F');
}

constexpr int colour_of(char c) {
    return c == '.' ? 0 : (c >= '1' && c <= '9') ? c - '0' : c - 'A' + 10;
}

} // namespace korvax::art
