// Keeping the picture between frames: indexes for the changed box, or the whole picture made.
#include "host/picture/frame_picture.hpp"

#include "machine/machine.hpp"

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

namespace {

// 0x00RRGGBB as the bytes R, G, B, 0 of a little-endian word.
uint32_t rgba_bytes(uint32_t rgb) {
    // Red and blue change places and the top byte is cleared: 0x00112233 becomes 0x00332211.
    return (rgb & 0x0000FF00u) | (rgb >> 16 & 0xFFu) | (rgb & 0xFFu) << 16;
}

} // namespace

FramePicture::FramePicture(Bytes bytes)
    : bytes_(bytes), indexes_(size_t(SCREEN_W) * SCREEN_H, 0) {}

uint32_t* FramePicture::pixels() {
    // Sized once and never again, which is why the address rgb() hands out stays good.
    if (pixels_.empty()) pixels_.assign(size_t(SCREEN_W) * SCREEN_H, 0);
    return pixels_.data();
}

void FramePicture::render() {
    machine::render(pixels());
    if (bytes_ == Bytes::rgba)
        for (uint32_t& p : pixels_) p = rgba_bytes(p);
}

void FramePicture::update(const DisplayCopy& copy, const Box& box) {
    indexed_ = copy.graphics_on && !copy.text_shows();
    if (!indexed_) {
        render();
        return;
    }
    // One palette serves every index held, so a changed colour also reaches pixels outside `box`
    // once they are scaled.
    machine::palette_rgb(colours_);
    if (bytes_ == Bytes::rgba)
        for (uint32_t& c : colours_) c = rgba_bytes(c);
    // Widened to whole plane bytes of eight pixels: x0 = 10, x1 = 17 give first = 1, bytes = 2,
    // pixels 8 to 23.
    const int first = box.x0 / 8, bytes = box.x1 / 8 - first + 1;
    for (int y = box.y0; y <= box.y1; ++y)
        machine::plane_indexes(y * (SCREEN_W / 8) + first, bytes, indexes_.data());
}

void FramePicture::scale(Scaler& scaler, uint32_t* origin, int pitch, const Rect& part,
                         uint32_t alpha) {
    if (indexed_)
        scaler.scale_indexed(indexes_.data(), colours_, origin, pitch, part, alpha);
    else
        scaler.scale(pixels(), origin, pitch, part, alpha);
    // Last, because the overlay dims the pixels just scaled; it takes the part's own first pixel,
    // not the rectangle's.
    if (overlay_ != nullptr)
        overlay_->draw(origin + int64_t(part.y) * pitch + part.x, pitch, part, scaler.width(),
                       scaler.height(), alpha);
}

const uint32_t* FramePicture::rgb() {
    // pixels_ may be stale here; indexed_ stays set, so each call renders anew.
    if (indexed_) render();
    return pixels();
}

} // namespace korvax::host
