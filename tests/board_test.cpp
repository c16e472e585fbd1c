// The standings board and the information screen, checked on the planes and the text screen.
#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/graphics.hpp"
#include "pc98/text.hpp"
#include "race/cars.hpp"
#include "support.hpp"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace korvax::test {
namespace {

using Planes = std::vector<uint8_t>;

// Copies the four planes end to end, plane 0 first, so comparing two results compares every pixel
// of the screen at once. Because it is a copy, later drawing does not change it.
Planes planes() {
    Planes p;
    for (int i = 0; i < 4; ++i)
        p.insert(p.end(), machine::plane(i), machine::plane(i) + PLANE_SIZE);
    return p;
}

// Plane p supplies bit p of the colour. A row is 80 bytes and the leftmost pixel of a byte is its
// high bit: x 40, y 82 reads byte 82 * 80 + 5 = 6565 with mask 0x80.
int colour_at(int x, int y) {
    int c = 0;
    for (int p = 0; p < 4; ++p)
        if (machine::plane(p)[y * 80 + x / 8] & (0x80 >> (x % 8))) c |= 1 << p;
    return c;
}

class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        set_font(drivers.text_context, text_font);
        // The ids are set by hand rather than by setup_race, so no random draw enters the tests.
        // Each car's id must equal its index, as the running order names cars by index.
        for (uint16_t i = 0; i < CAR_COUNT; ++i) race.cars[i].car_id = i;
        reset_running_order();
    }
    void TearDown() override { reset_program_state(); }

    // The picture a board line must be: its box, then the expected text in the expected colour.
    static Planes expected_line(uint16_t place, const char* text, uint8_t colour) {
        // The expected picture is drawn on the same planes the board uses, so a call wipes
        // whatever was there and must come before the drawing under test. For place 3 the box
        // covers y 112 up to 120 and the text starts at 113.
        clear_graphics(0);
        uint16_t y = uint16_t(82 + 10 * place);
        fill_box(32, y, uint16_t(32 + 8 * std::strlen(text)), uint16_t(y + 8), 14);
        draw_text(32, uint16_t(y + 1), colour, text);
        Planes p = planes();
        clear_graphics(0);
        return p;
    }
};

// An R marks only a car that is out, not one still retiring. An out car with 47 laps has its place
// left blank while one with 48 keeps it, so these two cases pin the boundary. A car on screen is
// written in colour 15 instead of 1.
TEST_F(Board, LinesShowPlaceDriverLapsStopsAndRetirement) {
    struct Case {
        uint16_t car, place, laps, pit_stops, status, on_screen;
        const char* text;
        uint8_t colour;
    } cases[] = {
        {0, 0, 12, 1, STATUS_RUNNING, 0, " 1  5  K.VORDANE     12 1  ", 1},
        {4, 3, 47, 2, STATUS_OUT, 0, "   19  S.WENDELHOFF  47 2 R", 1},
        {8, 9, 48, 3, STATUS_OUT, 0, "10  4  C.VAN TRELLO  48 3 R", 1},
        {20, 25, 0, 0, STATUS_OUT, 0, "    3  L.BRESSONNET   0 0 R", 1},
        {13, 12, 30, 2, STATUS_RETIRING, 0, "13 24  D.VALSORMINI  30 2  ", 1},
        {25, 1, 53, 4, STATUS_RUNNING, 1, " 2 17  O.PIRANDIN    53 4  ", 15},
    };
    for (const Case& c : cases) {
        Planes want = expected_line(c.place, c.text, c.colour);
        CarState& car = race.cars[c.car];
        car.laps = c.laps;
        car.pit_stops = c.pit_stops;
        car.status = c.status;
        car.on_screen = c.on_screen;
        // Only this slot changes, so the order stops being a permutation: after the second case
        // car 4 stands at both place 3 and place 4.
        race.running_order[c.place] = c.car;
        clear_graphics(0);
        draw_board_line(c.place);
        EXPECT_TRUE(planes() == want) << c.text;
    }
}

TEST_F(Board, TheHeaderCountsTheLapsToGoOfTheLeader) {
    struct Case {
        uint16_t leader_laps;
        const char* text;
    } cases[] = {{0, "<SUZUKA> LAP TO GO : 53    "},
                 {44, "<SUZUKA> LAP TO GO :  9    "},
                 {53, "<SUZUKA> LAP TO GO :  0    "}};
    for (const Case& c : cases) {
        clear_graphics(0);
        // The box is 27 cells of 8 pixels, 32 + 216 = 248, which is why the expected texts are
        // padded with blanks to 27 characters.
        fill_box(32, 64, 248, 72, 15);
        draw_text(32, 65, 1, c.text);
        Planes want = planes();
        clear_graphics(0);
        // The leader is looked up through the running order; with 44 of 53 laps done, 9 remain,
        // right-aligned in two columns.
        race.cars[race.running_order[0]].laps = c.leader_laps;
        draw_board_header();
        EXPECT_TRUE(planes() == want) << c.text;
    }
}

TEST_F(Board, TheTitleBarSpansTheScreenAndIsClippedAtItsEdge) {
    clear_graphics(0);
    draw_title_bar();
    for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(colour_at(x, 0), 15) << x;
        ASSERT_EQ(colour_at(x, 9), 0) << x;
    }
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_TRUE(colour_at(x, y) == 15 || colour_at(x, y) == 0);
    // The text's last cell wraps to x 1 of the next text line; nothing may show there.
    for (int y = 9; y < 400; ++y) ASSERT_EQ(colour_at(1, y) | colour_at(2, y), 0) << y;
    clear_title_bar();
    EXPECT_TRUE(planes() == Planes(4 * PLANE_SIZE, 0));
}

