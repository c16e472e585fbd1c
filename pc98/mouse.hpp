// The bus mouse: an interrupt handler that only gathers counts, and a once-a-frame poll that
// turns them into a pointer and click events with auto-repeat and double clicks.
#pragma once

#include "machine/machine.hpp"

#include <cstdint>

namespace korvax {

constexpr uint8_t MOUSE_VECTOR = 0x15;
constexpr uint8_t MOUSE_RATE_CODE = 0; // 120 interrupts a second

// The driver's whole state, fields in this order, with their start values.
struct MouseState {
    int16_t mouse_x = 16;
    int16_t mouse_y = 16;
    uint8_t mouse_column = 2;
    uint8_t mouse_row = 1;
    int16_t x_min = 0;
    int16_t x_max = 631;
    int16_t y_min = 0;
    int16_t y_max = 391;
    uint8_t left_down = 0;
    uint8_t right_down = 0;
    uint8_t left_click = 0;
    uint8_t right_click = 0;
    uint8_t raw_buttons = 0; // written by the handler: bit 3 left down, bit 1 right down
    int16_t motion_x = 0;    // written by the handler
    int16_t motion_y = 0;    // written by the handler
    uint16_t tick_count = 0; // written by the handler
    uint16_t ticks_seen = 0;
    uint8_t repeat_delay = 40;
    uint8_t left_repeat_at = 40;
    uint8_t right_repeat_at = 40;
    uint8_t left_held = 0;
    uint8_t right_held = 0;
    uint8_t left_double = 0;
    uint8_t right_double = 0;
    uint8_t double_click_ticks = 40;
    uint8_t left_since_press = 255;
    uint8_t right_since_press = 255;
    int16_t left_press_x = 0, left_press_y = 0;
    int16_t right_press_x = 0, right_press_y = 0;
    int16_t left_prev_press_x = 0, left_prev_press_y = 0;
    int16_t right_prev_press_x = 0, right_prev_press_y = 0;
    machine::FarCode saved_mouse_vector = {};
};

void mouse_install(uint8_t rate_code);
void mouse_remove();
uint16_t mouse_poll();
void mouse_interrupt(void* context); // context: the MouseState
// As many runs of mouse_interrupt as `ticks`, on which it would read nothing new.
void mouse_quiet_ticks(void* context, unsigned ticks);

} // namespace korvax
