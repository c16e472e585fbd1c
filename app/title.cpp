// The title: five lines of spaced capitals fade in from black, stay, and fade out again. A key or
// a right click in either pause ends the program.
#include "app/program.hpp"

#include "pc98/drivers.hpp"
#include "pc98/keyboard.hpp"
#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "pc98/text.hpp"

namespace korvax {

namespace {

struct TitleLine {
    const char* text;
    uint16_t y;
    uint8_t colour;
};

constexpr TitleLine TITLE[] = {
    {"1 9 9 2", 96, 15},        {"F O R M U L A   1   G R A N D   P R I X", 128, 15},
    {"R O U N D 1 5", 160, 15}, {"I N", 192, 14},
    {"J A P A N", 224, 2},
};

constexpr int FIRST_PAUSE = 55, SECOND_PAUSE = 110;
constexpr uint8_t FADE_STEPS = 32;

// True when the user asked to end the program during the pause.
bool pause(int frames) {
    for (int i = 0; i < frames; ++i) {
        if ((read_key() & 0x00FF) != 0) return true;
        mouse_poll();
        if (drivers.mouse.right_click != 0) return true;
        wait_vsync(1);
    }
    return false;
}

} // namespace

int16_t title_sequence() {
    for (const TitleLine& line : TITLE) {
        uint16_t x = uint16_t((640 - 8 * string_length(line.text)) / 2);
        draw_text(x, line.y, line.colour, line.text);
    }
    if (pause(FIRST_PAUSE)) return 1;
    palette_fade_in(FADE_STEPS, PALETTE_RACE);
    if (pause(SECOND_PAUSE)) return 1;
    palette_fade_out(FADE_STEPS);
    return 0;
}

} // namespace korvax