TEST_F(Board, LinesComeEveryFifthStepAndClearingLeavesNothing) {
    clear_graphics(0);
    start_board();
    // 26 lines at five steps each make 130 steps: step 4 still expects 0 lines, step 5 expects 1.
    for (int step = 1; step <= 130; ++step) {
        board_step();
        ASSERT_EQ(board.board_line, step / 5) << step;
    }
    Planes complete = planes();
    // Twenty more steps would be four more lines if the count ran on past the last place.
    for (int step = 0; step < 20; ++step) board_step();
    EXPECT_TRUE(planes() == complete) << "a complete board stays as it is";
    // The text starts one pixel below the top of its box, so this top row shows the bare box
    // colour.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(colour_at(40, 82 + 10 * i), 14) << "line box of place " << i;
    clear_title_bar();
    clear_board();
    EXPECT_TRUE(planes() == Planes(4 * PLANE_SIZE, 0));
}

// ---- the information screen ----

std::string cells(int row, int column, int count) { // 1-based, as the console counts
    // The cast keeps only the low byte of a code, so this suits single-byte text; the two-byte
    // frame characters need cell(). Row 7, column 20 is index 6 * 80 + 19 = 499.
    std::string s;
    const machine::TextCell* text = machine::display().text;
    for (int i = 0; i < count; ++i) s += char(text[(row - 1) * 80 + column - 1 + i].code);
    return s;
}

uint16_t cell(int row, int column) {
    return machine::display().text[(row - 1) * 80 + column - 1].code;
}

TEST(InfoScreen, TheBoxAndTheMemoryLinesStandInTheirCells) {
    reset_program_state();
    show_info_screen(18, 6);
    // Both sizes lie one byte short of the next kilobyte, so the expected 45 and 0 show that the
    // display rounds down.
    machine::set_free_memory(45 * 1024 + 1023, 1023);
    show_free_memory(20, 20);
    // The frame: two cells for each two-byte character, the right half marked in its low byte.
    EXPECT_EQ(cell(6, 18), 0x300C);
    EXPECT_EQ(cell(6, 19), 0x308C);
    for (int c = 20; c < 60; c += 2) {
        EXPECT_EQ(cell(6, c), 0x240C) << c;
        EXPECT_EQ(cell(12, c), 0x240C) << c;
    }
    EXPECT_EQ(cell(6, 60), 0x340C);
    EXPECT_EQ(cell(6, 61), 0x348C);
    EXPECT_EQ(cell(12, 18), 0x380C);
    EXPECT_EQ(cell(12, 60), 0x3C0C);
    for (int row = 7; row <= 11; ++row) {
        EXPECT_EQ(cell(row, 18), 0x260C) << row;
        EXPECT_EQ(cell(row, 60), 0x260C) << row;
    }
    EXPECT_EQ(cells(7, 20, 40), "<<< Slumberlattice [KORVAX] ver.0.00 >>>");
    EXPECT_EQ(cells(9, 20, 40), "           for PC-9801 Series           ");
    EXPECT_EQ(cell(13, 18), 0) << "rows 7 and 8 of the box are left alone";
    EXPECT_EQ(cells(15, 18, 31), "            --- Hit Any Key ---");
    EXPECT_EQ(cells(20, 20, 40), "near heap avairable memory :    45kbytes");
    EXPECT_EQ(cells(21, 20, 40), "far  heap avairable memory :     0kbytes");
    reset_program_state();
}

class InfoRun : public ::testing::Test {
  protected:
    void SetUp() override { reset_program_state(); }
    void TearDown() override { reset_program_state(); }
    int run(const std::string& script, int64_t frames) {
        host::Options o;
        o.headless = true;
        o.program_argc = 2;
        o.frames = frames;
        o.input_path = dir + "/input.txt";
        o.shots.push_back({-1, dir + "/stall.png"});
        // The temporary stream closes at the end of this statement, so the script is on disk
        // before the run starts.
        std::ofstream(o.input_path) << script;
        return host::run_headless(o, program_main);
    }
    // Must stay declared before dir, which is initialised from its path.
    TempDir temp; // one folder for the whole test, however often it starts again
    const std::string dir = temp.path;
};

TEST_F(InfoRun, WaitsForTheFirstCharacterKeyThenBlanksTheTextScreen) {
    // No key at all: the run stops where the program waits, with the box on the screen.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run("0 key F1\n0 key F10\n0 key 0x5100\n", 100), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cell(6, 18), 0x300C) << "function keys do not end the wait";
    EXPECT_EQ(cells(15, 30, 19), "--- Hit Any Key ---");
    // The keyword struct is needed because stat is also the name of the function called below.
    struct stat st {};
    EXPECT_EQ(stat((dir + "/stall.png").c_str(), &st), 0);

    // The second run needs the program state reset by hand, as the framework calls SetUp only once
    // per test.
    SetUp();
    ASSERT_EQ(run("0 key F1\n5 key a\n", 1), 0);
    for (int i = 0; i < 80 * 25; ++i) ASSERT_EQ(machine::display().text[i].code, 0) << i;
}

} // namespace
} // namespace korvax::test
