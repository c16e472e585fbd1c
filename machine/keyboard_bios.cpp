// The keyboard BIOS buffer.
#include "machine/keyboard_bios.hpp"

#include "machine/devices.hpp"

namespace korvax::machine {

void KeyboardBios::reset() {
    head_ = count_ = 0;
    sensed_empty_ = false;
    for (auto& k : keys_) k = 0;
}

uint16_t KeyboardBios::take() {
    uint16_t key = keys_[head_];
    head_ = (head_ + 1) % KEY_BUFFER_SIZE;
    --count_;
    return key;
}

bool KeyboardBios::push(uint16_t key_word) {
    if (count_ == KEY_BUFFER_SIZE) return false;
    keys_[(head_ + count_) % KEY_BUFFER_SIZE] = key_word;
    ++count_;
    return true;
}

void KeyboardBios::int18h(Regs& r) {
    Host* host = machine_.host;
    switch (r.ah()) {
    case 0x00: // take a key, waiting for one if need be
        while (count_ == 0) {
            if (host == nullptr) return;
            host->key_stall();
        }
        r.ax = take();
        break;
    case 0x01: // sense: BH = 1 and AX = the key when one waits, nothing taken
        if (count_ == 0) {
            if (sensed_empty_ && host) host->key_stall();
            sensed_empty_ = true;
        }
        if (count_ > 0) {
            sensed_empty_ = false;
            r.ax = keys_[head_];
            r.set_bh(1);
        } else {
            r.set_bh(0);
        }
        break;
    default: break;
    }
}

} // namespace korvax::machine
