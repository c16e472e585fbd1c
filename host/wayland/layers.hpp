// The layer host: the machine on every output of a Wayland compositor, on its overlay layer (for
// an idle daemon) or its background layer.
#pragma once

#include "host/common/options.hpp"

namespace korvax::host {

// Runs the program on the layer the options name until the overlay sees the user back, or a
// signal ends it. Returns the exit status.
int run_layers(const Options& options, ProgramEntry entry);

} // namespace korvax::host
