// Text on the graphics screen: the 8x8 font's layout, glyphs at any x with their cut at the right
// edge, the cursor's advance and wrap, positions off the screen, and sized-glyph fonts.
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/graphics.hpp"
#include "pc98/text.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

// The byte comes from the row and x / 8, the bit counts down from 7 since the leftmost pixel is
// the top bit, and plane p gives bit p of the colour. Pixel (13, 2) is bit 2 of byte 161. Nothing
// checks the range: x = 640 would read the first pixel of the next row.
int pixel(int x, int y) {
    int offset = y * 80 + x / 8, bit = 7 - x % 8, colour = 0;
    for (int p = 0; p < 4; ++p) colour |= ((machine::plane(p)[offset] >> bit) & 1) << p;
    return colour;
}

// Looks at the raw bytes, so ink drawn in colour 0 would go unseen. The tests that rely on it draw
// in colour 15, which sets a bit in all four planes.
bool planes_blank() {
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < PLANE_SIZE; ++i)
            if (machine::plane(p)[i] != 0) return false;
    return true;
}

// The glyph data of a code in the font's own table (offsets from the table's start).
const uint8_t* glyph_of(uint8_t code) {
    // The table follows the five header bytes. Each code has a two-byte entry, low byte first, so
    // 0x00 0x01 means offset 256. Only codes the table covers may be asked for; the tests here
    // stay below 128.
    const uint8_t* table = text_font + 5;
    return table + (table[2 * code] | table[2 * code + 1] << 8);
}

// The whole screen as colour indexes, for comparing with a picture built by hand.
using Picture = std::vector<uint8_t>;

