// The graphics planes, the mode ports and the GDC's status port.
#include "machine/graphics.hpp"

#include "machine/devices.hpp"

#include <cstring>

namespace korvax::machine {

namespace {
constexpr uint16_t MODE = 0x68, MODE_2 = 0x6A, GDC_STATUS = 0xA0;
} // namespace

void Graphics::attach(Bus& bus) {
    bus.attach({MODE, MODE_2, GDC_STATUS}, *this);
}

void Graphics::reset() {
    // Cleared field by field, since the reference to the machine rules out assigning a fresh
    // object. The band counts may stay as they are: the new mark already tells readers that
    // everything changed.
    std::memset(planes_, 0, sizeof planes_);
    written_ = next_write_mark();
    on_ = analog_mode_ = retrace_ = false;
    mode_ = 0;
}

uint8_t Graphics::read_port(uint16_t port) {
    if (port != GDC_STATUS) return 0xFF;
    machine_.keyboard.note_retrace_read();
    // Without a host the level flips at each read, so a loop waiting for either edge still ends.
    // The stored level is what the program saw last.
    retrace_ = machine_.host ? machine_.host->retrace_level(retrace_) : !retrace_;
    return uint8_t(0x04 | (retrace_ ? 0x20 : 0x00)); // FIFO empty, VSYNC in bit 5
}

void Graphics::write_port(uint16_t port, uint8_t value) {
    if (port == MODE_2) analog_mode_ = (value & 0x01) != 0;
}

void Graphics::int18h(Regs& r) {
    switch (r.ah()) {
    case 0x40: on_ = true; break;
    case 0x41: on_ = false; break;
    case 0x42: mode_ = r.ch(); break;
    default: break;
    }
}

} // namespace korvax::machine
