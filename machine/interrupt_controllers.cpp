// The two interrupt controllers.
#include "machine/interrupt_controllers.hpp"

namespace korvax::machine {

namespace {
constexpr uint16_t MASTER_COMMAND = 0x00, MASTER_MASK = 0x02;
constexpr uint16_t SLAVE_COMMAND = 0x08, SLAVE_MASK = 0x0A;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
} // namespace

void InterruptControllers::attach(Bus& bus) {
    bus.attach({MASTER_COMMAND, MASTER_MASK, SLAVE_COMMAND, SLAVE_MASK}, *this);
}

void InterruptControllers::reset() {
    *this = InterruptControllers{};
}

uint8_t InterruptControllers::read_port(uint16_t port) {
    switch (port) {
    case MASTER_MASK: return master_mask_;
    case SLAVE_MASK: return slave_mask_;
    default: return 0xFF;
    }
}

void InterruptControllers::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    case MASTER_COMMAND: break; // end of interrupt on the master: the mouse is the slave's
    case SLAVE_COMMAND:
        // Until this value arrives the mouse line stays shut, even after the handler has returned.
        // Other commands leave the line as it is.
        if (value == END_OF_INTERRUPT) mouse_in_service_ = false;
        break;
    case MASTER_MASK: master_mask_ = value; break;
    case SLAVE_MASK: slave_mask_ = value; break;
    default: break;
    }
}

bool InterruptControllers::mouse_line_open() const {
    // Both masks start with the mouse's bit set, BFh having bit 7 and FFh bit 5, so the line is
    // shut after a reset. Writing 3Fh to the master's mask and DFh to the slave's opens it.
    return !mouse_in_service_ && !(master_mask_ & 0x80) && !(slave_mask_ & 0x20);
}

} // namespace korvax::machine
