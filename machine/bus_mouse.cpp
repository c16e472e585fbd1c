// The bus mouse's 8255 and its timer.
#include "machine/bus_mouse.hpp"

#include <climits>

namespace korvax::machine {

namespace {
constexpr uint16_t PORT_A = 0x7FD9, PORT_C = 0x7FDD, CONTROL = 0x7FDF, TIMER_RATE = 0xBFDB;
} // namespace

void BusMouse::attach(Bus& bus) {
    bus.attach({PORT_A, PORT_C, CONTROL, TIMER_RATE}, *this);
}

void BusMouse::reset() {
    *this = BusMouse{};
}

uint8_t BusMouse::read_port(uint16_t port) {
    switch (port) {
    case PORT_A: return read_port_a();
    case PORT_C: return port_c_;
    default: return 0xFF;
    }
}

void BusMouse::write_port(uint16_t port, uint8_t value) {
    settled_ = false;
    switch (port) {
    case PORT_C: set_port_c(value); break;
    case CONTROL:
        if (value & 0x80) {
            set_port_c(0); // a mode word clears the outputs
        } else {
            uint8_t bit = uint8_t(1 << ((value >> 1) & 7));
            set_port_c((value & 1) ? uint8_t(port_c_ | bit) : uint8_t(port_c_ & ~bit));
        }
        break;
    case TIMER_RATE: rate_code_ = value & 0x03; break;
    default: break;
    }
}

void BusMouse::set_port_c(uint8_t value) {
    bool latch_rises = (value & 0x80) && !(port_c_ & 0x80);
    port_c_ = value;
    if (latch_rises) { // hold and clear: the counts so far are frozen for reading
        latched_x_ = uint8_t(int8_t(counter_x_));
        latched_y_ = uint8_t(int8_t(counter_y_));
        counter_x_ = counter_y_ = 0;
    }
}

uint8_t BusMouse::read_port_a() const {
    uint8_t count = (port_c_ & 0x40) ? latched_y_ : latched_x_;
    uint8_t nibble = (port_c_ & 0x20) ? uint8_t(count >> 4) : uint8_t(count & 0x0F);
    uint8_t lines = 0x50; // middle button and the unused line read as released
    if (!left_down_) lines |= 0x80;
    if (!right_down_) lines |= 0x20;
    return uint8_t(lines | nibble);
}

void BusMouse::set_buttons(bool left_down, bool right_down) {
    if (left_down != left_down_ || right_down != right_down_) settled_ = false;
    left_down_ = left_down;
    right_down_ = right_down;
}

void BusMouse::add_motion(int dx, int dy) {
    // Motion piles up while the interrupt is held back; a pile past what an int holds stays full.
    auto add = [](int& pending, int d) {
        long long sum = (long long)pending + d;
        pending = sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : int(sum);
    };
    add(pending_dx_, dx);
    add(pending_dy_, dy);
    if (pending_dx_ != 0 || pending_dy_ != 0) settled_ = false;
}

void BusMouse::tick() {
    auto piece = [](int& pending) {
        int p = pending > 127 ? 127 : pending < -127 ? -127 : pending;
        pending -= p;
        return p;
    };
    counter_x_ += piece(pending_dx_);
    counter_y_ += piece(pending_dy_);
}

} // namespace korvax::machine
