// The standings board: the title bar, the laps to go and the running order, one line every fifth
// board frame, drawn over the left of the race picture.
#include "app/program.hpp"
#include "app/snapshot.hpp"

#include "pc98/graphics.hpp"
#include "pc98/text.hpp"
#include "race/cars.hpp"

#include <cstdio>
#include <cstring>

namespace korvax {

namespace {

// Paints the standings in steps, so that they build up while the caller loops. start_board draws
// the header and resets the shared board state; after it, each board_step call either counts down
// or draws the next car's line. A line's text is built from the race state at the moment it is
// drawn, through the running order. The two clear functions paint the title and board areas with
// colour 0.
constexpr char TITLE_BAR[] = "<<<  Slumberlatice [KORVAX] version 0.00     "
                             "a race that runs by itself... "
                             "  >>>";
static_assert(sizeof TITLE_BAR - 1 == 80, "the title bar is exactly 80 characters");

// The width fits 27 characters of 8 pixels: 32 + 216 = 248. Place 25 starts at y 82 + 250 = 332
// and its box ends at 340, above the bottom edge of 344.
constexpr uint16_t BOARD_LEFT = 32, BOARD_RIGHT = 248, BOARD_TOP = 64, BOARD_BOTTOM = 344;
constexpr uint16_t FIRST_LINE_Y = 82, LINE_SPACING = 10;
constexpr uint16_t LINE_DELAY = 4; // board frames between two lines
constexpr uint16_t BOARD_LINES = CAR_COUNT;

} // namespace

// clang-format off
const char driver_table[26][DRIVER_ENTRY_LENGTH + 1] = {
    " 5  K.VORDANE   ", " 6  T.HELMRIK   ", " 1  P.RUVEK     ", " 2  L.DANTOR    ",
    "19  S.WENDELHOFF", "12  B.CORVALE   ", "11  R.TUOMELAN  ", "26  D.VEROS     ",
    " 4  C.VAN TRELLO", "25  H.ROSKVIN   ", "28  F.OLMERI    ", "23  W.BRANDOLINI",
    "20  G.PELLWYN   ", "24  D.VALSORMINI", "27  K.ORLAN     ", "10  Y.HIDAKA    ",
    "32  R.VESTAN    ", "29  E.MORLAC    ", "22  A.TREVANI   ", "30  H.NOKIMURA  ",
    " 3  L.BRESSONNET", "21  P.K.TARVO   ", "16  N.HOLSTEN   ", " 9  F.CARADONA  ",
    "33  V.STROMBEK  ", "17  O.PIRANDIN  ",
};
// clang-format on

BoardState board{};

void draw_boxed_text(uint16_t x, uint16_t y, const char* text) {
    uint16_t x2 = uint16_t(x + 8 * string_length(text));
    // Box corners are inclusive, so the 80-character title at x 0 gives 640, one past the last
    // column, and is cut to 639.
    if (x2 >= 640) x2 = 639;
    uint16_t y2 = uint16_t(y + 8);
    if (y2 >= 400) y2 = 399;
    fill_box(x, y, x2, y2, 15);
    draw_text(uint16_t(x + 1), uint16_t(y + 1), 0, text);
}

void draw_title_bar() {
    draw_boxed_text(0, 0, TITLE_BAR);
}

void clear_title_bar() {
    fill_box(0, 0, 639, 8, 0);
}

void start_board() {
    board.board_countdown = LINE_DELAY;
    board.board_line = 0;
    draw_board_header();
}

void draw_board_header() {
    char header[40];
    int16_t to_go = int16_t(RACE_LAPS - race.cars[race.running_order[0]].laps);
    std::snprintf(header, sizeof header, "<SUZUKA> LAP TO GO : %2d    ", int(to_go));
    fill_box(BOARD_LEFT, BOARD_TOP, BOARD_RIGHT, BOARD_TOP + 8, 15);
    draw_text(BOARD_LEFT, BOARD_TOP + 1, 1, header);
}

void board_step() {
    if (board.board_line >= BOARD_LINES) return;
    // From 4, four calls count down and the fifth draws, so all 26 lines take 130 calls.
    if (board.board_countdown != 0) {
        --board.board_countdown;
        return;
    }
    board.board_countdown = LINE_DELAY;
    draw_board_line(board.board_line);
    ++board.board_line;
}

void board_line_text(uint16_t place, char (&line)[BOARD_LINE_CHARS + 1]) {
    // Done before the range check, so a place past the end still yields a valid empty string.
    line[0] = '\0';
    if (place >= CAR_COUNT) return;
    const CarState& car = race.cars[race.running_order[place]];
    const bool out = car.status == STATUS_OUT;
    int n = 0;
    // A car out before 48 laps gets three blanks, as wide as the number field, which keeps the
    // later columns aligned.
    if (out && car.laps < CLASSIFIED_LAPS)
        n = std::snprintf(line, sizeof line, "   ");
    else
        n = std::snprintf(line, sizeof line, "%2d ", place + 1);
    // n is 3, leaving 25 bytes: 16 characters of driver entry, 8 for the remaining fields and
    // their gaps, and the terminator.
    std::snprintf(line + n, sizeof line - size_t(n), "%s  %2d %1d %c", driver_table[car.car_id],
                  int(car.laps), int(car.pit_stops), out ? 'R' : ' ');
}

void draw_board_line(uint16_t place) {
    if (place >= CAR_COUNT) return;
    const CarState& car = race.cars[race.running_order[place]];
    char line[BOARD_LINE_CHARS + 1];
    board_line_text(place, line);
    uint16_t x2 = uint16_t(8 * string_length(line) + BOARD_LEFT);
    uint16_t y = uint16_t(FIRST_LINE_Y + LINE_SPACING * place);
    fill_box(BOARD_LEFT, y, x2, uint16_t(y + 8), 14);
    draw_text(BOARD_LEFT, uint16_t(y + 1), car.on_screen == 1 ? 15 : 1, line);
}

void clear_board() {
    fill_box(BOARD_LEFT, BOARD_TOP, BOARD_RIGHT, BOARD_BOTTOM, 0);
}

} // namespace korvax
