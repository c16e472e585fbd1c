// The program: its entry, the title, the information screen and the standings board.
#pragma once

#include <cstdint>

namespace korvax {

// The program's entry: only the argument count (the program's own name included) is looked at.
int program_main(int argc);

int16_t title_sequence();

void show_info_screen(int column, int row);
void show_free_memory(int column, int row);

// ---- standings board ----
constexpr uint16_t CLASSIFIED_LAPS = 48;
constexpr int DRIVER_ENTRY_LENGTH = 16;
extern const char driver_table[26][DRIVER_ENTRY_LENGTH + 1];
extern uint16_t board_line;
extern uint16_t board_countdown;

void draw_title_bar();
void clear_title_bar();
void start_board();
void draw_board_header();
void board_step();
void draw_board_line(uint16_t place);
void clear_board();
void draw_boxed_text(uint16_t x, uint16_t y, const char* text);

} // namespace korvax
