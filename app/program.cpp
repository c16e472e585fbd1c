// The spine of the program: start-up, the race view and the board view, and the one way out.
#include "app/program.hpp"

#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/graphics.hpp"
#include "pc98/keyboard.hpp"
#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "pc98/text.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

namespace korvax {

namespace {

constexpr uint8_t KEY_TAB = 0x09;

uint8_t key_of_frame() {
    return uint8_t(read_key() & 0x00FF);
}

void wait_for_character_key() {
    while (key_of_frame() == 0) {
    }
}

void startup(int argc) {
    clear_graphics(0);
    display_start();
    clear_text_screen();
    clear_graphics(0);
    if (argc > 1) {
        show_info_screen(18, 6);
        show_free_memory(20, 20);
        wait_for_character_key();
        clear_text_screen();
    }
    mouse_install(MOUSE_RATE_CODE);
    drivers.mouse.repeat_delay = 60;
    drivers.mouse.double_click_ticks = 40;
    set_font(drivers.text_context, text_font);
    palette_setup(drivers.palette_context, palettes);
    seed_random(uint16_t(machine::clock_seconds() & 0xFFFF));
    setup_race();
    reset_running_order();
}

// The board view: the race stands still under the standings board until any key or click.
void board_view() {
    palette_select(PALETTE_BOARD);
    wait_vsync(1);
    palette_apply();
    erase_flag();
    draw_title_bar();
    start_board();
    for (;;) {
        if (key_of_frame() != 0) break;
        wait_vsync(1);
        mouse_poll();
        if (drivers.mouse.left_click != 0 || drivers.mouse.right_click != 0) break;
        board_step();
    }
    clear_title_bar();
    clear_board();
}

// The race view; returns when the user asks to end the program.
void race_view() {
    for (;;) {
        palette_select(PALETTE_RACE);
        palette_apply();
        for (;;) {
            mouse_poll();
            uint8_t key = key_of_frame();
            if (key == KEY_TAB || drivers.mouse.left_click != 0) break;
            if (key != 0 || drivers.mouse.right_click != 0) return;
            step_all_cars();
            place_all_cars();
            sort_draw_order();
            wait_vsync(1);
            draw_all_cars();
            tick_flag();
        }
        board_view();
    }
}

} // namespace

void reset_program() {
    reset_race();
    reset_view();
    board = BoardState{};
    reset_drivers();
}

int program_main(int argc) {
    startup(argc);
    if (title_sequence() == 0) {
        clear_graphics(0); // the only full clear after start-up: the title's texts go
        race_view();
    }
    mouse_remove();
    display_stop();
    return 0;
}

} // namespace korvax
