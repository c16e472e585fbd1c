// The headless host: the machine on virtual time, driven by an input script, writing traces,
// shots, plane dumps and an animated GIF.
#pragma once

#include "host/common/options.hpp"
#include "host/headless/input_script.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvax::host {

// Runs the program on virtual time. Returns the exit status: 0, 1 when an output cannot be
// written, 2 when the input script is malformed.
int run_headless(const Options& options, ProgramEntry entry);

// Something in this process that looks on while a run goes: told at the end of every wait, once
// the input due then is in. It may end the run by throwing machine::Stop.
struct WaitWatcher {
    virtual ~WaitWatcher() = default;
    virtual void after_wait(int64_t wait) = 0;
};

// The same run with its input given as events (options.input_path is not read), watched.
int run_headless(const Options& options, ProgramEntry entry, std::vector<InputEvent> events,
                 WaitWatcher* watcher);

// Writes the program's art as it holds it (car sheet, sign images, font). Returns the status.
int dump_assets(const std::string& dir);

} // namespace korvax::host
