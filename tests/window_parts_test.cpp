// The window's host-independent parts: holding mouse buttons for the ticks, and scaling the
// picture.
#include "host/picture/display_changes.hpp"
#include "host/picture/scaler.hpp"
#include "host/realtime/button_hold.hpp"
#include "machine/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace korvax::host {

void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

namespace {

// What successive batches of ticks see of the left button, as a string of 'D' and 'U'.
std::string batches(ButtonHold& hold, int count) {
    std::string seen;
    for (int i = 0; i < count; ++i) {
        seen += hold.before_ticks().left ? 'D' : 'U';
        hold.after_ticks(true);
    }
    return seen;
}

TEST(ButtonHold, EveryPressAndReleaseIsSeenByABatchOnce) {
    struct Case {
        const char* name;
        std::vector<bool> between; // the left button's changes, all before the first batch
        const char* seen;
    } cases[] = {
        {"a tap: press and release together", {true, false}, "DUUU"},
        {"two taps together", {true, false, true, false}, "DUDUUU"},
        {"a press alone", {true}, "DDDD"},
        {"a press repeated by the desktop", {true, true, false}, "DUUU"},
        {"nothing", {}, "UUUU"},
    };
    for (const Case& c : cases) {
        ButtonHold hold;
        for (bool down : c.between) hold.set(true, down);
        EXPECT_EQ(batches(hold, int(std::string(c.seen).size())), c.seen) << c.name;
    }
}

TEST(ButtonHold, AHeldClickIsOneClickAndTheRightButtonGoesItsOwnWay) {
    ButtonHold hold;
    hold.set(true, true);
    EXPECT_EQ(batches(hold, 5), "DDDDD"); // held over many batches: still one press
    hold.set(false, true);
    hold.set(true, false);
    hold.set(false, false);
    // Each change in its own batch, in the order it came.
    Buttons b = hold.before_ticks();
    EXPECT_TRUE(b.left && b.right);
    hold.after_ticks(true);
    b = hold.before_ticks();
    EXPECT_TRUE(!b.left && b.right);
    hold.after_ticks(true);
    b = hold.before_ticks();
    EXPECT_TRUE(!b.left && !b.right);
    hold.after_ticks(true);
    EXPECT_FALSE(hold.waiting());
}

TEST(ButtonHold, WithoutAHandlerNothingWaitsAndTheLatestStateShows) {
    ButtonHold hold;
    hold.set(true, true);
    hold.set(true, false);
    hold.set(true, true);
    hold.before_ticks();
    hold.after_ticks(false); // no handler ran: nobody saw the press
    EXPECT_FALSE(hold.waiting());
    EXPECT_TRUE(hold.before_ticks().left);
    // A batch whose handler did not run holds nothing back either: the next change shows.
    hold.after_ticks(false);
    hold.set(true, false);
    EXPECT_FALSE(hold.before_ticks().left);
}

TEST(ButtonHold, AFloodOfClicksKeepsTheLatestStateAndLosesNoRecentClick) {
    ButtonHold hold;
    for (int i = 0; i < 40; ++i) {
        hold.set(true, true);
        hold.set(true, false);
    }
    hold.set(true, true); // left down at the end
    std::string seen = batches(hold, 20);
    EXPECT_EQ(seen.back(), 'D');
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i] == 'D' && seen[i - 1] == 'D') {
            EXPECT_EQ(seen.substr(i), std::string(seen.size() - i, 'D')) << seen;
            break;
        }
    EXPECT_GE(std::count(seen.begin(), seen.end(), 'D'), 7) << seen;
    hold.release_all();
    EXPECT_FALSE(hold.before_ticks().left);
}

