// The information box shown on the text screen when the program is started with an argument.
#include "app/program.hpp"

#include "machine/machine.hpp"

#include <cstdio>

namespace korvax {

namespace {

// Prints a framed box, a key prompt and the free heap sizes at positions the caller chooses, all
// through the machine's text console. Nothing here waits for the key; the caller does that after
// both functions have printed.
#define H "\x86\xA2" // the two-byte box-drawing characters, each two columns wide
#define V "\x86\xA4"
#define TL "\x86\xAE"
#define TR "\x86\xB2"
#define BL "\x86\xB6"
#define BR "\x86\xBA"
#define H20 H H H H H H H H H H H H H H H H H H H H

constexpr const char* INFO_LINES[] = {
    TL H20 TR,
    V "<<< Slumberlattice [KORVAX] ver.0.00 >>>" V,
    V "                                        " V,
    V "           for PC-9801 Series           " V,
    V "                                        " V,
    V "    (c) 1992 the KORVAX pit crew        " V,
    BL H20 BR,
};

#undef H20
#undef BR
#undef BL
#undef TR
#undef TL
#undef V
#undef H

constexpr bool box_closes() {
    for (const char* line : INFO_LINES) {
        int n = 0;
        while (line[n] != '\0') ++n;
        if (n != 44) return false; // 40 characters between two two-byte frame characters
    }
    return true;
}
static_assert(box_closes(), "every line of the box is 44 bytes, 44 columns");

// Each value is both an index into INFO_LINES and a row offset, so it must stay below the seven
// lines.
constexpr int OFFSETS[] = {0, 1, 2, 3, 4, 5, 6};
constexpr int PROMPT_OFFSET = 9;

void print_at(int column, int row, const char* text) {
    machine::console_locate(column, row);
    machine::console_print(text);
}

} // namespace

void show_info_screen(int column, int row) {
    for (int k : OFFSETS) print_at(column, row + k, INFO_LINES[k]);
    print_at(column, row + PROMPT_OFFSET, "            --- Hit Any Key ---");
}

void show_free_memory(int column, int row) {
    char line[64];
    // The shift turns bytes into whole kbytes, rounding down: 46079 bytes shows as 44.
    std::snprintf(line, sizeof line, "near heap avairable memory : %5ukbytes",
                  unsigned(uint16_t(machine::free_near_bytes() >> 10)));
    print_at(column, row, line);
    std::snprintf(line, sizeof line, "far  heap avairable memory : %5lukbytes",
                  static_cast<unsigned long>(machine::free_far_bytes() >> 10));
    print_at(column, row + 1, line);
}

} // namespace korvax
