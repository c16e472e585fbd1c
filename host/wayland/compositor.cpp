// The layer host's connection: binding the globals (each checked against the version these
// tables describe), following outputs and seats as they come and go, and reading the socket
// without blocking the pacer.
#include "host/wayland/compositor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <poll.h>

namespace korvax::host {

namespace {

// Owns the connection and turns the registry's announcements into outputs and seats. open()
// connects, collects the globals in one round trip, covers the outputs and makes a second trip for
// their answers; from then on repeated calls of dispatch() send, read and run the listeners, which
// may add or drop outputs while it runs. A failed call leaves its cause in the display, where
// error() finds it. This function names the display for those messages only, with the fallback
// libwayland itself uses.
const char* display_name() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

// The versions these tables and listeners are written for; a compositor may announce more.
constexpr uint32_t COMPOSITOR_VERSION = 4; // damage in buffer pixels
constexpr uint32_t SHM_VERSION = 1;
constexpr uint32_t OUTPUT_VERSION = 3; // its scale, and release
constexpr uint32_t SEAT_VERSION = 5;

template <class T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t announced,
        uint32_t ours) {
    // Asking for more than was announced is a protocol error, and asking for more than ours could
    // bring events the listeners have no entry for. With ours at 4, an announced 6 binds 4 and an
    // announced 2 binds 2.
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(announced, ours)));
}

// Erasing the owning pointer destroys the item, which gives back its proxies. A name that is not
// in the list removes nothing.
template <class List> void forget(List& list, uint32_t name) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [name](const auto& item) { return item->name() == name; }),
               list.end());
}

} // namespace

// libwayland keeps the pointer to this table and does not copy it, so it has to outlive the
// registry.
const wl_registry_listener Compositor::REGISTRY_LISTENER = {.global = on_global,
                                                            .global_remove = on_global_remove};

Compositor::Compositor(const Options& options) : overlay_(options.target == Target::overlay) {
    place_.overlay = overlay_;
    place_.aspect_4_3 = options.aspect_4_3;
    place_.filter = options.filter;
}

Compositor::~Compositor() {
    // Outputs and seats hold proxies of this connection and go first, while it and the globals
    // still stand; the display goes last.
    seats_.clear();
    outputs_.clear();
    if (place_.shell) layer_shell::destroy(place_.shell);
    if (place_.shm) wl_shm_destroy(place_.shm);
    if (place_.compositor) wl_compositor_destroy(place_.compositor);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Disconnecting does not send what is queued, so the destroy requests made above are
        // flushed first.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void Compositor::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
    auto& c = *static_cast<Compositor*>(data);
    const std::string_view is(interface);
    if (is == wl_compositor_interface.name) {
        c.place_.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version,
                                                  COMPOSITOR_VERSION);
    } else if (is == wl_shm_interface.name) {
        c.place_.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, SHM_VERSION);
    } else if (is == layer_shell::SHELL_NAME) {
        c.place_.shell = bind<layer_shell::Shell>(registry, name, &layer_shell::SHELL_INTERFACE,
                                                  version, layer_shell::VERSION);
    } else if (is == wl_output_interface.name) {
        auto* output =
            bind<wl_output>(registry, name, &wl_output_interface, version, OUTPUT_VERSION);
        // The OutputSurface takes over the bound output and releases it in its destructor. The
        // name is kept because a removal tells nothing else.
        c.outputs_.push_back(std::make_unique<OutputSurface>(output, name, c.place_));
        c.outputs_.back()->cover(); // at once, unless the shell is still to come
    } else if (is == wl_seat_interface.name && c.overlay_) {
        // Input is followed for the overlay alone. On the background no seat is bound, so nothing
        // reports to activity_ and it does not end the run.
        auto* seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, SEAT_VERSION);
        c.seats_.push_back(std::make_unique<Seat>(seat, name, c.activity_));
    }
}

// An output unplugged: its surface goes with it. The others carry on.
void Compositor::on_global_remove(void* data, wl_registry*, uint32_t name) {
    auto& c = *static_cast<Compositor*>(data);
    // A removal gives the name without its kind, so both lists are tried; globals in neither, such
    // as the shell, are left as they are.
    forget(c.outputs_, name);
    forget(c.seats_, name);
}

bool Compositor::roundtrip() {
    // The result is the number of events handled, so 0 is a success too; only a negative one is a
    // failure.
    if (wl_display_roundtrip(display_) >= 0) return true;
    std::fprintf(stderr, "korvax: %s\n", error().c_str());
    return false;
}

bool Compositor::open() {
    // Null lets libwayland choose the display from the environment. On failure display_ stays
    // null, which the destructor tests for.
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        std::fprintf(stderr,
                     "korvax: cannot connect to the Wayland compositor '%s'; --overlay and "
                     "--background draw on one\n",
                     display_name());
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, this);
    if (!roundtrip()) return false; // the globals
    // One name is reported even when several are missing: the first in this order.
    const char* missing = place_.compositor == nullptr ? wl_compositor_interface.name
                          : place_.shm == nullptr      ? wl_shm_interface.name
                          : place_.shell == nullptr    ? layer_shell::SHELL_NAME
                                                       : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr,
                     "korvax: the Wayland compositor '%s' offers no %s; --overlay and "
                     "--background need the layer shell (sway, Hyprland, river, labwc, Wayfire, "
                     "KDE Plasma); elsewhere run the window\n",
                     display_name(), missing);
        return false;
    }
    // Outputs announced before the shell could not be covered then. For those that already have a
    // surface, cover() returns at once.
    for (auto& o : outputs_) o->cover();
    // The outputs and seats were bound inside the first round trip, so their own events need a
    // second one.
    return roundtrip(); // what the outputs and seats say of themselves
}

bool Compositor::dispatch(const timespec* timeout) {
    static const timespec NOW{};
    // Reading can be prepared only while the queue is empty, so events already read are handled
    // first. Once this succeeds, each path below has to either read or cancel.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return false;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) { // EAGAIN: the rest goes next time
        wl_display_cancel_read(display_);
        return false;
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    // A timeout gives 0 and a signal -1, and both cancel the read without counting as a failure. A
    // hangup counts as ready, so the read that follows finds the broken connection.
    if (ppoll(&p, 1, timeout ? timeout : &NOW, nullptr) > 0) {
        if (wl_display_read_events(display_) < 0) return false;
    } else {
        wl_display_cancel_read(display_);
    }
    // Reading only puts the events in the queue; their listeners run here.
    return wl_display_dispatch_pending(display_) >= 0;
}

void Compositor::flush() {
    wl_display_flush(display_); // a broken connection shows at the next read
}

std::string Compositor::error() const {
    const int e = wl_display_get_error(display_);
    // Only after EPROTO does the display hold the details of a protocol error: the interface, the
    // object and the code.
    if (e == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return std::string("the Wayland compositor refused a request (") +
               (interface ? interface->name : "?") + " error " + std::to_string(code) + ")";
    }
    // Where the display recorded no error of its own, the message falls back to that of EPIPE, not
    // to a text that says success.
    return std::string("lost the connection to the Wayland compositor '") + display_name() + "' (" +
           std::strerror(e != 0 ? e : EPIPE) + ")";
}

double Compositor::refresh_hz() const {
    // Outputs are asked in the order they were announced, and one that has told no rate is passed
    // over. The answer can change as outputs come and go.
    for (const auto& o : outputs_)
        if (o->refresh_hz() > 0) return o->refresh_hz();
    return 0;
}

} // namespace korvax::host
