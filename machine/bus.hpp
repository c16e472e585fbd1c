// The I/O bus: every device registers the ports it answers on; a port with nothing on it reads
// FFh and lets writes fall away, as an open bus does.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace korvax::machine {

// A device as the bus sees it: reads and writes of the ports it registered.
class PortDevice {
  public:
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;

  protected:
    ~PortDevice() = default;
};

class Bus {
  public:
    // The device answers on these ports from now on.
    void attach(std::initializer_list<uint16_t> ports, PortDevice& device);
    uint8_t in(uint16_t port) const {
        PortDevice* d = devices_[device_of_[port]];
        return d ? d->read_port(port) : 0xFF;
    }
    void out(uint16_t port, uint8_t value) const {
        if (PortDevice* d = devices_[device_of_[port]]) d->write_port(port, value);
    }

  private:
    // The device on each port, by its number in devices_ plus one: 0 for nothing.
    uint8_t device_of_[65536] = {};
    static constexpr int MAX_DEVICES = 15;
    PortDevice* devices_[MAX_DEVICES + 1] = {};
    int device_count_ = 0;
};

} // namespace korvax::machine
