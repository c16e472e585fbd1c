// PC-9801 key words (scan code << 8 | character code) for the keys a host can deliver.
#pragma once

#include <cstdint>
#include <string>

namespace korvax::host {

// The key word of a printable ASCII character typed on the PC-9801 keyboard (shift included in
// the character), or 0 when the keyboard has no such key.
uint16_t key_word_for_char(char c);

// The key word of a named key: TAB, RETURN, ESC, SPACE, BS, F1..F10, ROLLUP, ROLLDOWN, INS, DEL,
// UP, LEFT, RIGHT, DOWN, HOMECLR, HELP. 0 when the name is unknown.
uint16_t key_word_for_name(const std::string& name);

} // namespace korvax::host
