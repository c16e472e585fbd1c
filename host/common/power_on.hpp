// Powering the machine on for a run: the clock and the free-memory figures it reports.
#pragma once

#include "host/common/options.hpp"
#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::host {

struct FreeMemory {
    uint32_t near_bytes; // what a 64 KiB data segment would have left beside the program's data
    uint32_t far_bytes;  // what a 640 KiB PC-9801 would have left above DOS and the program
};

FreeMemory measure_free_memory();

// Powers the machine on and puts the program's state back to its start, so that a run starts as
// from a fresh load even when an earlier one ran in the same process; then sets the clock (the
// seed, or the real time) and the free memory. A host that restarts the program calls this again.
void power_on(const Options& options);

// Runs the program from power-on on a host that ends a run by throwing machine::Stop (a closed
// window, a signal): the exit status, 0 for a stop.
int run_until_stopped(machine::Host& host, const Options& options, ProgramEntry entry);

} // namespace korvax::host
