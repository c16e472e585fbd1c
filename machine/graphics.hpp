// The graphics side of the display: the four planes, the mode ports (68h, 6Ah), the GDC's status
// port (A0h) with the vertical retrace, and the BIOS calls that switch the graphics on and off.
#pragma once

#include "machine/bus.hpp"
#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::machine {

class Graphics final : public PortDevice {
  public:
    explicit Graphics(Machine& machine) : machine_(machine) {}
    void attach(Bus& bus);
    void reset();
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    void int18h(Regs& r); // 40h graphics on, 41h off, 42h display mode

    uint8_t* plane(int p) { return planes_[p & 3]; }
    const uint8_t* plane(int p) const { return planes_[p & 3]; }
    bool on() const { return on_; }

  private:
    Machine& machine_;
    uint8_t planes_[4][PLANE_BYTES] = {};
    bool on_ = false;
    bool analog_mode_ = false;
    uint8_t mode_ = 0;
    bool retrace_ = false;
};

} // namespace korvax::machine
