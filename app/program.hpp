// The program: its entry, the title, the information screen and the standings board.
#pragma once

#include <cstdint>

namespace korvax {

// The program's entry: only the argument count (the program's own name included) is looked at.
int program_main(int argc);

// Puts every variable of the program (race, track view, board, drivers) back to its power-on
// value, so that the next program_main starts as from a fresh load.
void reset_program();

int16_t title_sequence();

void show_info_screen(int column, int row);
void show_free_memory(int column, int row);

// ---- standings board ----
constexpr uint16_t CLASSIFIED_LAPS = 48;
constexpr int DRIVER_ENTRY_LENGTH = 16;
extern const char driver_table[26][DRIVER_ENTRY_LENGTH + 1];

// The board's progress: the next line to draw and the board frames until it is drawn.
struct BoardState {
    uint16_t board_line = 0;
    uint16_t board_countdown = 0;
};
extern BoardState board;

void draw_title_bar();
void clear_title_bar();
void start_board();
void draw_board_header();
void board_step();
void draw_board_line(uint16_t place);
void clear_board();
void draw_boxed_text(uint16_t x, uint16_t y, const char* text);

} // namespace korvax
