// A seat of the compositor as the overlay hears it: its keyboard and pointer, only to learn that
// the user is back. The pointer is hidden over the overlay.
#pragma once

#include "host/wayland/activity.hpp"

#include <wayland-client.h>

#include <cstdint>

namespace korvax::host {

class Seat {
  public:
    Seat(wl_seat* seat, uint32_t name, Activity& activity);
    ~Seat();
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    uint32_t name() const { return name_; }

  private:
    static void on_capabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void on_name(void* data, wl_seat* seat, const char* name);
    static const wl_seat_listener SEAT_LISTENER;
    static const wl_keyboard_listener KEYBOARD_LISTENER;
    static const wl_pointer_listener POINTER_LISTENER;

    wl_seat* seat_;
    uint32_t name_;
    Activity& activity_;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
};

} // namespace korvax::host
