// The drawing primitives against the planes themselves: which bytes and bits each one changes,
// and that out-of-range arguments never reach beyond the four plane buffers.
#include "host/picture/display_changes.hpp"
#include "machine/machine.hpp"
#include "pc98/graphics.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvax::test {
namespace {

using Planes = std::array<std::vector<uint8_t>, 4>;

// Copies the four planes out of the machine, so later drawing leaves the copy alone. Tests take it
// before they draw, edit the bytes they expect to change and hand it to planes_equal, which then
// catches stray writes as well.
Planes snapshot() {
    Planes s;
    for (int p = 0; p < 4; ++p)
        s[size_t(p)].assign(machine::plane(p), machine::plane(p) + PLANE_SIZE);
    return s;
}

std::vector<machine::TextCell> text_snapshot() {
    const machine::TextCell* t = machine::display().text;
    return std::vector<machine::TextCell>(t, t + machine::TEXT_COLUMNS * machine::TEXT_ROWS);
}

bool same_text(const std::vector<machine::TextCell>& a, const std::vector<machine::TextCell>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].attr != b[i].attr) return false;
    return true;
}

int pixel(int x, int y) {
    // A row is 80 bytes and bit 7 is the leftmost pixel of its byte: x 10, y 1 is offset 81, bit
    // 5. Plane p supplies bit p of the colour index.
    int offset = y * 80 + x / 8, bit = 7 - x % 8, colour = 0;
    for (int p = 0; p < 4; ++p) colour |= ((machine::plane(p)[offset] >> bit) & 1) << p;
    return colour;
}

// Every pixel of the screen, as colour indexes.
std::vector<uint8_t> pixels() {
    std::vector<uint8_t> v(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            v[size_t(y * SCREEN_WIDTH + x)] = uint8_t(pixel(x, y));
    return v;
}

// Compares plane by plane and names the first byte that differs.
::testing::AssertionResult planes_equal(const Planes& expected) {
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < PLANE_SIZE; ++i)
            if (machine::plane(p)[i] != expected[size_t(p)][size_t(i)])
                return ::testing::AssertionFailure()
                       << "plane " << p << " byte " << i << " (row " << i / 80 << ", byte "
                       << i % 80 << "): " << int(machine::plane(p)[i]) << " instead of "
                       << int(expected[size_t(p)][size_t(i)]);
    return ::testing::AssertionSuccess();
}

// A planes picture of one colour everywhere.
Planes filled(int colour) {
    Planes s;
    for (int p = 0; p < 4; ++p) s[size_t(p)].assign(PLANE_SIZE, (colour >> p) & 1 ? 0xFF : 0x00);
    return s;
}

// Puts the pixels of `mask` at `offset` in `colour`, the others of that byte kept.
void expect_paint(Planes& s, int offset, uint8_t mask, int colour) {
    for (int p = 0; p < 4; ++p) {
        uint8_t& b = s[size_t(p)][size_t(offset)];
        // Sets or clears the masked bits according to this plane's bit of the colour. Clearing
        // matters as much as setting: colour 5 over colour 10 has to take bits out of planes 1 and
        // 3.
        b = (colour >> p) & 1 ? uint8_t(b | mask) : uint8_t(b & ~mask);
    }
}

class Graphics : public ::testing::Test {
  protected:
    // Machine state is global to the test program, so each test begins from a reset. Some tests
    // draw without clearing first and count on planes of colour 0 here.
    void SetUp() override { reset_program_state(); }
};

