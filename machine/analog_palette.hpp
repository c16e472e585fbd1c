// The analog palette: sixteen entries of 4-bit blue, green and red levels, chosen by the index
// port A8h and written through AEh (blue), AAh (green) and ACh (red).
#pragma once

#include "machine/bus.hpp"

#include <cstdint>

namespace korvax::machine {

class AnalogPalette final : public PortDevice {
  public:
    void attach(Bus& bus);
    void reset();
    uint8_t read_port(uint16_t) override { return 0xFF; } // write-only
    void write_port(uint16_t port, uint8_t value) override;

    // Levels 0..15 as last written: blue, green, red.
    const uint8_t (&levels() const)[16][3] { return levels_; }
    // The 16 entries as shown, 0x00RRGGBB (levels x 17).
    void rgb(uint32_t colours[16]) const;

  private:
    uint8_t index_ = 0;
    uint8_t levels_[16][3] = {};
};

} // namespace korvax::machine
