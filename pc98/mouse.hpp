// The bus mouse: an interrupt handler that only gathers counts, and a once-a-frame poll that
// turns them into a pointer and click events with auto-repeat and double clicks.
#pragma once

#include <cstdint>

namespace korvax {

constexpr uint8_t MOUSE_VECTOR = 0x15;
constexpr uint8_t MOUSE_RATE_CODE = 0; // 120 interrupts a second

struct MouseState {
    int16_t mouse_x;
    int16_t mouse_y;
    uint8_t mouse_column;
    uint8_t mouse_row;
    int16_t x_min;
    int16_t x_max;
    int16_t y_min;
    int16_t y_max;
    uint8_t left_down;
    uint8_t right_down;
    uint8_t left_click;
    uint8_t right_click;
    uint8_t raw_buttons; // written by the handler: bit 3 left down, bit 1 right down
    int16_t motion_x;    // written by the handler
    int16_t motion_y;    // written by the handler
    uint16_t tick_count; // written by the handler
    uint16_t ticks_seen;
    uint8_t repeat_delay;
    uint8_t left_repeat_at;
    uint8_t right_repeat_at;
    uint8_t left_held;
    uint8_t right_held;
    uint8_t left_double;
    uint8_t right_double;
    uint8_t double_click_ticks;
    uint8_t left_since_press;
    uint8_t right_since_press;
    int16_t left_press_x, left_press_y;
    int16_t right_press_x, right_press_y;
    int16_t left_prev_press_x, left_prev_press_y;
    int16_t right_prev_press_x, right_prev_press_y;
    void (*saved_mouse_vector)();
};

extern MouseState mouse;

void mouse_install(uint8_t rate_code);
void mouse_remove();
uint16_t mouse_poll();
void mouse_interrupt();

} // namespace korvax
