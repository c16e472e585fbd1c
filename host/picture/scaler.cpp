// The picture scaled by nearest neighbour, by whole factors, or by a whole factor and a blend;
// made smaller, averaged. Here where the picture goes and which rows are made how; the axes are
// built in scaler_axis.cpp, and the kernels that make the rows are declared in scaler_rows.hpp.
#include "host/picture/scaler.hpp"

#include "host/picture/scaler_rows.hpp"
#include "machine/render.hpp"

#include <algorithm>
#include <cstring>

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

int whole_scale_within(int w, int h, bool aspect_4_3) {
    const int shape_h = aspect_4_3 ? 480 : SCREEN_H;
    return std::max(0, std::min(w / SCREEN_W, h / shape_h));
}

Rect picture_rect(int w, int h, bool aspect_4_3, Filter filter) {
    const int shape_h = aspect_4_3 ? 480 : SCREEN_H;
    Rect r;
    int whole = filter == Filter::integer ? whole_scale_within(w, h, aspect_4_3) : 0;
    if (whole > 0) {
        r.w = SCREEN_W * whole;
        r.h = shape_h * whole;
    } else if (int64_t(w) * shape_h <= int64_t(h) * SCREEN_W) {
        r.w = w;
        r.h = int(int64_t(w) * shape_h / SCREEN_W);
    } else {
        r.h = h;
        r.w = int(int64_t(h) * SCREEN_W / shape_h);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// Made smaller, four host pixels at a time: each one's taps, as many for each (those past its
// last weigh 0), four times over for the bytes of a pixel.
void Scaler::build_groups() {
    const int groups = (w_ + 3) / 4;
    x_most_taps_ = 0;
    for (int o = 0; o < w_; ++o)
        x_most_taps_ = std::max(x_most_taps_, x_.next[size_t(o)] - x_.source[size_t(o)] + 1);
    x_group_taps_.assign(16 * size_t(groups) * size_t(x_most_taps_), 0);
    for (int o = 0; o < w_; ++o)
        for (int t = 0; t <= x_.next[size_t(o)] - x_.source[size_t(o)]; ++t)
            for (int byte = 0; byte < 4; ++byte)
                x_group_taps_[16 * (size_t(o / 4) * size_t(x_most_taps_) + size_t(t)) +
                              4 * size_t(o % 4) + size_t(byte)] =
                    x_.taps[size_t(x_.tap_at[size_t(o)] + t)];
}

void Scaler::set_size(int w, int h, Filter filter) {
    if (w == w_ && h == h_ && filter == filter_) return;
    w_ = w;
    h_ = h;
    filter_ = filter;
    x_.build(w, SCREEN_W, filter != Filter::nearest);
    y_.build(h, SCREEN_H, filter != Filter::nearest);
    x_shares_.resize(4 * size_t(w));
    for (size_t i = 0; i < x_shares_.size(); ++i) x_shares_[i] = uint16_t(x_.weight[i / 4]);
    if (x_.averages) build_groups();
    x_vectors_.shift = x_sixteens_.shift = -1; // built for the first host row they are used on
    // Lines of host pixels, or (the y axis made smaller) of averaged picture pixels; on the
    // vector path a vector more, as the grid may begin left of the rectangle.
    const size_t padded = std::max<size_t>(16 * ((size_t(w) + 30) / 16), SCREEN_W);
    for (auto& line : lines_) line.assign(padded, 0);
    sums_.assign(4 * size_t(SCREEN_W), 0);
    picture_rows_.assign(size_t(PICTURE_ROWS) * SCREEN_W, 0);
}

Rect Scaler::part_for(const Box& box) const {
    Rect part;
    if (box.empty() || w_ <= 0 || h_ <= 0) return part;
    int x0 = w_, x1 = -1, y0 = h_, y1 = -1;
    for (int v = std::max(box.x0, 0); v <= std::min(box.x1, SCREEN_W - 1); ++v) {
        x0 = std::min(x0, x_.first[size_t(v)]);
        x1 = std::max(x1, x_.last[size_t(v)]);
    }
    for (int v = std::max(box.y0, 0); v <= std::min(box.y1, SCREEN_H - 1); ++v) {
        y0 = std::min(y0, y_.first[size_t(v)]);
        y1 = std::max(y1, y_.last[size_t(v)]);
    }
    if (x1 < x0 || y1 < y0) return part;
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

namespace {

bool wide_allowed = true;

// The vector paths go with the picture's: a test that takes the portable one gets it here too.
bool use_avx2() {
#if KORVAX_X86
    return machine::render_path() == machine::RenderPath::Avx2;
#else
    return false;
#endif
}

// Two spread picture rows kept by the row they hold, for the host rows that repeat, blend or
// average them. Rows are asked for in order, so the one asked for longest ago goes first.
template <class T> class Lines {
  public:
    explicit Lines(rows::Aligned<T>* lines) : lines_(lines) {}
    template <class Make> const T* get(int sy, Make make) {
        for (int i = 0; i < 2; ++i)
            if (rows_[i] == sy) return lines_[i].data();
        const int i = rows_[0] < rows_[1] ? 0 : 1;
        rows_[i] = sy;
        make(sy, lines_[i].data());
        return lines_[i].data();
    }

  private:
    rows::Aligned<T>* lines_;
    int rows_[2] = {-1, -1};
};

// One call's rows: [y0, y1) of the rectangle, pixels [x0, x1) of each.
struct Part {
    uint32_t* origin;
    int pitch, x0, x1, y0, y1;
    uint32_t* row(int y) const { return origin + size_t(y) * size_t(pitch); }
};

// Each host row copied from the spread line it shows, or blended from two: the portable path,
// and the vector one where the lines are averaged across.
template <class Line>
void rows_from_lines(const ScaleAxis& y, const Part& p, const rows::Kernels& k,
                     rows::Aligned<uint32_t>* store, Line line) {
    Lines<uint32_t> lines(store);
    const int n = p.x1 - p.x0;
    for (int row = p.y0; row < p.y1; ++row) {
        const int sy = y.source[size_t(row)];
        const uint32_t wy = uint32_t(y.weight[size_t(row)]);
        uint32_t* out = p.row(row) + p.x0;
        const uint32_t* a = lines.get(sy, line) + p.x0;
        if (wy == 0)
            std::memcpy(out, a, size_t(n) * 4);
        else
            k.blend(a, lines.get(sy + 1, line) + p.x0, wy, out, n);
    }
}

// The y axis made smaller: each host row is the average of the picture rows it covers, over the
// picture pixels [first, first + count) that the part reads, and that row is spread across as
// a picture row would be (averaged again where the x axis is made smaller too).
// Host row `row` averaged down into picture pixels [first, first + count) of `line`: on the
// vector path, up to DOWN_ROWS picture rows at once by pairs of taps; else through the sums.
template <class Picture>
void average_down(const ScaleAxis& y, int row, const rows::Kernels& k, bool vectors, int first,
                  int count, std::vector<uint16_t>& sums, uint32_t* line, Picture picture) {
#if KORVAX_X86
    const int from = y.source[size_t(row)], n = y.next[size_t(row)] - from + 1;
    if (vectors && y.byte_taps && n <= rows::DOWN_ROWS) {
        const uint32_t* rows[rows::DOWN_ROWS];
        for (int j = 0; j < n; ++j) rows[j] = picture(from + j, j);
        return rows::averaged_down_avx2(rows, y.tap_pairs.data() + y.pair_at[size_t(row)], n, first,
                                        count, line);
    }
#else
    (void)vectors;
#endif
    std::fill(sums.begin(), sums.begin() + 4 * count, uint16_t(0));
    const uint16_t* taps = y.taps.data() + y.tap_at[size_t(row)];
    for (int sy = y.source[size_t(row)]; sy <= y.next[size_t(row)]; ++sy)
        k.accumulate(picture(sy) + first, *taps++, sums.data(), count);
    k.finish_average(sums.data(), line + first, count);
}

template <class Picture>
void averaged_rows(const ScaleAxis& y, const rows::Spread& s, const Part& p, const rows::Kernels& k,
                   bool vectors, rows::Kernels::Row spread, int first, int count, uint32_t alpha,
                   std::vector<uint16_t>& sums, rows::Aligned<uint32_t>& line, Picture picture) {
    for (int row = p.y0; row < p.y1; ++row) {
        average_down(y, row, k, vectors, first, count, sums, line.data(), picture);
        spread(line.data(), s, p.x0, p.x1 - p.x0, alpha, p.row(row));
    }
}

#if KORVAX_X86

// Made smaller across on the vector path, eight rows at a time: host rows averaged down first
// (where the y axis is made smaller too) or picture rows averaged across, eight a time, and the
// host rows copied or blended from those as rows_from_lines does.
template <class Picture>
void averaged_across(const ScaleAxis& y, const rows::Spread& s, const Part& p,
                     const rows::Kernels& k, int first, int count, uint32_t alpha,
                     std::vector<uint16_t>& sums, rows::Aligned<uint32_t>* lines, Picture picture) {
    constexpr int BATCH = rows::ACROSS_ROWS;
    const uint32_t* in[BATCH];
    uint32_t* out[BATCH];
    for (int j = 0; j < BATCH; ++j) out[j] = lines[j].data();
    if (y.averages) {
        for (int row = p.y0; row < p.y1; row += BATCH) {
            const int n = std::min(BATCH, p.y1 - row);
            for (int j = 0; j < n; ++j) {
                average_down(y, row + j, k, true, first, count, sums, lines[j].data(), picture);
                in[j] = lines[j].data();
                out[j] = p.row(row + j);
            }
            rows::averaged_across_avx2(in, n, s, p.x0, p.x1, alpha, out);
        }
        return;
    }
    int made_from = -1, made = 0; // picture rows [made_from, made_from + made) are in lines
    const int last = y.next[size_t(p.y1 - 1)], n = p.x1 - p.x0;
    for (int row = p.y0; row < p.y1; ++row) {
        const int sy = y.source[size_t(row)];
        const uint32_t wy = uint32_t(y.weight[size_t(row)]);
        if (sy < made_from || sy + (wy > 0) >= made_from + made) {
            made_from = sy;
            made = std::min(BATCH, last - sy + 1);
            for (int j = 0; j < made; ++j) in[j] = picture(sy + j, j);
            rows::averaged_across_avx2(in, made, s, p.x0, p.x1, alpha, out);
        }
        const uint32_t* a = lines[sy - made_from].data() + p.x0;
        if (wy == 0)
            std::memcpy(p.row(row) + p.x0, a, size_t(n) * 4);
        else
            k.blend(a, lines[sy + 1 - made_from].data() + p.x0, wy, p.row(row) + p.x0, n);
    }
}

// Rows that repeat a picture row, none blended: each vector made once for all of them.
template <class Picture>
void repeated_rows(const rows::VectorRows& vectors, const ScaleAxis& y, const rows::Spread& s,
                   bool blend, const Part& p, uint32_t alpha, Picture picture) {
    constexpr int MOST = rows::MOST_ROWS;
    uint32_t* rows[MOST];
    for (int row = p.y0; row < p.y1;) {
        const int sy = y.source[size_t(row)];
        int count = 0;
        while (row + count < p.y1 && count < MOST && y.source[size_t(row + count)] == sy) {
            rows[count] = p.row(row + count);
            ++count;
        }
        (blend ? vectors.spread : vectors.picked)(picture(sy), s, p.x0, p.x1, alpha, rows, count);
        row += count;
    }
}

// Rows some of which blend two picture rows. In order they run: those that show picture row
// sy - 1 alone, those that blend it into sy, those that show sy alone, ...; so each picture row
// is spread once, and with the one before it makes the rows that blend into it and then those
// that show it.
template <class Picture>
void blended_rows(const rows::VectorRows& vectors, const ScaleAxis& y, const rows::Spread& s,
                  bool blend, const Part& p, uint32_t alpha, uint32_t* line, Picture picture) {
    int row = p.y0;
    for (int sy = y.source[size_t(p.y0)]; sy <= y.next[size_t(p.y1 - 1)]; ++sy) {
        rows::Blended made;
        for (; row < p.y1 && y.source[size_t(row)] == sy - 1; ++row) {
            made.mixes[made.mixed] = p.row(row);
            made.weights[made.mixed++] = uint32_t(y.weight[size_t(row)]);
        }
        do {
            made.repeated = 0;
            for (; row < p.y1 && y.source[size_t(row)] == sy && y.weight[size_t(row)] == 0 &&
                   made.repeated < rows::MOST_ROWS;
                 ++row)
                made.repeats[made.repeated++] = p.row(row);
            vectors.blended(picture(sy), s, blend, p.x0, p.x1, alpha, line, made);
            made.mixed = 0; // a picture row more than MOST_ROWS host rows high goes on without
        } while (made.repeated == rows::MOST_ROWS);
    }
}

#endif

} // namespace

bool wide_vectors() {
#if KORVAX_WIDE_VECTORS
    return wide_allowed && use_avx2() && rows::has_avx512();
#else
    return false;
#endif
}

bool use_wide_vectors(bool allowed) {
    wide_allowed = allowed;
    return wide_vectors();
}

// The vector kernels, and their tables in `s`, for a part whose first host row is `row0`: the
// 64-byte ones where they may be used (and `wide`) and every vector fits, else the 32-byte ones.
// Each on a grid of vectors that falls on the first row's boundaries of their size (the other rows'
// too where the pitch is a multiple of the vector).
const rows::VectorRows* Scaler::vector_rows([[maybe_unused]] const uint32_t* row0,
                                            [[maybe_unused]] bool wide,
                                            [[maybe_unused]] rows::Spread& s) {
#if KORVAX_X86
    const uintptr_t pixel = reinterpret_cast<uintptr_t>(row0) / 4;
    auto built = [&](rows::VectorTables& t, int width) -> const rows::VectorTables& {
        const int shift = int(pixel % uintptr_t(width));
        if (t.shift != shift)
            t.build(x_.source.data(), x_.next.data(), x_.weight.data(), w_, shift, width);
        return t;
    };
    const rows::VectorRows* vectors = &rows::avx2_rows();
    const rows::VectorTables* t = nullptr;
#if KORVAX_WIDE_VECTORS
    if (wide && wide_vectors() && built(x_sixteens_, 16).fits) {
        vectors = &rows::avx512_rows();
        t = &x_sixteens_;
    }
#endif
    if (!t) t = &built(x_vectors_, 8);
    s.shift = t->shift;
    s.bases = t->bases.data();
    s.from = t->from.data();
    s.wide = t->wide.data();
    s.one_window = t->one_window;
    s.from_one = t->from_one.data();
    s.pairs = t->pairs.data();
    s.lanes = t->lanes;
    s.lane_bases = t->lane_bases.data();
    s.picks = t->picks.data();
    s.entries = t->entries.data();
    return vectors;
#else
    return nullptr;
#endif
}

void Scaler::scale(const uint32_t* pixels, uint32_t* origin, int pitch, const Rect& part,
                   uint32_t alpha) {
    run([pixels](int sy, int, int, int) { return pixels + size_t(sy) * SCREEN_W; }, origin, pitch,
        part, alpha);
}

void Scaler::scale_indexed(const uint8_t* indexes, const uint32_t colours[16], uint32_t* origin,
                           int pitch, const Rect& part, uint32_t alpha) {
    if (w_ == SCREEN_W && h_ == SCREEN_H && alpha == 0) { // the picture as it is, every filter
        for (int y = part.y; y < part.y + part.h; ++y)
            machine::index_pixels(indexes + size_t(y) * SCREEN_W + size_t(part.x), part.w, colours,
                                  origin + size_t(y) * size_t(pitch) + size_t(part.x));
        return;
    }
    uint32_t* rows = picture_rows_.data();
    // Where the 64-byte vectors may be used, they make the picture's rows too.
    auto* index_pixels = machine::index_pixels;
#if KORVAX_WIDE_VECTORS
    if (wide_vectors()) index_pixels = rows::index_pixels_avx512;
#endif
    run(
        [indexes, colours, rows, index_pixels](int sy, int first, int count, int slot) {
            uint32_t* out = rows + size_t(slot) * SCREEN_W;
            index_pixels(indexes + size_t(sy) * SCREEN_W + size_t(first), count, colours,
                         out + first);
            return static_cast<const uint32_t*>(out);
        },
        origin, pitch, part, alpha);
}

template <class Row>
void Scaler::run(Row picture_row, uint32_t* origin, int pitch, const Rect& part, uint32_t alpha) {
    if (part.w <= 0 || part.h <= 0) return;
    const Part p{origin, pitch, part.x, part.x + part.w, part.y, part.y + part.h};
    const bool avx2 = use_avx2();
    const rows::Kernels& k = rows::kernels(avx2);
    rows::Spread s;
    s.source = x_.source.data();
    s.next = x_.next.data();
    s.shares = x_shares_.data();
    s.tap_at = x_.tap_at.data();
    s.taps = x_.taps.data();
    s.group_taps = x_group_taps_.data();
    s.most_taps = x_most_taps_;
    s.tap_pairs = x_.tap_pairs.data();
    s.pair_at = x_.pair_at.data();
    // Made smaller down, the rows are made one by one by the 32-byte kernels.
    const rows::VectorRows* vectors =
        avx2 && !x_.averages ? vector_rows(p.row(p.y0), !y_.averages, s) : nullptr;
    // The picture pixels the part's host pixels read; the vector kernels read whole vectors'
    // worth from the first one's bases to the last one's.
    int first = x_.source[size_t(p.x0)], last = x_.next[size_t(p.x1 - 1)];
    if (vectors) {
        const int width = vectors->width;
        first = s.bases[2 * size_t((p.x0 + s.shift) / width)];
        last = std::min(SCREEN_W - 1,
                        s.bases[2 * size_t((p.x1 - 1 + s.shift) / width) + 1] + width - 1);
    }
    // Picture row sy, in `slot` where a kernel takes several at once.
    auto picture = [&](int sy, int slot = 0) {
        return picture_row(sy, first, last - first + 1, slot);
    };
    const rows::Kernels::Row spread = x_.averages ? k.average : x_.blends ? k.spread : k.pick;
#if KORVAX_X86
    if (avx2 && x_.averages && x_.byte_taps)
        return averaged_across(y_, s, p, k, first, last - first + 1, alpha, sums_, lines_, picture);
#endif
    if (y_.averages)
        return averaged_rows(y_, s, p, k, avx2, spread, first, last - first + 1, alpha, sums_,
                             lines_[0], picture);
#if KORVAX_X86
    if (vectors && !y_.blends) return repeated_rows(*vectors, y_, s, x_.blends, p, alpha, picture);
    if (vectors)
        return blended_rows(*vectors, y_, s, x_.blends, p, alpha, lines_[0].data(), picture);
#endif
    rows_from_lines(y_, p, k, lines_, [&](int sy, uint32_t* line) {
        spread(picture(sy), s, p.x0, p.x1 - p.x0, alpha, line);
    });
}

} // namespace korvax::host
