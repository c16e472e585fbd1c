// The window itself: opening it at a scale that fits the desktop, fullscreen with or without a
// window manager, and the rate of its display.
#pragma once

#include "host/common/options.hpp"

#include <SDL.h>

namespace korvax::host {

// Fullscreen at the desktop's own mode. Without a window manager to honour that request (a bare X
// session, a kiosk) the window itself is made to cover the screen; this is where it was before.
struct WindowedPlace {
    bool covering = false;
    int x = 0, y = 0, w = 0, h = 0;
};

void set_fullscreen(SDL_Window* window, bool on, WindowedPlace& place);

// Starts SDL's video and opens the window as the options ask; nullptr, with a message that
// names --headless, when there is no display for it. Off X the window has a renderer
// (SDL_GetRenderer), through which its picture is shown.
SDL_Window* open_window(const Options& options, WindowedPlace& place);

// The machine's rate: the one asked for, or with --hz display the refresh rate SDL reports for
// the window's display.
double machine_rate(SDL_Window* window, const Options& options);

} // namespace korvax::host
