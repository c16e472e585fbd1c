// Scaling the 640 x 400 picture into a host's 32-bit pixels, larger by one of three filters or
// smaller by averaging, and telling which host pixels show a part of the picture. No window
// system here: any host that owns a 32-bit framebuffer can use it.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/geometry.hpp"
#include "host/picture/scaler_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvax::host {

// Where the picture goes in a w x h area: the largest rectangle of its shape (640 x 400, or
// 640 x 480 with aspect_4_3), centred; with the integer filter the largest whole multiple that
// fits (at 4:3 rows cannot all be whole, so the rows keep the 1.2 shape and are blended).
Rect picture_rect(int w, int h, bool aspect_4_3, Filter filter);

// The largest whole scale at which a picture of the shape fits w x h; 0 when not even 1 fits.
int whole_scale_within(int w, int h, bool aspect_4_3);

// One axis of the scaling: host pixels 0..size-1 over picture pixels 0..picture-1. Made larger or
// kept, each host pixel starts from picture pixel source[o] and blends in next[o] (itself where
// nothing is blended) by weight[o]/256. Made smaller, each host pixel is the average of picture
// pixels source[o]..next[o], each weighed by the length it shares with the host pixel: the taps
// from tap_at[o], in 256ths. For each picture pixel the first and last host pixel that shows
// some of it.
// Made smaller, the taps also two by two, as the low and high byte of a word, from
// tap_pairs[pair_at[o]] on (the high byte of the last 0 where the count is odd), where every tap
// fits a byte (byte_taps).
struct ScaleAxis {
    std::vector<int> source, next, weight, first, last, tap_at, pair_at;
    std::vector<uint16_t> taps, tap_pairs;
    bool blends = false;   // some host pixel blends two picture pixels
    bool averages = false; // made smaller
    bool byte_taps = false;
    void build(int size, int picture, bool blend);
};

// Whether the vector path takes 64-byte vectors (sixteen host pixels a step), where the
// processor has them and they may be used: they may at start; use_wide_vectors(false) keeps to
// the 32-byte ones (tests hold each to the portable path) and returns whether they are used.
bool wide_vectors();
bool use_wide_vectors(bool allowed);

class Scaler {
  public:
    // The size of the picture rectangle in host pixels, and the filter. Cheap when unchanged.
    // Smaller than the picture on an axis, every filter averages on that axis.
    void set_size(int w, int h, Filter filter);
    int width() const { return w_; }
    int height() const { return h_; }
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
    // row(sy, first, count, slot) gives picture row sy as 0x00RRGGBB pixels, at least [first,
    // first + count) of them, kept until it is asked for again in the same slot (0 to
    // PICTURE_ROWS - 1).
    template <class Row>
    void run(Row row, uint32_t* origin, int pitch, const Rect& part, uint32_t alpha);
    void build_groups();
    const rows::VectorRows* vector_rows(const uint32_t* row0, bool wide, rows::Spread& s);

    int w_ = -1, h_ = -1;
    Filter filter_ = Filter::nearest;
    ScaleAxis x_, y_;
    // The x axis as the row kernels take it (host/picture/scaler_rows.hpp): the shares four
    // times over, one for each byte of a pixel; made larger, eight host pixels at a time;
    // made smaller, four.
    std::vector<uint16_t> x_shares_, x_group_taps_;
    int x_most_taps_ = 0;
    rows::VectorTables x_vectors_, x_sixteens_;
    // Spread picture rows kept for the host rows that repeat, blend or average them (in the
    // vector kernels' form on their path), and the sums of an averaged row; picture rows made
    // from colour indexes, as many as a kernel takes at once.
    static constexpr int PICTURE_ROWS = std::max(rows::ACROSS_ROWS, rows::DOWN_ROWS);
    rows::Aligned<uint32_t> lines_[rows::ACROSS_ROWS], picture_rows_;
    std::vector<uint16_t> sums_;
};

} // namespace korvax::host
