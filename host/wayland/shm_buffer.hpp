// One picture buffer of a surface: memory of our own shared with the compositor (wl_shm), which
// it reads from a commit until it says it has let go.
#pragma once

#include "host/picture/display_changes.hpp"

#include <wayland-client.h>

#include <cstdint>

namespace korvax::host {

class ShmBuffer {
  public:
    ShmBuffer() = default;
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // Memory for w x h pixels of XRGB8888 and the compositor's buffer over it; false (and
    // nothing held) when the memory cannot be had.
    bool make(wl_shm* shm, int w, int h);

    uint32_t* pixels() const { return pixels_; }
    int pitch() const { return width_; } // in pixels
    int width() const { return width_; }
    int height() const { return height_; }
    wl_buffer* buffer() const { return buffer_; }

    // Committed: the compositor may read it until it sends its release.
    void committed() { busy_ = true; }
    bool busy() const { return busy_; }

    // What changed in the picture since this buffer was last drawn; everything while `whole`.
    Strips behind;
    bool whole = true;

  private:
    static void on_release(void* data, wl_buffer* buffer);
    void release_all();

    uint32_t* pixels_ = nullptr;
    size_t bytes_ = 0;
    int width_ = 0, height_ = 0;
    wl_buffer* buffer_ = nullptr;
    bool busy_ = false;
};

// Adds what `changed` holds to `to`, strip by strip.
void add_strips(Strips& to, const Strips& changed);

} // namespace korvax::host
