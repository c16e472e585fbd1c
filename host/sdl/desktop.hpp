// The desktop host: the machine in a real window, on real time.
#pragma once

#include "host/common/options.hpp"

namespace korvax::host {

// Runs the program in a window until it returns or the window is closed. Returns the exit status.
int run_desktop(const Options& options, ProgramEntry entry);

} // namespace korvax::host
