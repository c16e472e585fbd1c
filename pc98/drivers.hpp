// The drivers' state in one record: the mouse, the text contexts and the palette context.
#pragma once

#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "pc98/text.hpp"

namespace korvax {

struct DriverState {
    MouseState mouse;
    // While it is current, text output stores positions but draws nothing: it has no font.
    TextContext default_text_context;
    TextContext text_context;
    TextContext* current_text_context; // the context all text output uses
    PaletteContext palette_context;
    PaletteContext* active_palette; // the context every palette operation works on
};

extern DriverState drivers;

// Puts the drivers back to their power-on values.
void reset_drivers();

} // namespace korvax
