// The bus mouse behind its 8255: port A (7FD9h) reads the buttons and one nibble of a latched
// count, port C (7FDDh) selects it, latches and holds the interrupt off, the control port
// (7FDFh) sets port C bits or the mode; the timer's rate port (BFDBh) sets 120, 60, 30 or 15
// interrupts a second.
#pragma once

#include "machine/bus.hpp"

#include <cstdint>

namespace korvax::machine {

class BusMouse final : public PortDevice {
  public:
    void attach(Bus& bus);
    void reset();
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    void set_buttons(bool left_down, bool right_down);
    void add_motion(int dx, int dy);
    // One timer tick: the counters take the next piece of motion, at most 127 per axis.
    void tick();
    bool interrupt_held_off() const { return (port_c_ & 0x10) != 0; }
    unsigned rate_hz() const { return 120u >> rate_code_; }
    // After a run of the handler: it has read every count there was, and from now on would read
    // the same lines again, until the buttons change, motion comes or a port is written.
    void handler_ran() {
        settled_ = pending_dx_ == 0 && pending_dy_ == 0 &&
                   (counter_x_ | counter_y_ | latched_x_ | latched_y_) == 0;
    }
    bool settled() const { return settled_; }

  private:
    void set_port_c(uint8_t value);
    uint8_t read_port_a() const;

    uint8_t port_c_ = 0x10; // the interrupt held off until a driver lets it through
    int counter_x_ = 0, counter_y_ = 0;
    uint8_t latched_x_ = 0, latched_y_ = 0;
    int pending_dx_ = 0, pending_dy_ = 0;
    bool left_down_ = false, right_down_ = false;
    uint8_t rate_code_ = 0;
    bool settled_ = false;
};

} // namespace korvax::machine
