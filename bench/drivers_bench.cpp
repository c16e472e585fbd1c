// What the drivers' busiest drawing costs: wiping the board area, one car image, and a line of
// text in the 8x8 font at an unaligned x.
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/graphics.hpp"
#include "pc98/text.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace korvax;

void BM_FillBoxBoardArea(benchmark::State& state) {
    machine::reset();
    uint8_t colour = 0;
    for (auto _ : state) {
        fill_box(32, 64, 248, 344, colour);
        colour = uint8_t((colour + 1) & 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (248 - 32 + 1) * (344 - 64 + 1)); // pixels
}
BENCHMARK(BM_FillBoxBoardArea);

void BM_PutImage38Rows(benchmark::State& state) {
    machine::reset();
    std::vector<uint8_t> image(38 * IMAGE_ROW_BYTES);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 29 + 7);
    uint16_t y = 9;
    for (auto _ : state) {
        put_image(image.data(), 352, y, 38);
        y = uint16_t(y == 361 ? 9 : y + 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 38); // rows
}
BENCHMARK(BM_PutImage38Rows);

void BM_DrawText80(benchmark::State& state) {
    machine::reset();
    reset_drivers();
    set_font(drivers.text_context, text_font);
    std::string line;
    for (int i = 0; i < 80; ++i) line += char(33 + i % 90);
    for (auto _ : state) {
        draw_text(4, 200, 15, line.c_str()); // 4 pixels off the byte grid, like the title
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 80); // characters
}
BENCHMARK(BM_DrawText80);

} // namespace
