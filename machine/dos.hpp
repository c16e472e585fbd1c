// What the program asks of DOS: the interrupt vectors (INT 21h functions 25h set, 35h get),
// the calendar clock and the free-memory figures.
#pragma once

#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::machine {

class Dos {
  public:
    void reset();
    void int21h(Regs& r);
    const FarCode& vector(uint8_t number) const { return vectors_[number]; }

    uint32_t clock = 0; // seconds
    uint32_t near_free = 0, far_free = 0;

  private:
    FarCode vectors_[256] = {};
};

} // namespace korvax::machine
