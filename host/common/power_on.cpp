// The near heap is the room a 64 KiB data segment would leave beside the program's fixed data;
// the far heap is what a PC-9801 with 640 KiB would have left above DOS and the program.
#include "host/common/power_on.hpp"

#include "app/program.hpp"
#include "app/snapshot.hpp"
#include "machine/machine.hpp"

#include <ctime>

namespace korvax::host {

namespace {

constexpr uint32_t DATA_SEGMENT = 65536;

// Conventional memory of a 640 KiB PC-9801, less DOS with its buffers and resident command
// interpreter, less the program itself: one code segment and its 64 KiB data segment.
constexpr uint32_t CONVENTIONAL_MEMORY = 640 * 1024;
constexpr uint32_t DOS_RESIDENT = 56 * 1024;
constexpr uint32_t PROGRAM_CODE = 32 * 1024;
constexpr uint32_t FAR_HEAP = CONVENTIONAL_MEMORY - DOS_RESIDENT - PROGRAM_CODE - DATA_SEGMENT;
static_assert(FAR_HEAP / 1024 <= 99999, "the far heap's figure fits its five places");

} // namespace

FreeMemory measure_free_memory() {
    return {DATA_SEGMENT - program_data_bytes(), FAR_HEAP};
}

void power_on(const Options& options) {
    machine::reset();
    reset_program();
    machine::set_clock_seconds(options.seed_given ? options.seed : uint32_t(std::time(nullptr)));
    FreeMemory memory = measure_free_memory();
    machine::set_free_memory(memory.near_bytes, memory.far_bytes);
}

int run_until_stopped(machine::Host& host, const Options& options, ProgramEntry entry) {
    machine::attach_host(&host);
    power_on(options);
    int status = 0;
    try {
        status = entry(options.program_argc);
    } catch (const machine::Stop&) {
        status = 0;
    }
    machine::attach_host(nullptr);
    return status;
}

} // namespace korvax::host
