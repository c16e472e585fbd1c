// One stand-in PC-9801: the bus and the devices on it, the CPU's interrupt flag, and the host
// that gives it time. The free functions of machine.hpp reach the current one.
#pragma once

#include "machine/analog_palette.hpp"
#include "machine/bus.hpp"
#include "machine/bus_mouse.hpp"
#include "machine/dos.hpp"
#include "machine/graphics.hpp"
#include "machine/interrupt_controllers.hpp"
#include "machine/keyboard_bios.hpp"
#include "machine/machine.hpp"
#include "machine/text_screen.hpp"

namespace korvax::machine {

class Machine {
  public:
    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Power on: every device as the machine starts. The host stays attached.
    void reset();

    uint8_t in(uint16_t port) { return bus.in(port); }
    void out(uint16_t port, uint8_t value) { bus.out(port, value); }
    void int18h(Regs& r);
    void int21h(Regs& r) { dos.int21h(r); }

    // The mouse interrupt: raised at a timer tick when every gate on its way is open.
    bool mouse_interrupt_enabled() const;
    bool mouse_tick();
    unsigned mouse_ticks(unsigned ticks);

    Display display() const;
    void render(uint32_t* pixels) const;
    int render_indexes(uint8_t* indexes, uint32_t colours[32]) const;
    void plane_indexes(int first, int count, uint8_t* indexes) const;

    Host* host = nullptr;
    bool interrupts_enabled = true; // the CPU's interrupt flag

    Bus bus;
    Graphics graphics{*this};
    InterruptControllers interrupt_controllers;
    AnalogPalette palette;
    BusMouse mouse;
    KeyboardBios keyboard{*this};
    TextScreen text;
    Dos dos;

  private:
    static bool same_code(const FarCode& a, const FarCode& b) {
        return a.code == b.code && a.context == b.context && a.quiet == b.quiet;
    }
    FarCode settled_for_; // the handler that ran at the latest tick
};

} // namespace korvax::machine
