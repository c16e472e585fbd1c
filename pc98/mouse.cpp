// The bus mouse through its 8255, the interrupt controllers and the DOS vector calls.
#include "pc98/mouse.hpp"

#include "machine/machine.hpp"
#include "pc98/drivers.hpp"

namespace korvax {

namespace {

// Gathers mouse counts in an interrupt handler and turns them, once per poll, into a bounded
// pointer position and button events. Both sides share one MouseState: the handler adds to the
// motion sums and tick count and stores the raw buttons, and mouse_poll takes these over with
// interrupts off. mouse_install has to come before mouse_remove, because it saves the vector that
// mouse_remove puts back.
constexpr uint16_t PORT_A = 0x7FD9;
constexpr uint16_t PORT_C = 0x7FDD;
constexpr uint16_t MOUSE_CONTROL = 0x7FDF;
constexpr uint16_t MOUSE_TIMER = 0xBFDB;
constexpr uint8_t LEFT_BIT = 0x08, RIGHT_BIT = 0x02;

// References into a MouseState, so one loop can serve both buttons and its writes land directly in
// the state.
struct Button {
    uint8_t& down;
    uint8_t& click;
    uint8_t& held;
    uint8_t& repeat_at;
    uint8_t& is_double;
    uint8_t& since_press;
    int16_t &press_x, &press_y, &prev_press_x, &prev_press_y;
    uint8_t bit;
};

Button right_button(MouseState& m) {
    return {m.right_down,         m.right_click,        m.right_held,    m.right_repeat_at,
            m.right_double,       m.right_since_press,  m.right_press_x, m.right_press_y,
            m.right_prev_press_x, m.right_prev_press_y, RIGHT_BIT};
}

Button left_button(MouseState& m) {
    return {m.left_down,         m.left_click,        m.left_held,    m.left_repeat_at,
            m.left_double,       m.left_since_press,  m.left_press_x, m.left_press_y,
            m.left_prev_press_x, m.left_prev_press_y, LEFT_BIT};
}

// Both bounds are inclusive. The value comes in as an int, so position plus motion cannot overflow
// before it is limited.
int16_t hold_within(int value, int16_t low, int16_t high) {
    return int16_t(value < low ? low : value > high ? high : value);
}

// Builds a signed count from two four-bit reads, high half first: low nibbles Fh and Eh give FEh,
// which is -2. The first byte is also handed out whole because its upper half carries the button
// lines.
int8_t read_count(uint8_t high_select, uint8_t low_select, uint8_t* first_read) {
    machine::out(PORT_C, high_select);
    uint8_t high = machine::in(PORT_A);
    if (first_read) *first_read = high;
    machine::out(PORT_C, low_select);
    uint8_t low = machine::in(PORT_A);
    return int8_t(uint8_t((high & 0x0F) << 4 | (low & 0x0F)));
}

} // namespace

// The handler finds the state through the context its vector carries: it cannot count on
// anything of the code it interrupts.
void mouse_interrupt(void* context) {
    MouseState& m = *static_cast<MouseState*>(context);
    machine::out(0x00, 0x20); // end of interrupt: master, then slave
    machine::out(0x08, 0x20);
    machine::out(MOUSE_CONTROL, 0x90);
    uint8_t first = 0;
    // Bit 7 stays set through all four selects, so X and Y come from the same latched moment.
    int8_t dx = read_count(0xB0, 0x90, &first); // latched, X, held off
    int8_t dy = read_count(0xF0, 0xD0, nullptr);
    machine::out(PORT_C, 0x00); // release the latch, let the interrupt through again
    // With only the left button pressed the upper half of the byte reads 7h; inverted and shifted
    // it becomes 8h, which is LEFT_BIT.
    m.raw_buttons = uint8_t((uint8_t(~first) >> 4) | 0xF0); // lines are 0 while pressed
    m.motion_x = int16_t(m.motion_x + dx);
    m.motion_y = int16_t(m.motion_y + dy);
    m.tick_count = uint16_t(m.tick_count + 1);
}

// A run of ticks on which the 8255 has no count and the buttons read as at the last one: each
// would store the same buttons and add nothing, so together they only go on counting.
void mouse_quiet_ticks(void* context, unsigned ticks) {
    MouseState& m = *static_cast<MouseState*>(context);
    m.tick_count = uint16_t(m.tick_count + ticks); // wraps at 65536, as tick by tick
}

void mouse_install(uint8_t rate_code) {
    machine::out(MOUSE_CONTROL, 0x90);
    machine::disable_interrupts();
    machine::out(PORT_C, 0x90);
    machine::out(0x02, machine::in(0x02) & 0x7F); // the slave's cascade on the master
    machine::out(0x0A, machine::in(0x0A) & 0xDF); // the mouse line on the slave
    machine::out(MOUSE_TIMER, rate_code);
    machine::out(PORT_C, 0x00);
    machine::Regs r;
    r.ax = 0x3500 | MOUSE_VECTOR;
    machine::int21h(r);
    drivers.mouse.saved_mouse_vector = r.far_code;
    r = {};
    r.ax = 0x2500 | MOUSE_VECTOR;
    // The state's location goes with the handler.
    r.far_code = {mouse_interrupt, &drivers.mouse, mouse_quiet_ticks};
    machine::int21h(r);
    machine::enable_interrupts();
}

void mouse_remove() {
    machine::disable_interrupts();
    machine::out(PORT_C, 0x00);
    machine::out(MOUSE_TIMER, 0x00);
    machine::out(0x0A, machine::in(0x0A) | 0x20);
    machine::Regs r;
    r.ax = 0x2500 | MOUSE_VECTOR;
    r.far_code = drivers.mouse.saved_mouse_vector;
    machine::int21h(r);
    machine::enable_interrupts();
}

uint16_t mouse_poll() {
    MouseState& m = drivers.mouse;
    // The sums are copied and cleared as one step; a handler running in between would have its
    // counts wiped out.
    machine::disable_interrupts();
    int16_t dx = m.motion_x, dy = m.motion_y;
    uint16_t ticks = m.tick_count;
    uint8_t buttons = m.raw_buttons;
    m.motion_x = 0;
    m.motion_y = 0;
    machine::enable_interrupts();

    // The tick count is never cleared, only compared, and the 16-bit difference survives its wrap:
    // 5 after 65530 gives 11.
    uint16_t elapsed = uint16_t(ticks - m.ticks_seen);
    m.ticks_seen = ticks;
    if (elapsed >= 256) elapsed = 127;

    Button order[2] = {right_button(m), left_button(m)};
    for (Button& b : order) {
        bool down = (buttons & b.bit) != 0;
        if (down) {
            b.held = uint8_t(b.held + elapsed);
        } else {
            b.held = 0;
            b.repeat_at = m.repeat_delay;
        }
        // A click is the change from up to down, so the old state must be read before the next
        // line replaces it.
        b.click = down && !b.down;
        b.down = down;
    }

    m.mouse_x = hold_within(m.mouse_x + dx, m.x_min, m.x_max);
    m.mouse_column = uint8_t(m.mouse_x / 8);
    m.mouse_y = hold_within(m.mouse_y + dy, m.y_min, m.y_max);
    m.mouse_row = uint8_t(m.mouse_y / 16);

    for (Button& b : order) {
        // Stops at 255 instead of wrapping, so a long pause cannot look like a short one and make
        // a false double click.
        unsigned since = b.since_press + elapsed;
        b.since_press = uint8_t(since > 255 ? 255 : since);
    }
    // Runs after the pointer has moved, so a press is noted at its new position. With a limit of
    // 40, a press 39 ticks after the last is double and one at 40 is not.
    for (Button& b : order) {
        b.is_double = 0;
        if (b.click) {
            b.prev_press_x = b.press_x;
            b.prev_press_y = b.press_y;
            b.press_x = m.mouse_x;
            b.press_y = m.mouse_y;
            uint8_t noted = b.since_press;
            b.since_press = 0;
            if (noted < m.double_click_ticks) b.is_double = 1;
        }
    }
    // Auto-repeat comes last, so its clicks leave press positions and double-click timing alone.
    // With a delay of 40 the first repeat needs more than 40 held ticks, later ones more than 10.
    for (Button& b : order) {
        if (b.held > b.repeat_at) {
            b.repeat_at = uint8_t(m.repeat_delay / 4);
            b.held = 0;
            b.click = 1;
        }
    }
    // Nonzero if either axis reported motion, even when the limits kept the pointer still.
    return uint16_t(dx | dy);
}

} // namespace korvax
