// The layer shell of wlroots-based compositors (and KWin's), client side: its two interfaces as the
// protocol's published description gives them, at version 4, and the requests this program sends.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace korvax::host::layer_shell {

// The interfaces as wl_registry announces them, and the version these tables describe.
constexpr const char* SHELL_NAME = "zwlr_layer_shell_v1";
constexpr const char* SURFACE_NAME = "zwlr_layer_surface_v1";
constexpr uint32_t VERSION = 4;

extern const wl_interface SHELL_INTERFACE;
extern const wl_interface SURFACE_INTERFACE;

// zwlr_layer_shell_v1.layer
enum Layer : uint32_t { BACKGROUND = 0, BOTTOM = 1, TOP = 2, OVERLAY = 3 };
// zwlr_layer_surface_v1.anchor, a bitfield
constexpr uint32_t ANCHOR_TOP = 1, ANCHOR_BOTTOM = 2, ANCHOR_LEFT = 4, ANCHOR_RIGHT = 8;
constexpr uint32_t ANCHOR_ALL = ANCHOR_TOP | ANCHOR_BOTTOM | ANCHOR_LEFT | ANCHOR_RIGHT;
// zwlr_layer_surface_v1.keyboard_interactivity
enum Keyboard : uint32_t { KEYBOARD_NONE = 0, KEYBOARD_EXCLUSIVE = 1, KEYBOARD_ON_DEMAND = 2 };

struct Shell;   // a bound zwlr_layer_shell_v1
struct Surface; // a zwlr_layer_surface_v1

// The layer surface's events, in the protocol's order.
struct SurfaceListener {
    // The size the compositor gives the surface (0: ours to choose), to be acknowledged before
    // the commit that answers it.
    void (*configure)(void* data, Surface* surface, uint32_t serial, uint32_t width,
                      uint32_t height);
    // The surface is gone for good (its output went away, or the compositor will not show it).
    void (*closed)(void* data, Surface* surface);
};

Surface* get_layer_surface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer,
                           const char* name_space);
// Lets go of the shell: its destroy request where the bound version has one (3 on), else the
// proxy alone.
void destroy(Shell* shell);

int add_listener(Surface* surface, const SurfaceListener* listener, void* data);
void set_size(Surface* surface, uint32_t width, uint32_t height);
void set_anchor(Surface* surface, uint32_t anchor);
void set_exclusive_zone(Surface* surface, int32_t zone);
void set_keyboard_interactivity(Surface* surface, Keyboard keyboard);
void ack_configure(Surface* surface, uint32_t serial);
void destroy(Surface* surface);

} // namespace korvax::host::layer_shell
