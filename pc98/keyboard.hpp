// The keyboard, read without waiting, and the wait for the vertical sync that paces every frame.
#pragma once

#include <cstdint>

namespace korvax {

// Character codes for the ten editing and cursor keys (scan codes 36h..3Fh), which the BIOS
// delivers with none.
extern const uint8_t edit_key_codes[10];

// Scan code in the high byte, character code in the low byte; 0 when no key is waiting.
uint16_t read_key();
void wait_vsync(uint16_t count);
void wait_vsync_once();

} // namespace korvax
