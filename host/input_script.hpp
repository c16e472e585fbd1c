// The headless host's input script: one timed event a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvax::host {

struct InputEvent {
    enum class Kind { Key, Button, Move };
    int64_t wait = 0; // takes effect at the end of this wait; 0: before the program starts
    Kind kind = Kind::Key;
    uint16_t key_word = 0;
    bool left = false, down = false; // Button: which one, and pressed or released
    int dx = 0, dy = 0;              // Move
};

// Parses a whole script. Events come out ordered by wait, those of one wait in file order.
// On a malformed line returns false with `error` naming the file and the line.
bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<InputEvent>& events, std::string& error);

} // namespace korvax::host
