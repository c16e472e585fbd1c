// Scaling the 640 x 400 picture into a host's 32-bit pixels, by one of three filters, and telling
// which host pixels show a part of the picture. No window system here: any host that owns a
// 32-bit framebuffer can use it.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/geometry.hpp"

#include <cstdint>
#include <vector>

namespace korvax::host {

// Where the picture goes in a w x h area: the largest rectangle of its shape (640 x 400, or
// 640 x 480 with aspect_4_3), centred; with the integer filter the largest whole multiple that
// fits (at 4:3 rows cannot all be whole, so the rows keep the 1.2 shape and are blended).
Rect picture_rect(int w, int h, bool aspect_4_3, Filter filter);

// The largest whole scale at which a picture of the shape fits w x h; 0 when not even 1 fits.
int whole_scale_within(int w, int h, bool aspect_4_3);

class Scaler {
  public:
    // The size of the picture rectangle in host pixels, and the filter. Cheap when unchanged.
    void set_size(int w, int h, Filter filter);
    // The host pixels, relative to the picture rectangle, that show some of the picture's box.
    Rect part_for(const Box& box) const;
    // Writes `part` (relative to the rectangle) of the scaled picture: `origin` is the host pixel
    // of the rectangle's top left corner, `pitch` the host's row length in pixels. `alpha` is
    // ORed into every pixel written.
    void scale(const uint32_t* pixels, uint32_t* origin, int pitch, const Rect& part,
               uint32_t alpha);
    // The same from colour indexes (640 x 400, a byte each) through 16 colours.
    void scale_indexed(const uint8_t* indexes, const uint32_t colours[16], uint32_t* origin,
                       int pitch, const Rect& part, uint32_t alpha);

  private:
    // One axis: for each host pixel the picture pixel it starts from, the one blended in (itself
    // where none is) and its share (0..255); for each picture pixel the first and last host pixel
    // using it.
    struct Axis {
        std::vector<int> source, next, weight, first, last;
        bool blends = false; // some host pixel blends two picture pixels
        void build(int size, int picture, bool blend);
    };
    // row(sy, first, count) gives picture row sy as 0x00RRGGBB pixels, at least [first,
    // first + count) of them.
    template <class Row>
    void run(Row row, uint32_t* origin, int pitch, const Rect& part, uint32_t alpha);

    int w_ = -1, h_ = -1;
    Filter filter_ = Filter::nearest;
    Axis x_, y_;
    std::vector<uint16_t> x_shares_; // x_.weight four times over, one for each byte of a pixel
    std::vector<uint32_t> lines_[2], from_[2], picture_row_;
    int line_row_[2] = {-1, -1};
};

} // namespace korvax::host
