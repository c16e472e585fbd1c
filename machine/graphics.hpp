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

    // A plane to write anywhere in: the whole of every plane counts as written.
    uint8_t* plane(int p) {
        written_ = next_write_mark();
        return planes_[p & 3];
    }
    const uint8_t* plane(int p) const { return planes_[p & 3]; }
    // A plane for a driver that says where it drew, with drew().
    uint8_t* plane_to_draw(int p) { return planes_[p & 3]; }
    // Plane bytes first..last (offsets, in any plane) were drawn in.
    void drew(unsigned first, unsigned last) {
        last = last < PLANE_BYTES ? last : PLANE_BYTES - 1;
        for (unsigned b = first / WRITE_BAND_BYTES; b <= last / WRITE_BAND_BYTES; ++b)
            ++band_draws_[b];
    }
    // What was written since a reader last looked: while generation() is the same, a band whose
    // count in band_draws() is the same holds the same bytes in every plane.
    uint32_t generation() const { return written_; }
    const uint32_t* band_draws() const { return band_draws_; }
    bool on() const { return on_; }

  private:
    Machine& machine_;
    uint8_t planes_[4][PLANE_BYTES] = {};
    uint32_t written_ = next_write_mark();
    uint32_t band_draws_[WRITE_BANDS] = {};
    bool on_ = false;
    bool analog_mode_ = false;
    uint8_t mode_ = 0;
    bool retrace_ = false;
};

} // namespace korvax::machine
