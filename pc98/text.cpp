// Text on the graphics screen: glyphs are painted through paint_byte, only their ink pixels.
#include "pc98/text.hpp"

#include "machine/text_art.hpp"
#include "pc98/drivers.hpp"
#include "pc98/font_art.hpp"
#include "pc98/graphics.hpp"

#include <array>

namespace korvax {

namespace {

// Builds an 8x8 font from text art at compile time and draws strings with it, or with another font
// of the same layout, onto the graphics planes. set_font makes a context current and picks its
// drawing function; put_string then sends each byte through put_char to that function, which
// paints the bitmap at the cursor and moves the cursor on. The drawing functions receive a
// context, but the cursor step works on the current one, so the two must be the same.
constexpr int FIRST_GLYPH = 33, LAST_GLYPH = 122;
constexpr int TABLE_START = 5;
constexpr int GLYPHS_START = TABLE_START + 2 * TEXT_FONT_CODES; // the shared blank comes first

// The length is tested first, so column 7 is read only in a row that has it. The blank column
// keeps neighbouring letters apart.
constexpr bool font_art_ok() {
    for (int g = 0; g < LAST_GLYPH - FIRST_GLYPH + 1; ++g) {
        int code = FIRST_GLYPH + g;
        bool descender =
            code == ',' || code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y';
        for (int r = 0; r < 8; ++r) {
            const char* row = art::text_font_art[g][r];
            if (art::length(row) != 8 || art::is_ink(row[7])) return false;
            if (r == 7 && !descender && art::ink_bits(row, 0, 8) != 0) return false;
        }
    }
    return true;
}
static_assert(font_art_ok(), "8x8 glyphs: 8 columns, column 7 blank, row 7 for descenders only");

constexpr std::array<uint8_t, TEXT_FONT_BYTES> make_text_font() {
    std::array<uint8_t, TEXT_FONT_BYTES> f{};
    f[0] = 0; // fixed cells
    f[1] = 8; // advance
    f[2] = 8; // line advance
    f[3] = 1; // bytes per bitmap row
    f[4] = 8; // bitmap rows
    for (int code = 0; code < TEXT_FONT_CODES; ++code) {
        int glyph = (code >= FIRST_GLYPH && code <= LAST_GLYPH) ? code - FIRST_GLYPH + 1 : 0;
        // Offsets count from the start of the table, not of the font, because glyph_data adds them
        // to glyph_table. Codes without art get glyph 0, the shared blank, whose bytes stay zero
        // from the initializer.
        int offset = GLYPHS_START + 8 * glyph - TABLE_START;
        f[size_t(TABLE_START + 2 * code)] = uint8_t(offset);
        f[size_t(TABLE_START + 2 * code + 1)] = uint8_t(offset >> 8);
    }
    for (int g = 0; g <= LAST_GLYPH - FIRST_GLYPH; ++g)
        for (int r = 0; r < 8; ++r)
            f[size_t(GLYPHS_START + 8 * (g + 1) + r)] =
                uint8_t(art::ink_bits(art::text_font_art[g][r], 0, 8));
    return f;
}

constexpr std::array<uint8_t, TEXT_FONT_BYTES> TEXT_FONT = make_text_font();
static_assert(TEXT_FONT[GLYPHS_START + 8 * ('A' - FIRST_GLYPH + 1)] == 0x38 &&
                  TEXT_FONT[GLYPHS_START + 8 * ('A' - FIRST_GLYPH + 1) + 4] == 0xFE,
              "capital A is 38h 44h 82h 82h FEh 82h 82h 00h");

// Each table entry is a 16-bit offset, low byte first, measured from the table itself.
const uint8_t* glyph_data(const TextContext& context, uint8_t code) {
    const uint8_t* entry = context.glyph_table + 2 * code;
    return context.glyph_table + (entry[0] | entry[1] << 8);
}

} // namespace

const uint8_t* const text_font = TEXT_FONT.data();

// The context keeps pointers into the font, so the font must outlive its use. The cursor is left
// where it was, but extra spacing is cleared and has to be set after this call.
void set_font(TextContext& context, const uint8_t* font) {
    drivers.current_text_context = &context;
    context.font_kind = font[0];
    if (context.font_kind == 0) {
        context.draw_glyph = draw_fixed_glyph;
        context.cell_width = font[1];
        context.cell_height = font[2];
        context.row_bytes = font[3];
        context.glyph_rows = font[4];
        context.glyph_table = font + 5;
    } else {
        // In this kind every glyph brings its own sizes, so the cell fields are filled only when
        // one is drawn.
        context.draw_glyph = draw_sized_glyph;
        context.glyph_table = font + 1;
    }
    context.extra_x = 0;
    context.extra_y = 0;
}

void draw_text(uint16_t x, uint16_t y, uint8_t colour, const char* text) {
    set_text_position(x, y);
    put_string(colour, text);
}

// The longest length reported is 255; without a terminator in the first 256 characters the result
// is -1.
int16_t string_length(const char* text) {
    for (int16_t i = 0; i < 256; ++i)
        if (text[i] == '\0') return i;
    return -1;
}

// Each coordinate is checked alone: (640, 50) becomes (0, 50).
void set_text_position(uint16_t x, uint16_t y) {
    drivers.current_text_context->cursor_x = x >= SCREEN_WIDTH ? 0 : x;
    drivers.current_text_context->cursor_y = y >= SCREEN_HEIGHT ? 0 : y;
}

void put_string(uint8_t colour, const char* text) {
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) put_char(*p, colour);
}

