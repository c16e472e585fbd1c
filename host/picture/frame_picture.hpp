// The machine's picture as a host on real time holds it between frames, for the scaler.
#pragma once

#include "host/picture/display_changes.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/scaler.hpp"

#include <cstdint>
#include <vector>

namespace korvax::host {

// While the graphics show alone only the changed part of the planes is turned into colour
// indexes; with the text screen over them the whole picture is made again.
class FramePicture {
  public:
    // The order of a pixel's bytes in memory: 0x00RRGGBB words, as window systems take them, or
    // R, G, B and a fourth byte, as a canvas takes them (the blends and averages treat each byte
    // alike, so the scaler serves both).
    enum class Bytes { xrgb, rgba };
    explicit FramePicture(Bytes bytes = Bytes::xrgb);
    // Brings the picture up to date inside `box`; `copy` is the display as last taken.
    void update(const DisplayCopy& copy, const Box& box);
    // `part` of the picture scaled into a host's pixels, as Scaler::scale does, with the
    // overlay's box (if one is shown) over it.
    void scale(Scaler& scaler, uint32_t* origin, int pitch, const Rect& part, uint32_t alpha);
    // For each of the boxes in turn: brings the picture up to date there and, where some host
    // pixels show it, has write(part) scale that part; the parts go to `parts`, and their count
    // is returned.
    template <class Write>
    int update_parts(const DisplayCopy& copy, const Scaler& scaler, const Box* boxes, int count,
                     Rect* parts, Write write) {
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            update(copy, boxes[i]);
            const Rect part = scaler.part_for(boxes[i]);
            if (part.w <= 0 || part.h <= 0) continue;
            write(part);
            parts[shown++] = part;
        }
        return shown;
    }
    // The whole picture in the order of its bytes (made now if it is held as indexes); the
    // address stays.
    const uint32_t* rgb();
    // From now on every part scaled has this box over it (none: null).
    void show(const FpsOverlay* overlay) { overlay_ = overlay; }

  private:
    // The whole picture's pixels, held from the first time they are wanted: while the graphics
    // show alone the indexes serve, and a start-up does not clear a megabyte it may not use yet.
    uint32_t* pixels();
    void render();

    Bytes bytes_;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> indexes_;
    uint32_t colours_[16] = {};
    bool indexed_ = false; // the picture is in indexes_ and colours_, else in pixels_
    const FpsOverlay* overlay_ = nullptr;
};

} // namespace korvax::host
