// The keyboard BIOS: its buffer of 16 key words and INT 18h functions 00h (take a key, waiting
// for one) and 01h (sense). Sensing an empty buffer twice with nothing in between is a wait for
// a key, which the host is told of.
#pragma once

#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::machine {

class KeyboardBios {
  public:
    explicit KeyboardBios(Machine& machine) : machine_(machine) {}
    void reset();
    void int18h(Regs& r);
    bool push(uint16_t key_word); // false when the buffer is full and the key is lost
    int waiting() const { return count_; }
    // A look at the retrace is something in between two senses.
    void note_retrace_read() { sensed_empty_ = false; }

  private:
    uint16_t take();

    Machine& machine_;
    uint16_t keys_[KEY_BUFFER_SIZE] = {};
    int head_ = 0, count_ = 0;
    bool sensed_empty_ = false;
};

} // namespace korvax::machine