TEST_F(Graphics, SpanPaintsExactlyItsEdgeMasksAndWholeBytes) {
    struct Case {
        uint16_t x1, x2, y;
        // The offset is y * 80 + x / 8. For 13..26 on row 3, pixels 13 to 15 are the low three
        // bits of byte 241, byte 242 is whole, and pixels 24 to 26 are the top three bits of byte
        // 243.
        std::vector<std::pair<int, uint8_t>> bytes; // offset, mask
    };
    // Row 399 takes the last 80 bytes of each plane, 31920 to 31999, so a span one byte too long
    // would leave the plane.
    std::vector<std::pair<int, uint8_t>> whole_row;
    for (int i = 0; i < 80; ++i) whole_row.push_back({399 * 80 + i, 0xFF});
    const Case cases[] = {
        {3, 5, 0, {{0, 0x1C}}},
        {5, 3, 0, {{0, 0x1C}}},
        {7, 8, 10, {{800, 0x01}, {801, 0x80}}},
        {8, 15, 1, {{81, 0xFF}}},
        {9, 9, 2, {{161, 0x40}}},
        {13, 26, 3, {{241, 0x07}, {242, 0xFF}, {243, 0xE0}}},
        {636, 639, 4, {{399, 0x0F}}},
        {0, 639, 399, whole_row},
        {639, 0, 399, whole_row},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + ".." + std::to_string(c.x2) + " y " +
                     std::to_string(c.y));
        // Colour 5 over colour 10: every plane has bits both to set and to clear.
        clear_graphics(10);
        Planes expected = filled(10);
        for (auto [offset, mask] : c.bytes) expect_paint(expected, offset, mask, 5);
        fill_span(c.x1, c.x2, c.y, 5);
        EXPECT_TRUE(planes_equal(expected));
    }
}

TEST_F(Graphics, BoxFillsTheSamePixelsWhicheverWayItsCornersCome) {
    struct Corners {
        uint16_t x1, y1, x2, y2;
    };
    for (Corners c : {Corners{10, 20, 100, 50}, Corners{100, 50, 10, 20}, Corners{100, 20, 10, 50},
                      Corners{10, 50, 100, 20}}) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1));
        clear_graphics(3);
        fill_box(c.x1, c.y1, c.x2, c.y2, 12);
        std::vector<uint8_t> got = pixels();
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                // Both edges belong to the box. The left one, x 10, and the right one, x 100, fall
                // inside a byte, so the bytes there are shared with pixels that must stay 3.
                bool inside = x >= 10 && x <= 100 && y >= 20 && y <= 50;
                ASSERT_EQ(got[size_t(y * SCREEN_WIDTH + x)], inside ? 12 : 3) << x << "," << y;
            }
    }
}

TEST_F(Graphics, BoxOfOneCornerSetsOnePixel) {
    struct Point {
        uint16_t x, y;
    };
    // The screen's first and last pixel, one in the middle, and the pair 7,8 and 8,7, which lie on
    // either side of a byte boundary and would expose swapped coordinates.
    for (Point pt : {Point{0, 0}, Point{639, 399}, Point{333, 123}, Point{7, 8}, Point{8, 7}}) {
        SCOPED_TRACE(std::to_string(pt.x) + "," + std::to_string(pt.y));
        clear_graphics(0);
        fill_box(pt.x, pt.y, pt.x, pt.y, 9);
        std::vector<uint8_t> got = pixels();
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                ASSERT_EQ(got[size_t(y * SCREEN_WIDTH + x)], x == pt.x && y == pt.y ? 9 : 0)
                    << x << "," << y;
    }
}

TEST_F(Graphics, PaintByteChangesOnlyTheMaskedBitsOfEachPlane) {
    const uint8_t before[4] = {0xA5, 0x3C, 0x69, 0xF0};
    for (int p = 0; p < 4; ++p) {
        machine::plane(p)[1233] = machine::plane(p)[1235] = 0x5A;
        machine::plane(p)[1234] = before[p];
    }
    Planes expected = snapshot();
    paint_byte(1234, 0x0F, 5);
    expected[0][1234] = 0xAF; // colour bit 0 set: ORed
    expected[1][1234] = 0x30; // colour bit 1 clear: ANDed with F0h
    expected[2][1234] = 0x6F;
    // Bit 3 is clear and F0h has no low bits to lose, so this plane stays as it was.
    expected[3][1234] = 0xF0;
    EXPECT_TRUE(planes_equal(expected));
}

