// The DOS vector calls, the calendar clock and the free memory.
#include "machine/dos.hpp"

namespace korvax::machine {

void Dos::reset() {
    *this = Dos{};
}

void Dos::int21h(Regs& r) {
    switch (r.ah()) {
    case 0x25: vectors_[r.al()] = r.far_code; break;
    case 0x35: r.far_code = vectors_[r.al()]; break;
    default: break;
    }
}

} // namespace korvax::machine