// Without a drawing function the cursor stays put too, since only those functions advance it.
void put_char(uint8_t code, uint8_t colour) {
    TextContext& context = *drivers.current_text_context;
    if (context.draw_glyph != nullptr) context.draw_glyph(code, colour, context);
}

void draw_fixed_glyph(uint8_t code, uint8_t colour, TextContext& context) {
    if (code >= TEXT_FONT_CODES) code = ' '; // beyond the table: a blank cell
    draw_bitmap(context.cursor_x, context.cursor_y, context.row_bytes, context.glyph_rows, colour,
                glyph_data(context, code));
    advance_cursor();
}

void draw_sized_glyph(uint8_t code, uint8_t colour, TextContext& context) {
    // Four size bytes precede the bitmap. They are stored in the context because advance_cursor
    // takes its step from there.
    const uint8_t* data = glyph_data(context, code);
    context.cell_width = data[0];
    context.cell_height = data[1];
    context.row_bytes = data[2];
    context.glyph_rows = data[3];
    draw_bitmap(context.cursor_x, context.cursor_y, context.row_bytes, context.glyph_rows, colour,
                data + 4);
    advance_cursor();
}

void draw_bitmap(uint16_t x, uint16_t y, uint8_t row_bytes, uint8_t rows, uint8_t colour,
                 const uint8_t* bitmap) {
    if (x >= SCREEN_WIDTH) return; // no byte of the row lies on the screen
    const unsigned shift = x % 8;
    // Bytes from x to the right edge: 80 at x = 0, 2 at x = 631, 1 at x = 639. Going past them
    // would paint at the left edge of the next line.
    const unsigned room = (SCREEN_WIDTH - 1u - x) / 8 + 1;
    uint16_t line = uint16_t(y * LINE_BYTES + x / 8);
    for (unsigned r = 0; r < rows; ++r, line = uint16_t(line + LINE_BYTES)) {
        const uint8_t* row = bitmap + r * row_bytes;
        uint8_t carry = 0;
        unsigned left = room;
        uint16_t position = line;
        unsigned i = 0;
        for (; i < row_bytes && left != 0; ++i, --left) {
            // Each bitmap byte is split over two screen bytes. At x = 13 the shift is 5, so FEh
            // gives 07h here and carries F0h into the next byte. At shift 0 the carry is zero and
            // its mask changes no pixel.
            uint8_t value = uint8_t((row[i] >> shift) | carry);
            carry = uint8_t((row[i] << (8 - shift)) & 0xFF);
            paint_byte(position, value, colour);
            position = uint16_t(position + 1);
        }
        // A row cut at the right edge drops its carry too; a whole row ends with it.
        if (i == row_bytes && left != 0) paint_byte(position, carry, colour);
    }
}

void advance_cursor() {
    TextContext& c = *drivers.current_text_context;
    // The sum is kept to eight bits, so a step lies between 0 and 255.
    uint8_t step_x = uint8_t(c.cell_width + c.extra_x);
    uint8_t step_y = uint8_t(c.cell_height + c.extra_y);
    unsigned x = c.cursor_x + step_x;
    if (x < SCREEN_WIDTH) {
        c.cursor_x = uint16_t(x);
        return;
    }
    // What exceeds the line carries over: from x = 636 a step of 8 leads to x = 4, one text line
    // down. Past the bottom, text starts again at y = 0 without scrolling.
    c.cursor_x = uint16_t(x - SCREEN_WIDTH);
    unsigned y = c.cursor_y + step_y;
    c.cursor_y = uint16_t(y >= SCREEN_HEIGHT ? 0 : y);
}

} // namespace korvax
