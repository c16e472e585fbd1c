// The analog palette.
#include "machine/analog_palette.hpp"

namespace korvax::machine {

void AnalogPalette::attach(Bus& bus) {
    bus.attach({0xA8, 0xAA, 0xAC, 0xAE}, *this);
}

void AnalogPalette::reset() {
    *this = AnalogPalette{};
}

void AnalogPalette::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    // The index stays where it is after a level write, so one write here serves all three levels,
    // in any order. The mask keeps it within the sixteen entries.
    case 0xA8: index_ = value & 0x0F; break;
    case 0xAE: levels_[index_][0] = value & 0x0F; break;
    case 0xAA: levels_[index_][1] = value & 0x0F; break;
    case 0xAC: levels_[index_][2] = value & 0x0F; break;
    default: break;
    }
}

void AnalogPalette::rgb(uint32_t colours[16]) const {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = levels_[i]; // blue, green, red, 4 bits each
        // Times 17 repeats the nibble in both halves of the byte: 0 stays 0, 8 becomes 136 and 15
        // becomes 255.
        colours[i] = uint32_t(e[2] * 17) << 16 | uint32_t(e[1] * 17) << 8 | uint32_t(e[0] * 17);
    }
}

} // namespace korvax::machine
