// Powering the machine on for a run: the clock and the free-memory figures it reports.
#pragma once

#include "host/options.hpp"

#include <cstdint>

namespace korvax::host {

struct FreeMemory {
    uint32_t near_bytes; // what a 64 KiB data segment would have left beside the program's data
    uint32_t far_bytes;  // memory the host can still hand out, capped at 32 bits
};

FreeMemory measure_free_memory();

// Resets the machine and sets its clock (the seed, or the real time) and free memory.
void power_on(const Options& options);

} // namespace korvax::host
