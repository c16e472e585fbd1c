// The I/O bus: a table from every port number to the device that answers on it.
#include "machine/bus.hpp"

namespace korvax::machine {

void Bus::attach(std::initializer_list<uint16_t> ports, PortDevice& device) {
    int n = 1;
    while (n <= device_count_ && devices_[n] != &device) ++n;
    if (n > MAX_DEVICES) return; // the table is sized for every device of the machine
    if (n > device_count_) {
        devices_[n] = &device;
        device_count_ = n;
    }
    for (uint16_t port : ports) device_of_[port] = uint8_t(n); // a later device takes the port
}

} // namespace korvax::machine
