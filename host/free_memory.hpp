// Free-memory figures for the information screen, measured on the host.
#pragma once

#include <cstdint>

namespace korvax::host {

struct FreeMemory {
    uint32_t near_bytes; // what a 64 KiB data segment would have left beside the program's data
    uint32_t far_bytes;  // memory the host can still hand out, capped at 32 bits
};

FreeMemory measure_free_memory();

} // namespace korvax::host
