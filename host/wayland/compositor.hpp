// The connection to a Wayland compositor for the layer host: its globals as they come and go
// (outputs above all, each covered as it appears), and the reading of what it sends.
#pragma once

#include "host/common/options.hpp"
#include "host/wayland/activity.hpp"
#include "host/wayland/layer_shell.hpp"
#include "host/wayland/output_surface.hpp"
#include "host/wayland/seat.hpp"

#include <wayland-client.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace korvax::host {

class Compositor {
  public:
    explicit Compositor(const Options& options);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Connects and learns the globals and the outputs; false, with one line on stderr, when
    // there is no compositor or it lacks what the layers need.
    bool open();

    // Sends what waits, reads what the compositor sent (waiting for it up to `timeout`, or not
    // at all when null) and runs the listeners. False once the connection is broken; `error()`
    // then says why.
    bool dispatch(const timespec* timeout);
    // Sends what waits, without reading.
    void flush();
    std::string error() const;

    std::vector<std::unique_ptr<OutputSurface>>& outputs() { return outputs_; }
    const Activity& activity() const { return activity_; }
    // The refresh rate of the first output that tells one, in Hz; 0 when none does.
    double refresh_hz() const;

  private:
    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version);
    static void on_global_remove(void* data, wl_registry* registry, uint32_t name);
    static const wl_registry_listener REGISTRY_LISTENER;
    bool roundtrip();

    const bool overlay_;
    LayerPlace place_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    Activity activity_;
    std::vector<std::unique_ptr<Seat>> seats_;
    std::vector<std::unique_ptr<OutputSurface>> outputs_;
};

} // namespace korvax::host
