// The keyboard through the BIOS, and the vertical sync from the GDC status port.
#include "pc98/keyboard.hpp"

#include "machine/machine.hpp"

namespace korvax {

const uint8_t edit_key_codes[10] = {
    0x03, // 36h ROLL UP
    0x12, // 37h ROLL DOWN
    0x0F, // 38h INS
    0x07, // 39h DEL
    0x05, // 3Ah cursor up
    0x13, // 3Bh cursor left
    0x04, // 3Ch cursor right
    0x18, // 3Dh cursor down
    0x01, // 3Eh HOME CLR
    0x06, // 3Fh HELP
};

uint16_t read_key() {
    machine::Regs r;
    r.set_ah(0x01); // sense
    machine::int18h(r);
    if (r.bh() == 0) return 0;
    r = {};
    r.set_ah(0x00); // take
    machine::int18h(r);
    uint8_t scan = r.ah(), code = r.al();
    if (code != 0) return uint16_t(scan << 8 | code);
    if (scan >= 0x36 && scan <= 0x3F) return uint16_t(scan << 8 | edit_key_codes[scan - 0x36]);
    return uint16_t(scan << 8);
}

void wait_vsync(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) wait_vsync_once();
}

void wait_vsync_once() {
    constexpr uint8_t VSYNC = 0x20;
    while ((machine::in(0xA0) & VSYNC) == 0) {
    }
    while ((machine::in(0xA0) & VSYNC) != 0) {
    }
}

} // namespace korvax