TEST_F(Graphics, FillByteWritesAllEightPixelsWhateverWasThere) {
    for (int p = 0; p < 4; ++p) machine::plane(p)[4321] = uint8_t(0x3C + p);
    Planes expected = snapshot();
    fill_byte(4321, 9);
    expected[0][4321] = 0xFF;
    expected[1][4321] = 0x00;
    expected[2][4321] = 0x00;
    expected[3][4321] = 0xFF;
    EXPECT_TRUE(planes_equal(expected));
}

TEST_F(Graphics, ClearGivesEveryPlaneAllOnesOrAllZeros) {
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        // The complement has the opposite bit in each plane, so a plane the second clear missed
        // would still show the first.
        clear_graphics(uint8_t(colour ^ 0x0F)); // something else underneath
        clear_graphics(uint8_t(colour));
        EXPECT_TRUE(planes_equal(filled(colour)));
    }
}

TEST_F(Graphics, OnlyTheLowFourBitsOfAColourCount) {
    const std::pair<const char*, std::function<void(uint8_t)>> draws[] = {
        {"clear_graphics", [](uint8_t c) { clear_graphics(c); }},
        {"fill_box", [](uint8_t c) { fill_box(5, 7, 300, 90, c); }},
        {"fill_span", [](uint8_t c) { fill_span(3, 613, 200, c); }},
        {"paint_byte", [](uint8_t c) { paint_byte(777, 0x5A, c); }},
        {"fill_byte", [](uint8_t c) { fill_byte(778, c); }},
    };
    // 21 is 15h, so all three values have 5 in the low four bits and differ above them. The
    // reference is the same call with plain 5, which makes the test independent of the shape
    // drawn.
    for (const auto& [name, draw] : draws)
        for (uint8_t colour : {21, 0xF5, 0x85}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(colour));
            clear_graphics(10);
            draw(5);
            Planes as_five = snapshot();
            clear_graphics(10);
            draw(colour);
            EXPECT_TRUE(planes_equal(as_five));
        }
}

// Image rows whose bytes all differ and include zero bytes (colour-0 pixels).
std::vector<uint8_t> test_image(int rows) {
    std::vector<uint8_t> image(size_t(rows) * IMAGE_ROW_BYTES);
    // Zeros come every fifth byte while a plane group is four bytes, so they move through the
    // planes and columns: bytes 0, 5, 10 and 15 of the first row are in planes 0, 1, 2 and 3.
    for (size_t i = 0; i < image.size(); ++i) image[i] = i % 5 == 0 ? 0x00 : uint8_t(i * 37 + 11);
    return image;
}

TEST_F(Graphics, ImageGoesToTheByteAtOrLeftOfXAndOverwritesEveryPixel) {
    const std::vector<uint8_t> image = test_image(3);
    struct Case {
        uint16_t x;
        // The plane byte within its row, x / 8: 37 gives 4, like 32 and 39. At 608 the image's
        // four bytes are the row's last, 76 to 79.
        int byte;
    };
    for (Case c : {Case{37, 4}, Case{32, 4}, Case{39, 4}, Case{40, 5}, Case{0, 0}, Case{608, 76}}) {
        SCOPED_TRACE(c.x);
        clear_graphics(15);
        // The ground is colour 15, so an image byte of zero that was treated as transparent would
        // leave ones behind.
        Planes expected = filled(15);
        // An image row is four bytes for each plane in turn. With x 37, row 1, plane 2, byte 3
        // comes from image[27] and lands at 101 * 80 + 4 + 3 = 8087.
        for (int r = 0; r < 3; ++r)
            for (int p = 0; p < 4; ++p)
                for (int j = 0; j < 4; ++j)
                    expected[size_t(p)][size_t((100 + r) * 80 + c.byte + j)] =
                        image[size_t(16 * r + 4 * p + j)];
        put_image(image.data(), c.x, 100, 3);
        EXPECT_TRUE(planes_equal(expected));
    }
}

