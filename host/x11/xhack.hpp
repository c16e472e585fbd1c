// The screensaver host: the machine drawn into an X window that someone else owns.
#pragma once

#include "host/common/options.hpp"

namespace korvax::host {

// Runs the program on the root window (or $XSCREENSAVER_WINDOW) or in the window named by
// --window-id, on real time and without input, until a signal ends it. Returns the exit status.
int run_xhack(const Options& options, ProgramEntry entry);

} // namespace korvax::host
