// The headless host: the machine on virtual time, driven by an input script, writing traces,
// shots, plane dumps and an animated GIF.
#pragma once

#include "host/options.hpp"

#include <string>

namespace korvax::host {

// Runs the program on virtual time. Returns the exit status: 0, 1 when an output cannot be
// written, 2 when the input script is malformed.
int run_headless(const Options& options, ProgramEntry entry);

// Writes the program's art as it holds it (car sheet, sign images, font). Returns the status.
int dump_assets(const std::string& dir);

} // namespace korvax::host
