// The four graphics planes of the 640x400 screen and the primitives every picture is made of.
#pragma once

#include <cstdint>

namespace korvax {

constexpr uint16_t SCREEN_WIDTH = 640;
constexpr uint16_t SCREEN_HEIGHT = 400;
constexpr uint16_t LINE_BYTES = 80;
constexpr uint16_t PLANE_SIZE = LINE_BYTES * SCREEN_HEIGHT;

// A plane-row image is a run of rows of 16 bytes, each row 32 pixels: bytes 0-3 plane 0, 4-7
// plane 1, 8-11 plane 2, 12-15 plane 3; bit 7 of a byte is its leftmost pixel.
constexpr uint16_t IMAGE_ROW_BYTES = 16;
using PlaneRowImage = uint8_t[IMAGE_ROW_BYTES];

extern const uint8_t LEFT_EDGE_MASK[8];
extern const uint8_t RIGHT_EDGE_MASK[8];

void clear_graphics(uint8_t colour);
void fill_box(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void fill_span(uint16_t x1, uint16_t x2, uint16_t y, uint8_t colour);
void paint_byte(uint16_t offset, uint8_t mask, uint8_t colour);
void fill_byte(uint16_t offset, uint8_t colour);
// `image` is the first row to copy; the left edge is x with its low three bits dropped.
void put_image(const uint8_t* image, uint16_t x, uint16_t y, uint16_t rows);

void clear_text_screen();
void display_start();
void display_stop();

} // namespace korvax
