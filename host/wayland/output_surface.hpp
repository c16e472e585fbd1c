// One output of the compositor and the layer surface that covers it: its size and scale as the
// compositor gives them, and its buffers, into which the picture is scaled letterboxed.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/picture/scaler.hpp"
#include "host/wayland/layer_shell.hpp"
#include "host/wayland/shm_buffer.hpp"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace korvax::host {

// What a layer surface is made with: the compositor's globals and how the options place it.
struct LayerPlace {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    layer_shell::Shell* shell = nullptr;
    bool overlay = true; // else the background layer, which takes no input
    bool aspect_4_3 = false;
    Filter filter = Filter::sharp;
};

class OutputSurface {
  public:
    // Buffers a surface keeps at most: one shown, one the compositor may still read, one to draw.
    static constexpr int MOST_BUFFERS = 3;

    // `place` is the compositor's, and may gain its shell later: cover() waits for it.
    OutputSurface(wl_output* output, uint32_t name, const LayerPlace& place);
    ~OutputSurface();
    OutputSurface(const OutputSurface&) = delete;
    OutputSurface& operator=(const OutputSurface&) = delete;

    uint32_t name() const { return name_; }
    // The refresh rate of the output's current mode in Hz; 0 while unknown.
    double refresh_hz() const { return refresh_mhz_ / 1000.0; }

    // The layer surface on the output (once the shell is there).
    void cover();
    // Every buffer is behind by what changed.
    void changed(const Strips& changed);
    // And by the part of the picture under the --fps box, whose lines were taken again.
    void fps_changed();
    // Whether a commit is due: the surface is new, resized, or some change is not yet shown.
    bool due() const { return due_; }
    // Draws into a buffer the compositor has let go and commits it; `waiting` when it holds
    // them all (what changed waits in the buffers for the next time).
    enum class Drawn { yes, waiting, no_memory };
    Drawn draw(FramePicture& picture, const DisplayCopy& copy);

  private:
    static void on_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t);
    static void on_mode(void* data, wl_output*, uint32_t flags, int32_t, int32_t, int32_t refresh);
    static void on_done(void* data, wl_output*);
    static void on_scale(void* data, wl_output*, int32_t factor);
    static void on_name(void*, wl_output*, const char*);
    static void on_description(void*, wl_output*, const char*);
    static void on_configure(void* data, layer_shell::Surface*, uint32_t serial, uint32_t width,
                             uint32_t height);
    static void on_closed(void* data, layer_shell::Surface*);
    static const wl_output_listener OUTPUT_LISTENER;
    static const layer_shell::SurfaceListener SURFACE_LISTENER;

    void drop_layer();
    ShmBuffer* free_buffer();
    void fill(ShmBuffer& b, FramePicture& picture, const DisplayCopy& copy);

    wl_output* output_;
    uint32_t name_;
    const LayerPlace& place_;
    int32_t scale_ = 1, announced_scale_ = 1;
    int32_t refresh_mhz_ = 0;
    wl_surface* surface_ = nullptr;
    layer_shell::Surface* layer_ = nullptr;
    bool configured_ = false, due_ = false, ack_due_ = false;
    uint32_t serial_ = 0;
    int width_ = 0, height_ = 0; // in the output's points, as configured
    int buffer_scale_ = 0;       // the scale last committed
    Rect area_;                  // the picture's place in the buffers
    Scaler scaler_;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

} // namespace korvax::host
