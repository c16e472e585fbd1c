// Text on the graphics screen: a text context with its cursor and font, the one 8x8 font, and
// the string routines built on paint_byte.
#pragma once

#include <cstdint>

namespace korvax {

struct TextContext;
using GlyphRoutine = void (*)(uint8_t code, uint8_t colour, TextContext& context);

struct TextContext {
    uint16_t cursor_x;
    uint16_t cursor_y;
    uint8_t cell_width;
    uint8_t cell_height;
    uint8_t row_bytes;
    uint8_t glyph_rows;
    uint8_t extra_x;
    uint8_t extra_y;
    uint8_t font_kind;
    // One little-endian 16-bit entry per character code: the offset of its glyph data from the
    // start of the table, so that codes can share a glyph.
    const uint8_t* glyph_table;
    GlyphRoutine draw_glyph;
};

// The one font: fixed cells of 8x8 for codes 0..127 (header, table, glyphs, as one byte run).
constexpr int TEXT_FONT_CODES = 128;
constexpr int TEXT_FONT_GLYPHS = 91; // codes 33..122 and the shared blank
constexpr int TEXT_FONT_BYTES = 5 + 2 * TEXT_FONT_CODES + 8 * TEXT_FONT_GLYPHS;
extern const uint8_t* const text_font;

void set_font(TextContext& context, const uint8_t* font);
void draw_text(uint16_t x, uint16_t y, uint8_t colour, const char* text);
int16_t string_length(const char* text);
void set_text_position(uint16_t x, uint16_t y);
void put_string(uint8_t colour, const char* text);
void put_char(uint8_t code, uint8_t colour);
void draw_fixed_glyph(uint8_t code, uint8_t colour, TextContext& context);
void draw_sized_glyph(uint8_t code, uint8_t colour, TextContext& context);
void draw_bitmap(uint16_t x, uint16_t y, uint8_t row_bytes, uint8_t rows, uint8_t colour,
                 const uint8_t* bitmap);
void advance_cursor();

} // namespace korvax
