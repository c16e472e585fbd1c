// The refresh rate of the monitor that shows a window, as the X server's RandR extension tells it.
#pragma once

#include <X11/Xlib.h>

namespace korvax::host {

// Frames a second of the monitor under the window's centre (or of the first monitor lit, when
// none is under it); 0 when the server tells no rate: no RandR, or modes without a dot clock, as
// Xvfb's are.
double display_rate(::Display* dpy, Window window, const XWindowAttributes& attributes);

} // namespace korvax::host