// Row after row from the top left, so the pixel at (x, y) is element y * SCREEN_WIDTH + x, the
// same order that ink and screen_is count in.
Picture screen() {
    Picture v(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            v[size_t(y * SCREEN_WIDTH + x)] = uint8_t(pixel(x, y));
    return v;
}

// Ink of a bitmap put into a picture at (x, y), cut at the right edge, nothing wrapping round.
void ink(Picture& picture, int x, int y, int row_bytes, int rows, const uint8_t* bits, int colour) {
    // Clear bits leave the picture as it was, so a glyph can be laid over a ground or a neighbour.
    // Without the test on x + c, column 640 would land on column 0 of the next row. The bottom has
    // no such guard: y + rows must stay within the screen.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 8 * row_bytes; ++c)
            if (bits[r * row_bytes + c / 8] & (0x80 >> (c % 8)) && x + c < SCREEN_WIDTH)
                picture[size_t((y + r) * SCREEN_WIDTH + x + c)] = uint8_t(colour);
}

::testing::AssertionResult screen_is(const Picture& expected) {
    // Stops at the first difference in reading order, so the message names the topmost wrong pixel
    // and, on that row, the leftmost. The expected picture must be of full screen size, as its
    // length is not checked.
    Picture got = screen();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i % SCREEN_WIDTH << "," << i / SCREEN_WIDTH << " is "
                   << int(got[i]) << " instead of " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

class Text : public ::testing::Test {
  protected:
    // The drivers, the planes and the text contexts are global, so without this a test would start
    // with the font, cursor and ink of the one before.
    void SetUp() override { reset_program_state(); }
};

class TextInFont : public Text {
  protected:
    void SetUp() override {
        // The reset has to come first: after set_font it would take the font away again. set_font
        // also makes this context the current one, which draw_text and put_char then work on.
        Text::SetUp();
        set_font(drivers.text_context, text_font);
    }
};

TEST_F(Text, NothingIsDrawnBeforeAFontIsSet) {
    draw_text(100, 50, 15, "AB");
    EXPECT_TRUE(planes_blank());
    EXPECT_EQ(drivers.current_text_context, &drivers.default_text_context);
    EXPECT_EQ(drivers.default_text_context.cursor_x, 100); // stored, never advanced
    EXPECT_EQ(drivers.default_text_context.cursor_y, 50);
    // Both coordinates are off the screen, so each is stored as 0, even with no font to draw with.
    draw_text(700, 400, 15, "A");
    EXPECT_EQ(drivers.default_text_context.cursor_x, 0);
    EXPECT_EQ(drivers.default_text_context.cursor_y, 0);
}

TEST_F(Text, FontHeaderTableAndFace) {
    EXPECT_EQ(text_font[0], 0); // fixed cells
    EXPECT_EQ(text_font[1], 8);
    EXPECT_EQ(text_font[2], 8);
    EXPECT_EQ(text_font[3], 1);
    EXPECT_EQ(text_font[4], 8);
    const uint8_t capital_a[8] = {0x38, 0x44, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x00};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(glyph_of('A')[r], capital_a[r]) << r;

    const uint8_t* blank = glyph_of(0);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(blank[r], 0) << r;
    for (int code = 0; code < 128; ++code) {
        SCOPED_TRACE(code);
        // These are '!' to 'z'. The space and the codes from '{' on share the blank of code 0.
        bool own_glyph = code >= 33 && code <= 122;
        if (!own_glyph) {
            EXPECT_EQ(glyph_of(uint8_t(code)), blank); // one shared blank
            continue;
        }
        EXPECT_NE(glyph_of(uint8_t(code)), blank);
        // Addresses are compared here, not shapes: neighbouring codes must not point at the same
        // data. Code 33 is left out because its neighbour, 32, is the blank it was just compared
        // with.
        if (code > 33) {
            EXPECT_NE(glyph_of(uint8_t(code)), glyph_of(uint8_t(code - 1)));
        }
        bool descender = std::string(",gjpqy").find(char(code)) != std::string::npos;
        int inked = 0;
        for (int r = 0; r < 8; ++r) {
            uint8_t row = glyph_of(uint8_t(code))[r];
            inked |= row;
            EXPECT_EQ(row & 0x01, 0) << "column 7 of row " << r;
            // Row 7 is kept free as the gap between lines, which only the comma and the letters
            // with a tail may use. Column 7 is free in every glyph and parts the letters, as cells
            // are 8 wide and follow each other directly.
            if (r == 7 && !descender) {
                EXPECT_EQ(row, 0);
            }
        }
        EXPECT_NE(inked, 0);
    }
}

TEST_F(TextInFont, TextReachingTheRightEdgeIsCutAndGoesOnAtTheNextLine) {
    draw_text(636, 0, 15, "AB");
    Picture expected(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    uint8_t left_half[8];
    // Only columns 0 to 3 of the A fit, at x = 636 to 639. The cursor goes to 644, which is 4 on
    // the line below, so the B stands at (4, 8) and leaves the cursor at 12.
    for (int r = 0; r < 8; ++r) left_half[r] = uint8_t(glyph_of('A')[r] & 0xF0);
    ink(expected, 636, 0, 1, 8, left_half, 15);
    ink(expected, 4, 8, 1, 8, glyph_of('B'), 15);
    EXPECT_TRUE(screen_is(expected));
    EXPECT_EQ(drivers.text_context.cursor_x, 12);
    EXPECT_EQ(drivers.text_context.cursor_y, 8);
}

TEST_F(TextInFont, BitmapsShiftWithTheirCarryAndLoseItAtTheRightEdge) {
    const uint8_t bitmap[4] = {0xFF, 0x81, 0xC3, 0x18}; // two rows of two bytes
    struct Case {
        uint16_t x;
        std::vector<std::vector<uint8_t>> rows; // bytes from x / 8 on, per row
    };
    // At x = 3 the row FF 81 moves right by three bits and becomes 1F F0 20, the last byte being
    // the carry. At 627 the same shift starts in byte 78 of the row, so the carry would be byte 80
    // and is dropped. At 636 and 639 only byte 79 is left.
    const Case cases[] = {
        {0, {{0xFF, 0x81, 0x00}, {0xC3, 0x18, 0x00}}},
        {3, {{0x1F, 0xF0, 0x20}, {0x18, 0x63, 0x00}}},
        {627, {{0x1F, 0xF0}, {0x18, 0x63}}}, // the carry would fall on the next row's first byte
        {636, {{0x0F}, {0x0C}}},
        {639, {{0x01}, {0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        clear_graphics(0);
        draw_bitmap(c.x, 10, 2, 2, 15, bitmap);
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < PLANE_SIZE; ++i) {
                // Both are relative to the first byte the bitmap touches and go negative above or
                // left of it. Bytes outside the listed ones must be 0, which catches a carry that
                // strays into the next row.
                int row = i / 80 - 10, byte = i % 80 - c.x / 8;
                uint8_t expected = 0;
                if (row >= 0 && row < 2 && byte >= 0 && byte < int(c.rows[size_t(row)].size()))
                    expected = c.rows[size_t(row)][size_t(byte)];
                ASSERT_EQ(machine::plane(p)[i], expected) << "plane " << p << " byte " << i;
            }
    }
}

TEST_F(TextInFont, GlyphChangesOnlyItsInkPixels) {
    struct Case {
        uint16_t x;
        uint8_t ink, ground;
    };
    // Ink 6 on ground 9 must both set and clear plane bits, ink 0 on 15 only clear them, and ink
    // 15 on 0 only set them. Ink 21 counts by its low four bits, as colour 5.
    for (Case c : {Case{4, 6, 9}, Case{0, 0, 15}, Case{13, 15, 0}, Case{4, 21, 10}}) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.ink));
        clear_graphics(3);
        fill_box(0, 16, 31, 23, c.ground);
        // Taken before the glyph is drawn, so the box and the colour 3 around it are part of what
        // must stay unchanged.
        Picture expected = screen();
        ink(expected, c.x, 16, 1, 8, glyph_of('A'), c.ink & 0x0F);
        draw_text(c.x, 16, c.ink, "A");
        EXPECT_TRUE(screen_is(expected));
    }
    // At x = 4 the glyph's columns 0..3 are bits 3..0 of byte 0 and its columns 4..7 bits 7..4
    // of byte 1.
    clear_graphics(0);
    draw_text(4, 0, 1, "A");
    // Row 0 of the A is 0x38, so byte 0 must hold 0x03 and byte 1 0x80.
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(machine::plane(0)[r * 80], glyph_of('A')[r] >> 4) << r;
        EXPECT_EQ(machine::plane(0)[r * 80 + 1], uint8_t(glyph_of('A')[r] << 4)) << r;
    }
}

TEST_F(TextInFont, CodesWithoutAGlyphOnlyAdvance) {
    std::vector<int> codes;
    for (int c = 0; c <= 32; ++c) codes.push_back(c);
    for (int c = 123; c <= 255; ++c) codes.push_back(c); // past the table: a blank cell too
    for (int code : codes) {
        SCOPED_TRACE(code);
        // put_char advances the cursor, so each code needs the start position set anew. The planes
        // need no clearing, as nothing may ever be drawn.
        set_text_position(16, 24);
        put_char(uint8_t(code), 15);
        EXPECT_TRUE(planes_blank());
        EXPECT_EQ(drivers.text_context.cursor_x, 24);
        EXPECT_EQ(drivers.text_context.cursor_y, 24);
    }
}

TEST_F(TextInFont, CursorWrapCarriesTheOvershootAndReturnsToTheTop) {
    struct Case {
        uint16_t x, y;
        uint8_t extra_x, extra_y;
        uint16_t next_x, next_y;
    };
    // The advance is the cell's 8 plus the extra: 633 + 8 = 641 goes on at x = 1, one line down. A
    // line step that reaches 400 or more gives 0 and drops the excess, unlike x, which keeps it.
    // The advance is held in eight bits, so 8 + 248 is 0, while 8 + 200 takes 500 to 708, that is
    // 68 on the next line.
    const Case cases[] = {
        {0, 0, 0, 0, 8, 0},          {631, 0, 0, 0, 639, 0},   {632, 0, 0, 0, 0, 8},
        {633, 16, 0, 0, 1, 24},      {639, 384, 0, 0, 7, 392}, {632, 392, 0, 0, 0, 0},
        {636, 392, 0, 0, 4, 0},      {600, 8, 2, 0, 610, 8},   {630, 8, 2, 3, 0, 19},
        {630, 390, 2, 3, 0, 0},   // 401 is the top again, not line 1
        {100, 8, 248, 0, 100, 8}, // an advance of 256 is no advance at all
        {500, 200, 200, 0, 68, 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // set_font has zeroed the extras, and values left by one case would change the next, so
        // both are written each time.
        drivers.text_context.extra_x = c.extra_x;
        drivers.text_context.extra_y = c.extra_y;
        set_text_position(c.x, c.y);
        advance_cursor();
        EXPECT_EQ(drivers.text_context.cursor_x, c.next_x);
        EXPECT_EQ(drivers.text_context.cursor_y, c.next_y);
    }
}

TEST_F(TextInFont, LinesOfTextStayOnTheirColumnAndWrapToTheTop) {
    // Eighty cells of 8 are exactly the screen's 640 pixels, so a full line comes back to the
    // column it began on, one line down. From y = 392 that step reaches 400, the top, and the
    // extra space then moves x from 5 to 13.
    const std::string line(80, ' ');
    draw_text(1, 0, 15, line.c_str());
    EXPECT_EQ(drivers.text_context.cursor_x, 1);
    EXPECT_EQ(drivers.text_context.cursor_y, 8);
    draw_text(5, 392, 15, (line + " ").c_str());
    EXPECT_EQ(drivers.text_context.cursor_x, 13);
    EXPECT_EQ(drivers.text_context.cursor_y, 0);
}

TEST_F(TextInFont, PositionsOffTheScreenStartAtZero) {
    struct Case {
        uint16_t x, y, at_x, at_y;
    };
    // Each axis is judged alone: a bad x leaves a good y as it is. 639 and 399 are the last values
    // kept. The empty string stores the position without advancing, so the cursor shows just what
    // was stored.
    const Case cases[] = {
        {640, 10, 0, 10},   {700, 10, 0, 10}, {65535, 10, 0, 10},   {10, 400, 10, 0},
        {10, 65535, 10, 0}, {640, 400, 0, 0}, {639, 399, 639, 399},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        draw_text(c.x, c.y, 15, "");
        EXPECT_EQ(drivers.text_context.cursor_x, c.at_x);
        EXPECT_EQ(drivers.text_context.cursor_y, c.at_y);
    }
    draw_text(640, 65535, 15, "A");
    Picture expected(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    ink(expected, 0, 0, 1, 8, glyph_of('A'), 15);
    EXPECT_TRUE(screen_is(expected));
}

TEST_F(Text, StringLengthLooksAtTheFirst256BytesOnly) {
    std::vector<char> buffer(300, 'x');
    struct Case {
        size_t zero_at;
        int16_t length;
    };
    // A zero in byte 255 is the last one found; from byte 256 on the answer is -1, though the
    // string does end later.
    for (Case c : {Case{0, 0}, Case{3, 3}, Case{255, 255}, Case{256, -1}, Case{299, -1}}) {
        SCOPED_TRACE(c.zero_at);
        // The zero of the case before would otherwise end the string early: after the first case
        // every length would be 0.
        std::fill(buffer.begin(), buffer.end(), 'x');
        buffer[c.zero_at] = '\0';
        EXPECT_EQ(string_length(buffer.data()), c.length);
    }
}

// A sized-glyph font of two shapes: code 1 (and code 0, sharing it) a 12x3 frame in a 12x10 cell,
// code 2 a 5x2 hook in a 5x9 cell. The glyph data lies past offset 255 of the table, so the
// entries' high bytes count.
std::vector<uint8_t> sized_font() {
    // One byte for the font's kind, then the table with the glyph data behind it. Offsets count
    // from the table, not from the kind byte.
    std::vector<uint8_t> f(1 + 0x130, 0);
    f[0] = 7;
    uint8_t* table = f.data() + 1;
    auto entry = [&](int code, int offset) {
        table[2 * code] = uint8_t(offset);
        table[2 * code + 1] = uint8_t(offset >> 8);
    };
    entry(0, 0x105);
    entry(1, 0x105);
    entry(2, 0x120);
    // Four metrics come before the bits: cell width, cell height, bytes per row and rows of ink.
    // The cell is taller than the ink, 10 against 3 here, so the two heights can't be mixed up
    // unnoticed.
    const uint8_t frame[4 + 6] = {12, 10, 2, 3, 0xFF, 0xF0, 0x80, 0x10, 0xFF, 0xF0};
    const uint8_t hook[4 + 2] = {5, 9, 1, 2, 0xF8, 0x88};
    std::copy(frame, frame + sizeof frame, table + 0x105);
    std::copy(hook, hook + sizeof hook, table + 0x120);
    return f;
}

TEST_F(Text, SizedGlyphsBringTheirOwnMetrics) {
    // The context keeps a pointer into this vector, so it must outlive all drawing with the font.
    const std::vector<uint8_t> font = sized_font();
    const uint8_t* frame = font.data() + 1 + 0x105 + 4;
    const uint8_t* hook = font.data() + 1 + 0x120 + 4;
    // 77 is no metric of either glyph, so finding it still there after set_font shows that only
    // drawing a glyph fills these in.
    drivers.text_context.cell_width = drivers.text_context.cell_height = 77;
    drivers.text_context.row_bytes = drivers.text_context.glyph_rows = 77;
    drivers.text_context.extra_x = drivers.text_context.extra_y = 3;
    drivers.text_context.cursor_x = 44;
    set_font(drivers.text_context, font.data());
    EXPECT_EQ(drivers.current_text_context, &drivers.text_context);
    EXPECT_EQ(drivers.text_context.font_kind, 7);
    EXPECT_EQ(drivers.text_context.draw_glyph, &draw_sized_glyph);
    EXPECT_EQ(drivers.text_context.glyph_table, font.data() + 1);
    EXPECT_EQ(drivers.text_context.cell_width, 77); // untouched until a glyph is drawn
    EXPECT_EQ(drivers.text_context.glyph_rows, 77);
    EXPECT_EQ(drivers.text_context.extra_x, 0);
    EXPECT_EQ(drivers.text_context.extra_y, 0);
    EXPECT_EQ(drivers.text_context.cursor_x, 44);

    // The cells are 12, 5 and 12 wide, so the glyphs stand at 3, 15 and 20 and the cursor ends at
    // 32.
    draw_text(3, 20, 12, "\x01\x02\x01");
    Picture expected(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    ink(expected, 3, 20, 2, 3, frame, 12);
    ink(expected, 15, 20, 1, 2, hook, 12);
    ink(expected, 20, 20, 2, 3, frame, 12);
    EXPECT_TRUE(screen_is(expected));
    EXPECT_EQ(drivers.text_context.cursor_x, 32);
    EXPECT_EQ(drivers.text_context.cursor_y, 20);
    EXPECT_EQ(drivers.text_context.cell_width, 12); // the last glyph's metrics stay
    EXPECT_EQ(drivers.text_context.cell_height, 10);
    EXPECT_EQ(drivers.text_context.row_bytes, 2);
    EXPECT_EQ(drivers.text_context.glyph_rows, 3);

    // The wrap steps down by the height of the glyph that wrapped.
    clear_graphics(0);
    // 630 + 5 puts the frame at 635, where five of its columns fit. 635 + 12 = 647 wraps to 7, and
    // the line steps down by the frame's 10, to 110. In the last draw the hook itself wraps, 636 +
    // 5 = 641 to x = 1, and steps down by its own 9.
    draw_text(630, 100, 12, "\x02\x01\x02");
    expected.assign(expected.size(), 0);
    ink(expected, 630, 100, 1, 2, hook, 12);
    ink(expected, 635, 100, 2, 3, frame, 12);
    ink(expected, 7, 110, 1, 2, hook, 12);
    EXPECT_TRUE(screen_is(expected));
    EXPECT_EQ(drivers.text_context.cursor_x, 12);
    EXPECT_EQ(drivers.text_context.cursor_y, 110);
    draw_text(636, 100, 12, "\x02");
    EXPECT_EQ(drivers.text_context.cursor_x, 1);
    EXPECT_EQ(drivers.text_context.cursor_y, 109);
}

TEST_F(Text, SwitchingFontsKeepsTheCursor) {
    const std::vector<uint8_t> font = sized_font();
    set_font(drivers.text_context, font.data());
    draw_text(100, 40, 15, "\x01");
    set_font(drivers.text_context, text_font);
    EXPECT_EQ(drivers.text_context.cursor_x, 112);
    EXPECT_EQ(drivers.text_context.cursor_y, 40);
    EXPECT_EQ(drivers.text_context.draw_glyph, &draw_fixed_glyph);
    EXPECT_EQ(drivers.text_context.glyph_table, text_font + 5);
    EXPECT_EQ(drivers.text_context.cell_width, 8);
    EXPECT_EQ(drivers.text_context.glyph_rows, 8);
    // Draws from the stored cursor, 112, and advances by the fixed font's 8; the frame's width of
    // 12 must no longer count.
    put_string(15, "A");
    EXPECT_EQ(drivers.text_context.cursor_x, 120);
}

} // namespace
} // namespace korvax::test
