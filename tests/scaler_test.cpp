// The scaler: where the picture goes, the pixels of each filter made larger, the same pixels on
// every path and for every part, and the picture made smaller by averaging.
#include "host/picture/display_changes.hpp"
#include "host/picture/scaler.hpp"
#include "machine/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace korvax::host {

void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

namespace {

std::string size_name(int w, int h, Filter f) {
    return std::to_string(w) + "x" + std::to_string(h) + " filter " + std::to_string(int(f));
}

// A picture of 16 random colours, as indexes and as the pixels they give.
struct Picture {
    std::vector<uint8_t> indexes = std::vector<uint8_t>(640 * 400);
    uint32_t colours[16] = {};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 400);
    explicit Picture(unsigned seed) {
        std::mt19937 rng(seed);
        for (uint8_t& i : indexes) i = uint8_t(rng() & 15);
        for (uint32_t& c : colours) c = rng() & 0xFFFFFF;
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[indexes[i]];
    }
};

// The whole picture scaled to w x h.
std::vector<uint32_t> scaled(const std::vector<uint32_t>& picture, int w, int h, Filter filter,
                             uint32_t alpha = 0) {
    Scaler s;
    s.set_size(w, h, filter);
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0x123456);
    const Rect part = s.part_for(WHOLE_SCREEN);
    EXPECT_EQ(part, (Rect{0, 0, w, h})) << size_name(w, h, filter);
    s.scale(picture.data(), out.data(), w, part, alpha);
    return out;
}

// A row of picture pixels alternating between two colours, scaled into `width` host pixels.
std::vector<uint32_t> scaled_row(int width, int height, Filter filter) {
    std::vector<uint32_t> picture(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) picture[size_t(y * 640 + x)] = (x % 2) ? 0xFFFFFF : 0;
    std::vector<uint32_t> out = scaled(picture, width, height, filter);
    return std::vector<uint32_t>(out.begin(), out.begin() + width);
}

uint64_t fnv1a(const std::vector<uint32_t>& pixels) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

// The whole picture scaled by `s` (set to width w) on the portable path, the reference.
std::vector<uint32_t> portable_whole(Scaler& s, const Picture& picture, int w) {
    const Rect all = s.part_for(WHOLE_SCREEN);
    std::vector<uint32_t> whole(size_t(w) * size_t(all.h));
    const machine::RenderPath start = machine::render_path();
    machine::use_render_path(machine::RenderPath::Portable);
    s.scale(picture.pixels.data(), whole.data(), w, all, 0);
    machine::use_render_path(start);
    return whole;
}

// Runs check(path) on the portable path, on the one this processor starts with and, where it
// has the 64-byte vectors, on that one with and without them (path -1 is the one without); not
// without them for pictures made smaller, which never take them.
template <class Check> void on_each_path(Check check, bool smaller = false) {
    const machine::RenderPath start = machine::render_path();
    for (machine::RenderPath path : {machine::RenderPath::Portable, start}) {
        machine::use_render_path(path);
        check(int(path));
    }
    if (!smaller && use_wide_vectors(true)) {
        use_wide_vectors(false);
        check(-1);
        use_wide_vectors(true);
    }
    machine::use_render_path(start);
}

