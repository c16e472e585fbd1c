// The overlay's input: keys, buttons, the wheel and the pointer's moves, each only a sign that
// the user is back; nothing of it reaches the machine.
#include "host/wayland/seat.hpp"

#include <unistd.h>

namespace korvax::host {

namespace {

// The data here is the Activity that Seat::on_capabilities passes with the keyboard and pointer
// listeners, not the Seat. The cast is unchecked, so both registrations must keep passing an
// Activity.
Activity& activity_of(void* data) {
    return *static_cast<Activity*>(data);
}

// ---- the keyboard ----

void on_keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    // The descriptor belongs to the receiver once the event arrives; left open, each keymap sent
    // would use up one more.
    close(fd); // no key is read, so the keymap is not needed
}

// Only the press counts, so a key struck and let go reports once.
void on_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) activity_of(data).pressed();
}

// The keys held as the overlay takes the keyboard were pressed before it came: not a sign.
void on_keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
// The empty handlers must stay: libwayland calls through the listener's entry for an event that
// arrives, and a null entry there ends the program.
void on_keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void on_modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

// ---- the pointer ----

void on_pointer_enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                      wl_fixed_t y) {
    // The cursor is undefined after each enter, so it is hidden anew every time, with this enter's
    // serial; a null surface means no image.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0); // no cursor over the overlay
    // Positions come as 24.8 fixed point in surface coordinates: a raw 384 becomes 384 / 256 =
    // 1.5.
    activity_of(data).pointer_entered(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void on_pointer_leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    activity_of(data).pointer_left();
}

void on_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    activity_of(data).pointer_moved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void on_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) activity_of(data).pressed();
}

void on_axis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
    activity_of(data).pressed(); // the wheel: a button on X
}

// Events are acted on one by one as they arrive, so the end of a group needs no work.
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, uint32_t) {}
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
void on_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}

} // namespace

// The library keeps the listener's address rather than a copy, so these tables are static and
// outlive the objects using them.
const wl_seat_listener Seat::SEAT_LISTENER = {.capabilities = on_capabilities, .name = on_name};

const wl_keyboard_listener Seat::KEYBOARD_LISTENER = {.keymap = on_keymap,
                                                      .enter = on_keyboard_enter,
                                                      .leave = on_keyboard_leave,
                                                      .key = on_key,
                                                      .modifiers = on_modifiers,
                                                      .repeat_info = on_repeat_info};

const wl_pointer_listener Seat::POINTER_LISTENER = {.enter = on_pointer_enter,
                                                    .leave = on_pointer_leave,
                                                    .motion = on_motion,
                                                    .button = on_button,
                                                    .axis = on_axis,
                                                    .frame = on_frame,
                                                    .axis_source = on_axis_source,
                                                    .axis_stop = on_axis_stop,
                                                    .axis_discrete = on_axis_discrete,
                                                    .axis_value120 = on_axis_value120};

// The listener holds this object's address, so the Seat must not move while the wl_seat lives. The
// Activity is only referenced and must outlive it.
Seat::Seat(wl_seat* seat, uint32_t name, Activity& activity)
    : seat_(seat), name_(name), activity_(activity) {
    wl_seat_add_listener(seat_, &SEAT_LISTENER, this);
}

Seat::~Seat() {
    // Either device may be absent, and the destroy calls do not take null.
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (pointer_) wl_pointer_destroy(pointer_);
    wl_seat_destroy(seat_);
}

// A keyboard or a pointer may come and go with the devices plugged in.
void Seat::on_capabilities(void* data, wl_seat*, uint32_t capabilities) {
    Seat& s = *static_cast<Seat*>(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    // Each event carries the full set of capabilities, not a change, so it is compared with what
    // is held. Going from 3 (pointer 1, keyboard 2) to 1 drops the keyboard and leaves the pointer
    // as it is.
    if (keyboard && !s.keyboard_) {
        s.keyboard_ = wl_seat_get_keyboard(s.seat_);
        wl_keyboard_add_listener(s.keyboard_, &KEYBOARD_LISTENER, &s.activity_);
    } else if (!keyboard && s.keyboard_) {
        wl_keyboard_destroy(s.keyboard_);
        // Null lets a returning keyboard be taken again and keeps the destructor from destroying
        // this one twice.
        s.keyboard_ = nullptr;
    }
    if (pointer && !s.pointer_) {
        s.pointer_ = wl_seat_get_pointer(s.seat_);
        wl_pointer_add_listener(s.pointer_, &POINTER_LISTENER, &s.activity_);
    } else if (!pointer && s.pointer_) {
        wl_pointer_destroy(s.pointer_);
        s.pointer_ = nullptr;
    }
}

void Seat::on_name(void*, wl_seat*, const char*) {}

} // namespace korvax::host
