// The buffers of the layer surfaces: anonymous memory (memfd) mapped here and handed to the
// compositor as a wl_shm pool of one buffer.
#include "host/wayland/shm_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace korvax::host {

void add_strips(Strips& to, const Strips& changed) {
    for (int b = 0; b < Strips::COUNT; ++b) to.strip[b].add(changed.strip[b]);
}

ShmBuffer::~ShmBuffer() {
    release_all();
}

void ShmBuffer::release_all() {
    // The compositor keeps its own mapping of what it still reads.
    if (buffer_) wl_buffer_destroy(buffer_);
    if (pixels_) munmap(pixels_, bytes_);
    buffer_ = nullptr;
    pixels_ = nullptr;
    busy_ = false;
}

bool ShmBuffer::make(wl_shm* shm, int w, int h) {
    release_all();
    const size_t stride = size_t(w) * 4;
    bytes_ = stride * size_t(h);
    const int fd = memfd_create("korvax-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(bytes_)) != 0) {
        close(fd);
        return false;
    }
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return false;
    }
    pixels_ = static_cast<uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, w, h, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
    close(fd);
    static const wl_buffer_listener LISTENER = {.release = on_release};
    wl_buffer_add_listener(buffer_, &LISTENER, this);
    width_ = w;
    height_ = h;
    whole = true;
    behind = Strips{};
    return true;
}

void ShmBuffer::on_release(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy_ = false;
}

} // namespace korvax::host