TEST_F(Graphics, ImageRowsGoOnePlaneGroupEach) {
    // One row of colour 5 pixels 0..7, colour 10 pixels 8..15, colour 0 pixels 16..31.
    uint8_t row[IMAGE_ROW_BYTES] = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
    clear_graphics(6);
    put_image(row, 200, 50, 1);
    for (int x = 190; x < 240; ++x) {
        int expected = x < 200 ? 6 : x < 208 ? 5 : x < 216 ? 10 : x < 232 ? 0 : 6;
        EXPECT_EQ(pixel(x, 50), expected) << x;
    }
}

// The pixels a fill_box(x1, y1, x2, y2) draws when nothing clips it: row y's span lands on the
// pixels y * 640 + x of the planes seen as one run, and whatever lies past their end is dropped.
Planes unclipped_box(int x1, int y1, int x2, int y2, int colour) {
    Planes s = filled(0);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            // Pixels past x 639 run on into the next row: x 640 on row 390 gives 250240, which is
            // x 0 of row 391. Only the end of the planes, pixel 256000, cuts anything off.
            long at = long(y) * 640 + x;
            if (at < 640L * 400) expect_paint(s, int(at / 8), uint8_t(0x80 >> (at % 8)), colour);
        }
    return s;
}

TEST_F(Graphics, BoxPastTheScreensEndWritesNothingBeyondThePlanes) {
    const auto text_before = text_snapshot();
    // Drawn without a clear, on the colour 0 planes that SetUp leaves, because unclipped_box
    // starts from colour 0. Rows 400 to 500 lie wholly past the end and must vanish.
    fill_box(600, 390, 700, 500, 15);
    EXPECT_TRUE(planes_equal(unclipped_box(600, 390, 700, 500, 15)));
    EXPECT_TRUE(same_text(text_before, text_snapshot()));
}

TEST_F(Graphics, ImagePastTheScreensEndWritesNothingBeyondThePlanes) {
    const std::vector<uint8_t> image = test_image(38);
    const auto text_before = text_snapshot();
    struct Case {
        uint16_t x;
        int bytes_on_screen; // of the first row, on row 399
    };
    // Only row 399 exists, so 37 of the 38 rows are dropped. Of the first row, x / 8 is 76, 77 or
    // 79 and the bytes up to 79 remain: four, three or one.
    for (Case c : {Case{608, 4}, Case{620, 3}, Case{639, 1}}) {
        SCOPED_TRACE(c.x);
        clear_graphics(0);
        Planes expected = filled(0);
        for (int p = 0; p < 4; ++p)
            for (int j = 0; j < c.bytes_on_screen; ++j)
                expected[size_t(p)][size_t(399 * 80 + c.x / 8 + j)] = image[size_t(4 * p + j)];
        put_image(image.data(), c.x, 399, 38);
        EXPECT_TRUE(planes_equal(expected));
        EXPECT_TRUE(same_text(text_before, text_snapshot()));
    }
}

TEST_F(Graphics, ByteOperationsPastThePlanesChangeNothing) {
    clear_graphics(6);
    const auto text_before = text_snapshot();
    for (uint16_t offset : {32000, 32001, 40000, 65535}) {
        SCOPED_TRACE(offset);
        paint_byte(offset, 0xFF, 9);
        fill_byte(offset, 9);
        EXPECT_TRUE(planes_equal(filled(6)));
    }
    EXPECT_TRUE(same_text(text_before, text_snapshot()));
}

TEST_F(Graphics, WildArgumentsStayInsideThePlanes) {
    // Whatever these draw, it lands in the planes: the text screen after them is untouched.
    const std::vector<uint8_t> image = test_image(38);
    const auto text_before = text_snapshot();
    fill_span(0, 65535, 399, 15);
    fill_span(65535, 65535, 65535, 15);
    fill_box(0, 396, 65535, 403, 7);
    fill_box(65000, 65530, 65535, 65535, 11);
    put_image(image.data(), 65535, 65535, 38);
    put_image(image.data(), 632, 380, 38);
    EXPECT_TRUE(same_text(text_before, text_snapshot()));
}

