// The two interrupt controllers, master and slave: their masks and the slave's in-service bit
// of the mouse line, cleared by an end-of-interrupt. Ports 00h/02h (master), 08h/0Ah (slave).
#pragma once

#include "machine/bus.hpp"

namespace korvax::machine {

class InterruptControllers final : public PortDevice {
  public:
    void attach(Bus& bus);
    void reset();
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    // The mouse's line: IR5 of the slave, cascaded on IR7 of the master.
    bool mouse_line_open() const;
    void take_mouse_interrupt() { mouse_in_service_ = true; }

  private:
    uint8_t master_mask_ = 0xBF;
    uint8_t slave_mask_ = 0xFF;
    bool mouse_in_service_ = false;
};

} // namespace korvax::machine