// A row of picture pixels alternating between two colours, scaled into `width` host pixels.
std::vector<uint32_t> scaled_row(int width, int height, Filter filter) {
    std::vector<uint32_t> picture(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) picture[size_t(y * 640 + x)] = (x % 2) ? 0xFFFFFF : 0;
    Scaler s;
    s.set_size(width, height, filter);
    std::vector<uint32_t> out(size_t(width) * height, 0x123456);
    Box all{0, 0, 639, 399};
    Rect part = s.part_for(all);
    EXPECT_EQ(part, (Rect{0, 0, width, height}));
    s.scale(picture.data(), out.data(), width, part, 0);
    return std::vector<uint32_t>(out.begin(), out.begin() + width);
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

// The whole picture scaled on the portable path is the reference: on every path each part of it,
// from indexes or from pixels, with or without an alpha, is the same pixels.
TEST(Scaler, EveryPathGivesEachPartOfThePortableWholePicture) {
    std::mt19937 rng(11);
    std::vector<uint8_t> indexes(640 * 400);
    for (uint8_t& i : indexes) i = uint8_t(rng() & 15);
    uint32_t colours[16];
    for (uint32_t& c : colours) c = rng() & 0xFFFFFF;
    std::vector<uint32_t> pixels(640 * 400);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[indexes[i]];
    const Box parts[] = {
        {0, 0, 0, 0}, {639, 399, 639, 399}, {256, 160, 319, 191}, {7, 3, 600, 398}};
    // Between 1x and 8/7x eight host pixels reach over eight picture pixels and the one blended
    // in after them: the vector spread must take those pixel by pixel.
    struct Size {
        int w, h;
    } sizes[] = {{640, 400}, {1728, 1080}, {1000, 700}, {200, 150}, {641, 401}, {704, 440}};
    for (Filter f : {Filter::sharp, Filter::nearest, Filter::integer})
        for (Size z : sizes) {
            SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " filter " +
                         std::to_string(int(f)));
            Scaler s;
            s.set_size(z.w, z.h, f);
            std::vector<uint32_t> whole(size_t(z.w) * z.h);
            const machine::RenderPath start = machine::render_path();
            machine::use_render_path(machine::RenderPath::Portable);
            s.scale(pixels.data(), whole.data(), z.w, s.part_for(WHOLE_SCREEN), 0);
            for (machine::RenderPath path : {machine::RenderPath::Portable, start})
                for (const Box& b : parts) {
                    machine::use_render_path(path);
                    const Rect part = s.part_for(b);
                    for (uint32_t alpha : {0u, 0xFF000000u}) {
                        std::vector<uint32_t> want(whole.size(), 1);
                        for (int y = part.y; y < part.y + part.h; ++y)
                            for (int x = part.x; x < part.x + part.w; ++x)
                                want[size_t(y) * z.w + x] = whole[size_t(y) * z.w + x] | alpha;
                        std::vector<uint32_t> from_indexes(whole.size(), 1),
                            from_pixels(whole.size(), 1);
                        s.scale_indexed(indexes.data(), colours, from_indexes.data(), z.w, part,
                                        alpha);
                        s.scale(pixels.data(), from_pixels.data(), z.w, part, alpha);
                        for (const auto* got : {&from_indexes, &from_pixels}) {
                            const size_t at =
                                size_t(std::mismatch(want.begin(), want.end(), got->begin()).first -
                                       want.begin());
                            EXPECT_EQ(at, want.size())
                                << "first wrong pixel at " << at % size_t(z.w) << ","
                                << at / size_t(z.w) << " of part " << part.x << "," << part.y << " "
                                << part.w << "x" << part.h << " on path " << int(path);
                        }
                    }
                }
            machine::use_render_path(start);
        }
}

// Changes as strips of 16 rows, and the rectangles sent for them.
TEST(Strips, ChangesFarApartGoAsRectanglesOfTheirOwnAndNearOnesAsOne) {
    struct Case {
        const char* name;
        std::vector<Box> changed;
        std::vector<Box> sent;
    } cases[] = {
        {"nothing", {}, {}},
        {"one car over two strips", {{100, 10, 131, 41}}, {{100, 10, 131, 41}}},
        {"two cars side by side in one strip",
         {{100, 0, 131, 15}, {500, 0, 531, 15}},
         {{100, 0, 531, 15}}},
        {"two cars far apart in strips next to each other",
         {{100, 0, 131, 15}, {500, 16, 531, 31}},
         {{100, 0, 131, 15}, {500, 16, 531, 31}}},
        {"a car a little wider in the next strip",
         {{100, 0, 131, 15}, {100, 16, 133, 31}},
         {{100, 0, 133, 31}}},
        {"two cars in the same column with a strip between",
         {{100, 0, 131, 15}, {100, 32, 131, 47}},
         {{100, 0, 131, 15}, {100, 32, 131, 47}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strips strips;
        for (const Box& b : c.changed) strips.add(b);
        Box out[Strips::COUNT];
        EXPECT_EQ(std::vector<Box>(out, out + strips.rectangles(out)), c.sent);
    }
}

} // namespace
} // namespace korvax::host
