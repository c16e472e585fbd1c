// The window's host-independent parts: holding mouse buttons for the ticks, the strips of
// changes sent, and the picture staged ahead of the retrace (the scaler has tests of its own, in
// scaler_test.cpp).
#include "host/picture/display_changes.hpp"
#include "host/picture/staged_picture.hpp"
#include "host/realtime/button_hold.hpp"
#include "pc98/graphics.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvax::host {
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

// The span of bytes that differ, at every length up to a few words, for every first and last
// place and at every alignment, against a byte-by-byte look.
TEST(DifferingSpan, IsTheFirstAndLastByteThatDifferWhereverTheyAre) {
    std::vector<uint8_t> a(64), b(64);
    for (int align = 0; align < 8; ++align)
        for (int n = 0; n <= 40; ++n)
            for (int i = -1; i < n; ++i)
                for (int j = std::max(i, 0); j < (i < 0 ? 1 : n); ++j) {
                    for (size_t k = 0; k < a.size(); ++k) a[k] = b[k] = uint8_t(k * 37);
                    if (i >= 0) { // i < 0: none differs
                        // The lowest bit of one byte and the highest of the other, both ways.
                        const bool low_first = ((i + j) & 1) == 0;
                        b[size_t(align + i)] ^= low_first ? 0x01 : 0x80;
                        b[size_t(align + j)] ^= low_first ? 0x80 : 0x01;
                    }
                    int first = -7, last = -7;
                    const bool differs =
                        differing_span(a.data() + align, b.data() + align, n, first, last);
                    ASSERT_EQ(differs, i >= 0) << n << " " << i << " " << j << " " << align;
                    if (differs) {
                        ASSERT_EQ(first, i) << n << " " << i << " " << j << " " << align;
                        ASSERT_EQ(last, j) << n << " " << i << " " << j << " " << align;
                    }
                }
}

// A picture staged into host pixels of its own, w x h, as a host on real time stages it.
struct Staging {
    StagedPicture staged{false, Filter::sharp};
    std::vector<Rect> scaled; // the parts scaled at the last stage
    void stage(int w, int h) {
        ASSERT_FALSE(staged.nothing_to_show());
        staged.place(w, h);
        scaled.clear();
        staged.stage(false, [&](const Rect& part) { scaled.push_back(part); });
    }
    std::vector<Rect> unsent() const {
        const Rect* parts = nullptr;
        const int n = staged.unsent(parts);
        return std::vector<Rect>(parts, parts + n);
    }
};

bool inside(const Rect& part, const Rect& area) {
    return part.x >= 0 && part.y >= 0 && part.x + part.w <= area.w && part.y + part.h <= area.h;
}

TEST(StagedPicture, WhatIsStagedWaitsToBeSentAndAWholeStageTakesThePlaceOfTheParts) {
    test::reset_program_state();
    display_start();
    Staging s;
    s.stage(1280, 800); // the first stage is all of it
    EXPECT_TRUE(s.staged.whole_unsent());
    s.staged.sent();
    EXPECT_TRUE(s.staged.nothing_to_show());

    // Two frames drawn and staged without a send between (the first was never shown): both
    // parts wait, and the second stage scaled only its own.
    fill_box(300, 100, 331, 140, 5);
    s.stage(1280, 800);
    fill_box(8, 300, 39, 310, 6);
    s.stage(1280, 800);
    ASSERT_EQ(s.scaled.size(), 1u);
    EXPECT_EQ(s.scaled[0], (Rect{16, 600, 64, 22}));
    EXPECT_EQ(s.unsent(), (std::vector<Rect>{{592, 200, 80, 82}, {16, 600, 64, 22}}));
    EXPECT_FALSE(s.staged.nothing_to_show()); // not yet sent

    // The window shrinks before the send: all of the picture, in its new place, and none of the
    // parts staged for the old one (they lie outside the new pixels).
    fill_box(300, 100, 331, 140, 7);
    s.stage(640, 400);
    EXPECT_TRUE(s.staged.whole_unsent());
    ASSERT_FALSE(s.unsent().empty());
    for (const Rect& part : s.unsent()) EXPECT_TRUE(inside(part, s.staged.rect()));
    s.staged.sent();
    EXPECT_TRUE(s.unsent().empty());
    EXPECT_TRUE(s.staged.nothing_to_show());
}

TEST(StagedPicture, PartsStagedMoreOftenThanTheyFitAreSentAsOneThatHoldsThemAll) {
    test::reset_program_state();
    display_start();
    Staging s;
    s.stage(640, 400);
    s.staged.sent();
    for (int i = 0; i < 30; ++i) {
        fill_box(uint16_t(16 * i), uint16_t(13 * i), uint16_t(16 * i + 7), uint16_t(13 * i), 3);
        s.stage(640, 400);
    }
    const std::vector<Rect> unsent = s.unsent();
    ASSERT_LE(unsent.size(), size_t(Strips::COUNT));
    for (int i = 0; i < 30; ++i) {
        const Rect drawn{16 * i, 13 * i, 8, 1};
        EXPECT_TRUE(std::any_of(unsent.begin(), unsent.end(), [&](const Rect& p) {
            return p.x <= drawn.x && p.y <= drawn.y && p.x + p.w >= drawn.x + drawn.w &&
                   p.y + p.h >= drawn.y + drawn.h;
        })) << i;
    }
}

TEST(StagedPicture, MuchToStageIsAllOfThePictureOrAQuarterOfIt) {
    struct Case {
        const char* name;
        uint16_t x1, y1, x2, y2;
        bool much;
    } cases[] = {
        {"a car", 344, 100, 375, 150, false},
        {"the car columns", 288, 9, 423, 399, false},
        {"a quarter", 0, 0, 319, 199, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::reset_program_state();
        display_start();
        Staging s;
        s.stage(1920, 1080);
        s.staged.sent();
        fill_box(c.x1, c.y1, c.x2, c.y2, 2);
        EXPECT_FALSE(s.staged.nothing_to_show());
        EXPECT_EQ(s.staged.much_to_stage(), c.much);
    }
    Staging s;
    s.stage(1920, 1080);
    s.staged.sent();
    s.staged.redraw();
    EXPECT_TRUE(s.staged.much_to_stage());
}

} // namespace
} // namespace korvax::host
