// The near heap is the room a 64 KiB data segment would leave beside the program's fixed data;
// the far heap is what the host's kernel reports as available.
#include "host/power_on.hpp"

#include "app/program.hpp"
#include "app/snapshot.hpp"
#include "machine/machine.hpp"

#include <cstdio>
#include <ctime>

namespace korvax::host {

namespace {

constexpr uint32_t DATA_SEGMENT = 65536;

uint32_t available_bytes() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    std::fclose(f);
    unsigned long long bytes = kib * 1024;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

} // namespace

FreeMemory measure_free_memory() {
    return {DATA_SEGMENT - program_data_bytes(), available_bytes()};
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
