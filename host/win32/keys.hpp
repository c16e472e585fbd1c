// The keyboard of a Windows window as the PC-9801's: the keys without a character and the keypad
// from the key presses, everything printable from the characters the layout types.
#pragma once

#include <cstdint>

namespace korvax::host {

class WindowKeys {
  public:
    // WM_KEYDOWN's virtual key.
    void key_down(unsigned virtual_key);
    // WM_CHAR's character (UTF-16; the yen sign and ASCII have keys). `ctrl`: CTRL is held, so
    // that a control code is a letter typed with it.
    void character(unsigned c, bool ctrl);

  private:
    unsigned swallow_ = 0; // the character a key press gave already, which WM_CHAR repeats
};

} // namespace korvax::host
