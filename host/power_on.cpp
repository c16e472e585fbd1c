// The near heap is the room a 64 KiB data segment would leave beside the program's fixed data;
// the far heap is what the host's kernel reports as available.
#include "host/power_on.hpp"

#include "app/program.hpp"
#include "machine/machine.hpp"
#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "pc98/text.hpp"
#include "race/cars.hpp"
#include "view/track.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace korvax::host {

namespace {

constexpr uint32_t DATA_SEGMENT = 65536;
constexpr uint32_t PROGRAM_DATA =
    sizeof(cars) + sizeof(running_order) + sizeof(draw_keys) + sizeof(draw_order) +
    CAR_SHEET_BYTES + 2 * FLAG_IMAGE_BYTES + TEXT_FONT_BYTES + sizeof(palettes) +
    sizeof(PaletteContext) + sizeof(MouseState) + sizeof(driver_table) + 2 * sizeof(TextContext);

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
    return {DATA_SEGMENT - PROGRAM_DATA, available_bytes()};
}

void power_on(const Options& options) {
    machine::reset();
    machine::set_clock_seconds(options.seed_given ? options.seed : uint32_t(std::time(nullptr)));
    FreeMemory memory = measure_free_memory();
    machine::set_free_memory(memory.near_bytes, memory.far_bytes);
}

} // namespace korvax::host