TEST_F(Graphics, DisplaySwitchesAndTextBlanking) {
    // Fills the text screen through the BIOS first, so that clear_text_screen has cells to change.
    machine::Regs fill;
    fill.set_ah(0x16);
    fill.dx = 0x4141;
    machine::int18h(fill);
    clear_text_screen();
    machine::Display d = machine::display();
    for (int i = 0; i < machine::TEXT_COLUMNS * machine::TEXT_ROWS; ++i) {
        ASSERT_EQ(d.text[i].code, 0x0000) << i;
        ASSERT_EQ(d.text[i].attr, 0xE1) << i;
    }
    display_start();
    d = machine::display();
    EXPECT_TRUE(d.graphics_on);
    EXPECT_FALSE(d.cursor_visible);
    display_stop();
    d = machine::display();
    EXPECT_FALSE(d.graphics_on);
    EXPECT_TRUE(d.cursor_visible);
}

// The window and the recording send on what changed, and compare only the bands the drivers
// say they drew in: every way of drawing must say so, or its pixels never reach the screen.
TEST_F(Graphics, EveryWayOfDrawingShowsInWhatTheDisplayChanged) {
    const std::vector<uint8_t> image = test_image(38);
    struct Case {
        const char* what;
        std::function<void()> draw;
        // Whole bytes count as changed: paint_byte's mask covers x 100 to 103 of byte 12, yet the
        // box spans 96 to 103. fill_box from 10 to 200 likewise widens to 8 to 207.
        host::Box shows; // picture pixels, corners included
    } cases[] = {
        {"paint_byte", [] { paint_byte(50 * 80 + 12, 0x0F, 5); }, {96, 50, 103, 50}},
        {"fill_byte", [] { fill_byte(399 * 80 + 79, 9); }, {632, 399, 639, 399}},
        {"fill_box", [] { fill_box(10, 300, 200, 310, 3); }, {8, 300, 207, 310}},
        {"put_image", [&] { put_image(image.data(), 288, 100, 38); }, {288, 100, 319, 137}},
        {"put_image past the end",
         [&] { put_image(image.data(), 608, 390, 38); },
         {608, 390, 639, 399}},
        {"clear_graphics", [] { clear_graphics(1); }, {0, 0, 639, 399}},
        // The cell, and the cursor's cell in the top left corner, where it is hidden.
        {"a character on the text screen",
         [] {
             machine::Regs r;
             r.set_ah(0x12);
             machine::int18h(r);
             // Columns and rows count from 1 and a cell is 8 by 16, so this one is x 80 to 87, y
             // 32 to 47. Joined with the cursor's cell at 0,0 the box becomes 0,0 to 87,47.
             machine::console_locate(11, 3);
             machine::console_print("A");
         },
         {0, 0, 87, 47}},
        {"the text screen filled",
         [] {
             machine::Regs r;
             r.set_ah(0x16);
             r.dx = 0xE142;
             machine::int18h(r);
         },
         {0, 0, 639, 399}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_program_state();
        auto copy = std::make_unique<host::DisplayCopy>();
        host::Box box;
        host::take_display(*copy, box);
        box = host::Box{};
        // The first take brings the new copy up to date; a second with nothing drawn in between
        // has to report nothing. Only then can the box after draw() be put down to that call.
        host::take_display(*copy, box);
        EXPECT_TRUE(box.empty());
        c.draw();
        box = host::Box{};
        host::take_display(*copy, box);
        EXPECT_EQ((std::array{box.x0, box.y0, box.x1, box.y1}),
                  (std::array{c.shows.x0, c.shows.y0, c.shows.x1, c.shows.y1}));
    }
}

} // namespace
} // namespace korvax::test
