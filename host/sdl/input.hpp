// The window's keyboard and mouse as the PC-9801's: SDL's events into the key buffer, the bus
// mouse's counters and the buttons held for its ticks.
#pragma once

#include "host/picture/pointer.hpp"
#include "host/picture/scaler.hpp"
#include "host/realtime/button_hold.hpp"

#include <SDL.h>

namespace korvax::host {

class WindowInput {
  public:
    // `picture`: where the picture lies in the window, for the pointer.
    WindowInput(ButtonHold& buttons, const Rect& picture) : buttons_(buttons), picture_(picture) {}

    // One event of the window. Returns what the window must do about it.
    enum class Asks { nothing, quit, redraw, toggle_fullscreen };
    Asks handle(const SDL_Event& e);
    // The picture moved in the window: the pointer is where it is now, without a jump.
    void picture_moved();

  private:
    void key_down(const SDL_KeyboardEvent& k);
    void text_input(const char* text, char swallow);
    void pointer_at(int x, int y, bool moved);
    void set_pointer_hidden(bool hidden);

    ButtonHold& buttons_;
    const Rect& picture_;
    char swallow_text_ = 0; // a keypad key types its character too; the key press gave it
    bool pointer_hidden_ = false;
    PicturePointer pointer_;
};

} // namespace korvax::host