TEST(Scaler, PictureRectanglesForEachFilter) {
    struct Case {
        int w, h;
        bool aspect_4_3;
        Filter filter;
        Rect rect;
    } cases[] = {
        {1920, 1080, false, Filter::integer, {320, 140, 1280, 800}},
        {1920, 1080, false, Filter::sharp, {96, 0, 1728, 1080}},
        {1920, 1080, false, Filter::nearest, {96, 0, 1728, 1080}},
        {1280, 800, false, Filter::integer, {0, 0, 1280, 800}},
        // Smaller than the picture: integer cannot keep whole factors and fits the picture in.
        {320, 200, false, Filter::integer, {0, 0, 320, 200}},
        {1920, 1080, true, Filter::integer, {320, 60, 1280, 960}},
        // At 4:3 the whole factor is bounded by 480 rows: 1200 holds two of them, not three.
        {1920, 1200, true, Filter::integer, {320, 120, 1280, 960}},
        {1920, 1200, true, Filter::sharp, {160, 0, 1600, 1200}},
        {1920, 1200, false, Filter::integer, {0, 0, 1920, 1200}},
        // An odd margin leaves its extra pixel right of or below the picture.
        {1001, 400, false, Filter::sharp, {180, 0, 640, 400}},
        {1001, 400, false, Filter::integer, {180, 0, 640, 400}},
        {640, 401, false, Filter::nearest, {0, 0, 640, 400}},
        {1921, 1081, false, Filter::integer, {320, 140, 1280, 800}},
        {1921, 1081, true, Filter::integer, {320, 60, 1280, 960}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture_rect(c.w, c.h, c.aspect_4_3, c.filter), c.rect)
            << c.w << "x" << c.h << (c.aspect_4_3 ? " at 4:3" : "") << " filter " << int(c.filter);
}

TEST(Scaler, SharpGivesEveryPicturePixelTheSameWeightAndNearestDoesNot) {
    // At 2.7 times, nearest shows picture pixels 2 or 3 host pixels wide; sharp shows each as
    // whole host pixels of its own colour plus blended ones, of the same total weight.
    for (Filter f : {Filter::sharp, Filter::nearest}) {
        std::vector<uint32_t> row = scaled_row(1728, 1080, f);
        // Between two white picture pixels a black one leaves at least one black host pixel, so
        // each run of host pixels that are not black is one white picture pixel.
        std::vector<double> weight;
        std::vector<int> pure;
        for (int x = 0; x < 1728;) {
            if (row[size_t(x)] == 0) {
                ++x;
                continue;
            }
            double w = 0;
            int full = 0;
            for (; x < 1728 && row[size_t(x)] != 0; ++x) {
                w += double(row[size_t(x)] & 0xFF) / 255.0;
                full += row[size_t(x)] == 0xFFFFFF;
            }
            weight.push_back(w);
            pure.push_back(full);
        }
        ASSERT_EQ(weight.size(), 320u);
        auto [lo, hi] = std::minmax_element(weight.begin() + 1, weight.end() - 1);
        auto [pure_lo, pure_hi] = std::minmax_element(pure.begin() + 1, pure.end() - 1);
        if (f == Filter::sharp) {
            EXPECT_NEAR(*lo, 2.7, 0.2); // a blend is not an area average: close, not exact
            EXPECT_NEAR(*hi, 2.7, 0.2);
            EXPECT_LE(*pure_hi - *pure_lo, 1);
        } else {
            EXPECT_EQ(*lo, 2.0);
            EXPECT_EQ(*hi, 3.0);
        }
    }
}

TEST(Scaler, WholeFactorsAreNearestAndAChangedBoxReachesItsBlendedNeighbours) {
    std::vector<uint32_t> row = scaled_row(1280, 800, Filter::sharp);
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(row[size_t(x)], (x / 2) % 2 ? 0xFFFFFFu : 0u) << x;
    Scaler s;
    s.set_size(1728, 1080, Filter::sharp);
    Rect one = s.part_for(Box{100, 10, 100, 10});
    // Picture pixel 100 covers host pixels 270..297 wide of 2.7; blends reach one further each way.
    EXPECT_LE(one.x, 270);
    EXPECT_GE(one.x + one.w, 272);
    EXPECT_LE(one.w, 5);
    s.set_size(1728, 1080, Filter::nearest);
    Rect n = s.part_for(Box{100, 10, 100, 10});
    EXPECT_EQ(n.x, 270);
    EXPECT_GE(n.w, 2);
    EXPECT_LE(n.w, 3);
}

// A size and the hashes of the picture scaled to it with an alpha, by sharp (and integer) and
// by nearest, held on every path.
struct HashCase {
    int w, h;
    uint64_t sharp, nearest;
};

template <size_t N> void expect_hashes(const HashCase (&cases)[N], bool smaller) {
    const Picture picture(24);
    on_each_path(
        [&](int path) {
            for (const HashCase& c : cases)
                for (Filter f : {Filter::sharp, Filter::nearest, Filter::integer}) {
                    const uint64_t want = f == Filter::nearest ? c.nearest : c.sharp;
                    EXPECT_EQ(fnv1a(scaled(picture.pixels, c.w, c.h, f, 0xFF000000u)), want)
                        << size_name(c.w, c.h, f) << " on path " << path;
                }
        },
        smaller);
}

// The pixels of the picture made larger (or kept) as the scaler gave them when it spread each
// picture row into a line first and copied or blended host rows from there: a kernel that
// changes one byte anywhere shows here. Integer gives sharp's pixels at every size the scaler
// is set to (only the rectangle it picks differs), and nearest's at whole factors.
TEST(Scaler, LargerPicturesKeepTheirPixelsOnEveryPath) {
    const HashCase cases[] = {
        {640, 400, 0xda4cddbf575f0821ull, 0xda4cddbf575f0821ull},
        {641, 401, 0xdccf3b32f7e3f7ddull, 0xb8630586f65019e6ull}, // just above 1x: 9 pixels an 8
        {700, 437, 0x3b816beb2ae8a963ull, 0x1df6ec756c2b094aull},
        {729, 456, 0x3d5e54ed53ab2199ull, 0xb2e45e28a90c4864ull},
        {730, 457, 0xd5e97e132efac796ull, 0x31021a92f47b557cull},
        {853, 640, 0x45fab7196d25b304ull, 0x97de767770283ad8ull},   // the 4:3 shape
        {1000, 700, 0x9693290cae9ce714ull, 0x6f72299bc3488919ull},  // stretched
        {1001, 613, 0xcaea38be16396addull, 0xa439eff5d403e343ull},  // odd both ways
        {1228, 768, 0xd4235fd520fdadd2ull, 0xe20b9c3f36f9b7c3ull},  // a 1366 x 768 screen
        {1280, 800, 0xae26f591f2951a8bull, 0xae26f591f2951a8bull},  // 2x
        {1280, 960, 0xa491f61fd38b6ad3ull, 0x6b4a00f638033827ull},  // 2x at 4:3: rows blended
        {1440, 1080, 0xecdee9abada43d86ull, 0xe3f842f379317264ull}, // 4:3 on 1080 rows
        {1728, 1080, 0xc25e18f22e923121ull, 0xc1b15c22e1e03d5aull},
        {1920, 1080, 0xe8be55c4b8245979ull, 0x3bd8158415beeba2ull}, // 3x across, 2.7x down
        {2560, 1600, 0x028f9901fbdd1a63ull, 0x028f9901fbdd1a63ull}, // 4x
        {3840, 2160, 0x00ccd6237df8ec7full, 0x1778da0690001913ull},
    };
    expect_hashes(cases, false);
}

// The same for pictures made smaller on one axis or both, as the averaging gave them when it
// came in (the rows a host row covers averaged first, then across): made smaller on both axes
// every filter gives the same pixels.
TEST(Scaler, SmallerPicturesKeepTheirPixelsOnEveryPath) {
    const HashCase cases[] = {
        {320, 200, 0x1c2f7db0724b6130ull, 0x1c2f7db0724b6130ull},
        {200, 150, 0x69ff24be95002581ull, 0x69ff24be95002581ull}, // a preview
        {390, 244, 0xb5aa0cf717b7d39bull, 0xb5aa0cf717b7d39bull}, // a phone's width
        {77, 41, 0x38e6d5dc87b57767ull, 0x38e6d5dc87b57767ull},
        {633, 397, 0xa0f37cdd764e5bdbull, 0xa0f37cdd764e5bdbull}, // just under 1x
        {1, 1, 0x798bb310d87d4470ull, 0x798bb310d87d4470ull},
        {600, 450, 0x39391d5a8c2709e6ull, 0xb4c1c7beb29e5a1bull},  // smaller across only
        {1000, 399, 0x7a2a238ea634d2c2ull, 0xcac0667fb798db63ull}, // smaller down only
    };
    expect_hashes(cases, true);
}

// The whole picture scaled on the portable path is the reference: on every path each part of it,
// from indexes or from pixels, with or without an alpha, is the same pixels.
TEST(Scaler, EveryPathGivesEachPartOfThePortableWholePicture) {
    const Picture picture(11);
    const Box parts[] = {{0, 0, 0, 0}, {639, 399, 639, 399}, {256, 160, 319, 191}, {7, 3, 600, 398},
                         {1, 1, 2, 2}, {631, 0, 639, 399},   {100, 200, 100, 399}, WHOLE_SCREEN};
    // Between 1x and 8/7x eight host pixels reach over eight picture pixels and the one blended
    // in after them: the vector spread must take those from a second eight.
    struct Size {
        int w, h;
    } sizes[] = {{640, 400},
                 {641, 401},
                 {704, 440},
                 {700, 437},
                 {729, 456},
                 {853, 640},
                 {1001, 613},
                 {1280, 960},
                 {1728, 1080},
                 {1920, 1080},
                 {1000, 700},
                 // smaller on one axis or both
                 {200, 150},
                 {320, 200},
                 {633, 397},
                 {600, 450},
                 {1000, 399},
                 {3, 2}};
    for (Filter f : {Filter::sharp, Filter::nearest, Filter::integer})
        for (Size z : sizes) {
            SCOPED_TRACE(size_name(z.w, z.h, f));
            Scaler s;
            s.set_size(z.w, z.h, f);
            const std::vector<uint32_t> whole = portable_whole(s, picture, z.w);
            // One set of buffers for every part: made anew each time, a large size's pages
            // would cost more than its scaling.
            std::vector<uint32_t> want(whole.size()), from_indexes(whole.size()),
                from_pixels(whole.size());
            on_each_path([&](int path) {
                for (const Box& b : parts) {
                    const Rect part = s.part_for(b);
                    for (uint32_t alpha : {0u, 0xFF000000u}) {
                        std::fill(want.begin(), want.end(), 1u);
                        for (int y = part.y; y < part.y + part.h; ++y)
                            for (int x = part.x; x < part.x + part.w; ++x)
                                want[size_t(y) * z.w + x] = whole[size_t(y) * z.w + x] | alpha;
                        std::fill(from_indexes.begin(), from_indexes.end(), 1u);
                        std::fill(from_pixels.begin(), from_pixels.end(), 1u);
                        s.scale_indexed(picture.indexes.data(), picture.colours,
                                        from_indexes.data(), z.w, part, alpha);
                        s.scale(picture.pixels.data(), from_pixels.data(), z.w, part, alpha);
                        for (const auto* got : {&from_indexes, &from_pixels}) {
                            const size_t at =
                                size_t(std::mismatch(want.begin(), want.end(), got->begin()).first -
                                       want.begin());
                            EXPECT_EQ(at, want.size())
                                << "first wrong pixel at " << at % size_t(z.w) << ","
                                << at / size_t(z.w) << " of part " << part.x << "," << part.y << " "
                                << part.w << "x" << part.h << " on path " << path;
                        }
                    }
                }
            });
        }
}

// The vector kernels store whole vectors on the host rows' own boundaries, so where a row begins
// decides which host pixels share a vector: wherever it begins, and whatever the pitch (a
// multiple of the vectors or not), every path gives the portable pixels and writes nothing
// outside the part.
TEST(Scaler, EveryAlignmentOfTheHostRowsGivesThePortablePixels) {
    const Picture picture(5);
    struct Size {
        int w, h;
    } sizes[] = {{641, 401}, {853, 640}, {1001, 613}, {1280, 960}, {1728, 1080}};
    for (Filter f : {Filter::sharp, Filter::nearest, Filter::integer})
        for (Size z : sizes) {
            SCOPED_TRACE(size_name(z.w, z.h, f));
            Scaler s;
            s.set_size(z.w, z.h, f);
            const std::vector<uint32_t> whole = portable_whole(s, picture, z.w);
            const Rect part = s.part_for(Box{3, 100, 633, 140});
            on_each_path([&](int path) {
                for (int pitch : {z.w, z.w + 5})
                    for (int shift : {1, 4, 7, 8, 13}) {
                        std::vector<uint32_t> host(size_t(pitch) * size_t(z.h) + 16, 1);
                        s.scale_indexed(picture.indexes.data(), picture.colours,
                                        host.data() + shift, pitch, part, 0);
                        size_t wrong = 0;
                        for (int y = 0; y < z.h; ++y)
                            for (int x = 0; x < pitch; ++x) {
                                const bool inside = x >= part.x && x < part.x + part.w &&
                                                    y >= part.y && y < part.y + part.h;
                                const uint32_t want = inside ? whole[size_t(y) * z.w + x] : 1;
                                wrong += host[size_t(shift) + size_t(y) * pitch + x] != want;
                            }
                        EXPECT_EQ(wrong, 0u) << "pitch " << pitch << ", row 0 " << shift
                                             << " pixels past a 64-byte boundary, path " << path;
                    }
            });
        }
}

// Made smaller, a host pixel is the average of the picture pixels it covers: a column one picture
// pixel wide, wherever it stands, puts the same weight into every host row (a picture pixel's
// share of a host pixel's width), and a row the same into every host column. Within two levels:
// the shares are counted in 256ths of a host pixel, and each of the one or two host pixels it
// falls in is rounded. Picking a picture pixel for each host pixel would drop some lines
// altogether and show others whole.
TEST(Scaler, SmallerPicturesWeighEveryPicturePixelTheSame) {
    struct Size {
        int w, h;
    } sizes[] = {{200, 150}, {320, 200}, {639, 399}, {77, 41}};
    std::vector<uint32_t> picture(640 * 400, 0), out;
    // The sum of the blue bytes of host pixels [from, from + count) at stride `step`.
    auto sum = [&](size_t from, int count, size_t step) {
        int total = 0;
        for (int i = 0; i < count; ++i) total += int(out[from + size_t(i) * step] & 0xFF);
        return total;
    };
    on_each_path(
        [&](int path) {
            for (Size z : sizes) {
                SCOPED_TRACE(size_name(z.w, z.h, Filter::sharp) + " on path " +
                             std::to_string(path));
                Scaler s;
                s.set_size(z.w, z.h, Filter::sharp);
                out.assign(size_t(z.w) * size_t(z.h), 0);
                // Only the part that the lit line and the one lit before it touch: the rest
                // stays black (parts are the whole's pixels, as the test above holds).
                auto scale = [&](Box lit) {
                    s.scale(picture.data(), out.data(), z.w, s.part_for(lit), 0);
                };
                for (int column = 0; column < 640; ++column) {
                    for (int y = 0; y < 400; ++y)
                        picture[size_t(y) * 640 + size_t(column)] = 0xFFFFFF;
                    scale({std::max(0, column - 1), 0, column, 399});
                    for (int y = 0; y < z.h; ++y)
                        ASSERT_NEAR(sum(size_t(y) * size_t(z.w), z.w, 1), 255.0 * z.w / 640, 2.0)
                            << "column " << column << " host row " << y;
                    for (int y = 0; y < 400; ++y) picture[size_t(y) * 640 + size_t(column)] = 0;
                }
                scale({639, 0, 639, 399});
                for (int row = 0; row < 400; ++row) {
                    std::fill_n(picture.begin() + row * 640, 640, 0xFFFFFFu);
                    scale({0, std::max(0, row - 1), 639, row});
                    for (int x = 0; x < z.w; ++x)
                        ASSERT_NEAR(sum(size_t(x), z.h, size_t(z.w)), 255.0 * z.h / 400, 2.0)
                            << "row " << row << " host column " << x;
                    std::fill_n(picture.begin() + row * 640, 640, 0u);
                }
            }
        },
        true);
}

// Averaging keeps what does not change: one colour all over stays that colour exactly, alpha
// and all, whichever axis is made smaller; and a host pixel covering two picture pixels of one
// row shows their mean.
TEST(Scaler, SmallerPicturesKeepFlatColoursAndShowMeans) {
    struct Size {
        int w, h;
    } sizes[] = {{320, 200}, {1, 1}, {600, 450}, {1000, 399}, {213, 400}};
    const std::vector<uint32_t> flat(640 * 400, 0x3C7FA1);
    on_each_path(
        [&](int path) {
            for (Size z : sizes)
                for (Filter f : {Filter::sharp, Filter::nearest}) {
                    const std::vector<uint32_t> out = scaled(flat, z.w, z.h, f, 0xFF000000u);
                    EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                                            [](uint32_t p) { return p == 0xFF3C7FA1u; }))
                        << size_name(z.w, z.h, f) << " on path " << path;
                }
            // Half size: each host pixel the mean of two by two, rounded.
            std::vector<uint32_t> checks(640 * 400);
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 640; ++x)
                    checks[size_t(y) * 640 + size_t(x)] = (x + y) % 2 ? 0x0000FF : 0x00FF00;
            const std::vector<uint32_t> half = scaled(checks, 320, 200, Filter::sharp);
            EXPECT_TRUE(
                std::all_of(half.begin(), half.end(), [](uint32_t p) { return p == 0x008080; }))
                << std::hex << half[0] << " on path " << path;
        },
        true);
}

} // namespace
} // namespace korvax::host
