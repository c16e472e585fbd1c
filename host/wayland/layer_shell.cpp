// The layer shell's interface tables, written from the protocol's published description: each
// request and event in the protocol's order (their opcodes), with its argument signature as
// libwayland reads it (i int, u uint, s string, o object, n new object, ? may be null; a leading
// number is the version that brought it), and the interface of each object argument.
#include "host/wayland/layer_shell.hpp"

#include "xdg-shell-client-protocol.h"

#include <iterator>

namespace korvax::host::layer_shell {

namespace {

// The interfaces of each message's arguments, one entry an argument (null where it is no object).
const wl_interface* GET_LAYER_SURFACE_TYPES[] = {&SURFACE_INTERFACE, &wl_surface_interface,
                                                 &wl_output_interface, nullptr, nullptr};
const wl_interface* GET_POPUP_TYPES[] = {&xdg_popup_interface};
// Enough nulls for the longest message without objects (set_margin, four ints).
const wl_interface* NO_OBJECTS[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message SHELL_REQUESTS[] = {
    {"get_layer_surface", "no?ous", GET_LAYER_SURFACE_TYPES},
    {"destroy", "3", NO_OBJECTS},
};

const wl_message SURFACE_REQUESTS[] = {
    {"set_size", "uu", NO_OBJECTS},
    {"set_anchor", "u", NO_OBJECTS},
    {"set_exclusive_zone", "i", NO_OBJECTS},
    {"set_margin", "iiii", NO_OBJECTS},
    {"set_keyboard_interactivity", "u", NO_OBJECTS},
    {"get_popup", "o", GET_POPUP_TYPES},
    {"ack_configure", "u", NO_OBJECTS},
    {"destroy", "", NO_OBJECTS},
    {"set_layer", "2u", NO_OBJECTS},
};

const wl_message SURFACE_EVENTS[] = {
    {"configure", "uuu", NO_OBJECTS},
    {"closed", "", NO_OBJECTS},
};

// Request opcodes: their places above.
enum : uint32_t { GET_LAYER_SURFACE = 0, SHELL_DESTROY = 1 };
enum : uint32_t {
    SET_SIZE = 0,
    SET_ANCHOR = 1,
    SET_EXCLUSIVE_ZONE = 2,
    SET_KEYBOARD_INTERACTIVITY = 4,
    ACK_CONFIGURE = 6,
    SURFACE_DESTROY = 7,
};
constexpr uint32_t SHELL_DESTROY_SINCE = 3;

wl_proxy* proxy(Shell* p) {
    return reinterpret_cast<wl_proxy*>(p);
}

wl_proxy* proxy(Surface* p) {
    return reinterpret_cast<wl_proxy*>(p);
}

} // namespace

const wl_interface SHELL_INTERFACE = {SHELL_NAME,     VERSION, int(std::size(SHELL_REQUESTS)),
                                      SHELL_REQUESTS, 0,       nullptr};
const wl_interface SURFACE_INTERFACE = {SURFACE_NAME,
                                        VERSION,
                                        int(std::size(SURFACE_REQUESTS)),
                                        SURFACE_REQUESTS,
                                        int(std::size(SURFACE_EVENTS)),
                                        SURFACE_EVENTS};

Surface* get_layer_surface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer,
                           const char* name_space) {
    wl_proxy* p = proxy(shell);
    return reinterpret_cast<Surface*>(
        wl_proxy_marshal_flags(p, GET_LAYER_SURFACE, &SURFACE_INTERFACE, wl_proxy_get_version(p), 0,
                               nullptr, surface, output, uint32_t(layer), name_space));
}

void destroy(Shell* shell) {
    wl_proxy* p = proxy(shell);
    if (wl_proxy_get_version(p) >= SHELL_DESTROY_SINCE)
        wl_proxy_marshal_flags(p, SHELL_DESTROY, nullptr, wl_proxy_get_version(p),
                               WL_MARSHAL_FLAG_DESTROY);
    else
        wl_proxy_destroy(p);
}

int add_listener(Surface* surface, const SurfaceListener* listener, void* data) {
    return wl_proxy_add_listener(
        proxy(surface), reinterpret_cast<void (**)(void)>(const_cast<SurfaceListener*>(listener)),
        data);
}

namespace {

// A request of the layer surface that creates nothing.
template <class... Args>
void send(Surface* surface, uint32_t opcode, uint32_t flags, Args... args) {
    wl_proxy* p = proxy(surface);
    wl_proxy_marshal_flags(p, opcode, nullptr, wl_proxy_get_version(p), flags, args...);
}

} // namespace

void set_size(Surface* surface, uint32_t width, uint32_t height) {
    send(surface, SET_SIZE, 0, width, height);
}

void set_anchor(Surface* surface, uint32_t anchor) {
    send(surface, SET_ANCHOR, 0, anchor);
}

void set_exclusive_zone(Surface* surface, int32_t zone) {
    send(surface, SET_EXCLUSIVE_ZONE, 0, zone);
}

void set_keyboard_interactivity(Surface* surface, Keyboard keyboard) {
    send(surface, SET_KEYBOARD_INTERACTIVITY, 0, uint32_t(keyboard));
}

void ack_configure(Surface* surface, uint32_t serial) {
    send(surface, ACK_CONFIGURE, 0, serial);
}

void destroy(Surface* surface) {
    send(surface, SURFACE_DESTROY, WL_MARSHAL_FLAG_DESTROY);
}

} // namespace korvax::host::layer_shell
