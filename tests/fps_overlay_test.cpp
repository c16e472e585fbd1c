// The --fps box: its figures from the pacer's counts and the process's CPU, and its drawing over
// the scaled picture, which touches nothing outside the box, however the picture is cut in parts.
#include "host/picture/fps_overlay.hpp"
#include "host/picture/scaler.hpp"
#include "machine/text_screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvax::host {
namespace {

constexpr int64_t SECOND = 1'000'000'000;

FrameFigures frames(int64_t on_time, int64_t late, int64_t dropped) {
    FrameFigures f;
    f.on_time = on_time;
    f.late = late;
    f.dropped = dropped;
    return f;
}

std::vector<std::string> lines(const FpsOverlay& o) {
    std::vector<std::string> out;
    for (int i = 0; i < FpsOverlay::LINES; ++i) out.emplace_back(o.line(i));
    return out;
}

TEST(FpsOverlay, ShowsTheRatesSinceTheFiguresBefore) {
    FpsOverlay o;
    EXPECT_TRUE(o.due(0));
    const std::vector<std::string> none = {"fps          -", "late         -", "dropped      -",
                                           "CPU          -"};
    EXPECT_EQ(lines(o), none);
    o.update(frames(10, 1, 0), 5 * SECOND, 100 * SECOND); // only starts the count
    EXPECT_EQ(lines(o), none);
    EXPECT_FALSE(o.due(100 * SECOND + SECOND - 1));
    EXPECT_TRUE(o.due(101 * SECOND));
    // Two seconds: 113 frames shown, of them 2 late, and 4 never shown; 0.25 s of CPU.
    o.update(frames(10 + 111, 1 + 2, 4), 5 * SECOND + SECOND / 4, 102 * SECOND);
    EXPECT_EQ(lines(o), (std::vector<std::string>{"fps       56.5", "late       1.0",
                                                  "dropped    2.0", "CPU      12.5%"}));
    // The pacer began a run again: its counts start from 0.
    o.update(frames(50, 0, 1), 5 * SECOND + SECOND / 2, 103 * SECOND);
    EXPECT_EQ(lines(o), (std::vector<std::string>{"fps       50.0", "late       0.0",
                                                  "dropped    1.0", "CPU      25.0%"}));
    // A figure too long for its line covers the label, never the other way round.
    o.update(frames(50, 0, 1 + 1234567), 5 * SECOND + SECOND / 2, 104 * SECOND);
    EXPECT_EQ(std::string(o.line(2)), "dropp1234567.0");
}

TEST(FpsOverlay, RefreshAsksForTheFiguresOnlyWhenTheyAreDue) {
    FpsOverlay o;
    int asked = 0;
    auto figures = [&] {
        ++asked;
        return frames(0, 0, 0);
    };
    EXPECT_TRUE(o.refresh(SECOND, figures));
    EXPECT_FALSE(o.refresh(SECOND + SECOND / 2, figures));
    EXPECT_TRUE(o.refresh(2 * SECOND, figures));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(std::string(o.line(0)), "fps        0.0");
}

// Every character the box can show has its ink in the rows it draws of the character
// generator's cells.
TEST(FpsOverlay, ItsCharactersFitTheRowsItDraws) {
    for (const char* c = "fpslatedroCPU0123456789.-% "; *c != '\0'; ++c) {
        const uint8_t* rows = machine::TextScreen::glyph(uint8_t(*c));
        for (int r = 0; r < 16; ++r) {
            const bool drawn =
                r >= FpsOverlay::FIRST_ROW && r < FpsOverlay::FIRST_ROW + FpsOverlay::ROWS;
            EXPECT_TRUE(drawn || rows[r] == 0) << "'" << *c << "' row " << r;
        }
    }
}

constexpr uint32_t ALPHA = 0xFF000000u, INK = 0xFFFFFFu | ALPHA;

// A host's pixels: a picture rectangle of w x h at (MARGIN, MARGIN) in a larger buffer, every
// pixel a colour of its own.
struct Pixels {
    static constexpr int MARGIN = 3;
    int w, h, pitch;
    std::vector<uint32_t> p;
    Pixels(int w_, int h_)
        : w(w_), h(h_), pitch(w_ + 2 * MARGIN), p(size_t(pitch) * size_t(h_ + 2 * MARGIN)) {
        for (size_t i = 0; i < p.size(); ++i) p[i] = ALPHA | uint32_t(i * 2654435761u >> 8);
    }
    uint32_t* at(int x, int y) { return &p[size_t(y + MARGIN) * pitch + size_t(x + MARGIN)]; }
    uint32_t pixel(int x, int y) const {
        return p[size_t(y + MARGIN) * pitch + size_t(x + MARGIN)];
    }
    // Draws the overlay over `part`, as a host does right after scaling it.
    void draw(const FpsOverlay& o, const Rect& part) {
        o.draw(at(part.x, part.y), pitch, part, w, h, ALPHA);
    }
};

// Inside the box each pixel is white ink or the picture dimmed to a quarter, and the ink is
// exactly the lines' glyphs; outside it nothing changes.
TEST(FpsOverlay, DrawsOnlyInItsBoxTheLinesOverThePictureDimmed) {
    FpsOverlay o;
    o.update(frames(0, 0, 0), 0, 0);
    o.update(frames(56, 1, 0), SECOND / 20, SECOND);
    for (auto [w, h] : {std::pair{640, 400}, {200, 125}, {60, 40}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Pixels before(w, h);
        Pixels after = before;
        after.draw(o, Rect{0, 0, w, h});
        const Rect box = FpsOverlay::place(w, h);
        EXPECT_EQ(box.x, 0);
        EXPECT_EQ(box.y + box.h, h);
        EXPECT_EQ(box.w, std::min(w, FpsOverlay::BOX_W));
        EXPECT_EQ(box.h, std::min(h, FpsOverlay::BOX_H));
        int wrong = 0, wrong_ink = 0;
        for (int y = -Pixels::MARGIN; y < h + Pixels::MARGIN; ++y)
            for (int x = -Pixels::MARGIN; x < w + Pixels::MARGIN; ++x) {
                const uint32_t was = before.pixel(x, y), is = after.pixel(x, y);
                const bool in_box = x >= 0 && x < box.w && y >= box.y && y < h;
                if (!in_box) {
                    wrong += is != was;
                    continue;
                }
                const int tx = x - FpsOverlay::PAD_X, ty = y - box.y - FpsOverlay::PAD_Y;
                const int line = ty / FpsOverlay::LINE_PITCH, row = ty % FpsOverlay::LINE_PITCH;
                bool ink = false;
                if (tx >= 0 && ty >= 0 && tx < FpsOverlay::COLUMNS * 8 &&
                    line < FpsOverlay::LINES && row < FpsOverlay::ROWS) {
                    const uint8_t bits = machine::TextScreen::glyph(
                        uint8_t(o.line(line)[tx / 8]))[FpsOverlay::FIRST_ROW + row];
                    ink = (bits >> (7 - tx % 8) & 1) != 0;
                }
                wrong_ink += is != (ink ? INK : ((was >> 2) & 0x3F3F3Fu) | ALPHA);
            }
        EXPECT_EQ(wrong, 0) << "pixels changed outside the box";
        EXPECT_EQ(wrong_ink, 0) << "pixels of the box neither the lines nor the picture dimmed";
    }
}

// A host writes the picture in parts; each part's pixels, freshly written, get the box over them,
// so that any cut gives the same picture as the whole.
TEST(FpsOverlay, AnyCutIntoPartsGivesTheWholeBox) {
    FpsOverlay o;
    const int w = 300, h = 180;
    Pixels whole(w, h);
    const Pixels fresh = whole;
    whole.draw(o, Rect{0, 0, w, h});
    const std::vector<std::vector<Rect>> cuts = {
        {{0, 0, w, 150}, {0, 150, w, 30}},                                  // strips across the box
        {{0, 0, 50, h}, {50, 0, w - 50, h}},                                // a column through it
        {{0, 0, w, h}, {10, 130, 40, 20}},                                  // a part written again
        {{0, 0, w, 100}, {0, 100, w, 80}, {0, 119, FpsOverlay::BOX_W, 61}}, // and the box itself
    };
    for (const auto& cut : cuts) {
        Pixels parts = fresh;
        for (const Rect& part : cut) {
            // Written again: the picture's own pixels, then the box over them.
            for (int y = part.y; y < part.y + part.h; ++y)
                for (int x = part.x; x < part.x + part.w; ++x) *parts.at(x, y) = fresh.pixel(x, y);
            parts.draw(o, part);
        }
        EXPECT_EQ(parts.p, whole.p) << "a cut of " << cut.size() << " parts";
    }
}

// The picture's part that a host marks as changed when the lines change is scaled to host
// pixels that hold all of the box, at every size and by every filter, made larger or smaller.
TEST(FpsOverlay, ThePicturePartUnderTheBoxCoversIt) {
    for (Filter filter : {Filter::sharp, Filter::nearest, Filter::integer})
        for (auto [w, h] : {std::pair{640, 400},
                            {200, 125},
                            {1000, 625},
                            {1728, 1080},
                            {1024, 768},
                            {333, 208},
                            {101, 63},
                            {1920, 1440},
                            {2560, 1600}}) {
            Scaler scaler;
            scaler.set_size(w, h, filter);
            const Rect box = FpsOverlay::place(w, h);
            const Rect part = scaler.part_for(FpsOverlay::picture_part(w, h));
            EXPECT_TRUE(part.x <= box.x && part.y <= box.y && part.x + part.w >= box.x + box.w &&
                        part.y + part.h >= box.y + box.h)
                << w << "x" << h << " filter " << int(filter);
        }
}

} // namespace
} // namespace korvax::host
