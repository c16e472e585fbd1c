// The car sheet and how the cars are drawn, furthest along first, and the trackside sign that
// jumps to a new place every 60 frames.
#include "support.hpp"

#include "machine/machine.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace korvax::test {
namespace {

// Reads the four bit planes back byte by byte and compares them with the source images, so drawing
// is judged by what ends up on the screen. The car tests fill in race.cars, then place, sort and
// draw in that order. The sign tests call tick_flag one frame at a time and predict each move by
// reseeding the shared random generator. All of this state is global, so tests that draw start
// from a reset. A check of the drawn box is usually paired with a count of changes outside it.
constexpr int IMAGE_BYTES = 608;
// Bytes in one screen line of a plane, eight pixels to the byte, so offset i lies on line i / 80
// at byte column i % 80.
constexpr int LINE = 80;

// Images lie back to back, each 38 rows of 16 bytes, which is 608. Image 2 therefore starts at
// byte 1216.
const uint8_t* car_image(int k) {
    return car_sprites + IMAGE_BYTES * k;
}

// Colour of pixel x (0..31) of one plane-row image row.
int row_colour(const uint8_t* row, int x) {
    // A row holds four bytes for plane 0, then four for plane 1 and so on, with the leftmost pixel
    // in the top bit. Pixel 10 in plane 2 is byte 4 * 2 + 1 = 9, bit 5, and adds 4 to the colour
    // when set.
    int c = 0;
    for (int p = 0; p < 4; ++p) c |= (row[4 * p + x / 8] >> (7 - x % 8) & 1) << p;
    return c;
}

// Colour of pixel (x, y) of a 64 x 32 sign stored as its two halves.
int sign_colour(const uint8_t* sign, int x, int y) {
    // The right half follows the whole left half, 32 rows of 16 bytes or 512 bytes further on, and
    // its pixels count from 0 again.
    return x < 32 ? row_colour(sign + 16 * y, x) : row_colour(sign + 512 + 16 * y, x - 32);
}

// Sets every plane alike, so 0xFF gives colour 15 and 0 gives colour 0 over the whole screen.
void fill_planes(uint8_t value) {
    for (int p = 0; p < 4; ++p) std::memset(machine::plane(p), value, machine::PLANE_BYTES);
}

// Bytes of the planes, outside the byte box [col, col + cols) x [y, y + lines), that are not
// `value`.
int changed_outside(uint8_t value, int col, int cols, int y, int lines) {
    // The count is in plane bytes, not pixels: one pixel changed in all four planes counts four
    // times. A box with no columns and no lines contains nothing, so passing zeros checks the
    // entire screen.
    int n = 0;
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < machine::PLANE_BYTES; ++i) {
            int line = i / LINE, c = i % LINE;
            bool inside = line >= y && line < y + lines && c >= col && c < col + cols;
            if (!inside && machine::plane(p)[i] != value) ++n;
        }
    return n;
}

// The screen at (x, y) shows `rows` consecutive rows of a plane-row image, all four planes.
testing::AssertionResult shows_rows(const uint8_t* image, int x, int y, int rows) {
    // x has to be a multiple of 8, because only whole bytes are compared and x / 8 drops the
    // remainder. With rows at 0 nothing is compared and the result is success. The caller keeps
    // the rows within the screen, as there is no bounds check here.
    for (int r = 0; r < rows; ++r)
        for (int p = 0; p < 4; ++p)
            for (int b = 0; b < 4; ++b) {
                uint8_t got = machine::plane(p)[(y + r) * LINE + x / 8 + b];
                uint8_t want = image[16 * r + 4 * p + b];
                if (got != want)
                    return testing::AssertionFailure()
                           << "line " << y + r << ", plane " << p << ", byte " << b << ": "
                           << int(got) << " where the image has " << int(want);
            }
    return testing::AssertionSuccess();
}

// The halves are checked as two 32-pixel images side by side, and the failure text says which one
// differed.
testing::AssertionResult shows_sign(const uint8_t* sign, int x, int y) {
    auto left = shows_rows(sign, x, y, 32);
    if (!left) return left << " (left half)";
    auto right = shows_rows(sign + 512, x + 32, y, 32);
    if (!right) return right << " (right half)";
    return testing::AssertionSuccess();
}

// Fresh state with every car parked behind the window.
void park_all_cars() {
    // The reset comes first because it would wipe the car fields set below. Each car gets the
    // livery of its own id, so a test can find its image again through livery_table.
    reset_program_state();
    for (uint16_t i = 0; i < CAR_COUNT; ++i) {
        race.cars[i].car_id = i;
        race.cars[i].lap_pos = 100;
        race.cars[i].livery = livery_table[i];
    }
}

// ---- the car sheet ----

TEST(CarSheet, ThirteenImagesWithTheCarInsideItsBoxAndTyresInTheRightColours) {
    // Thirteen images of 38 rows at 16 bytes come to 7904 bytes. This is an ASSERT because the
    // loop below reads that far into the sheet.
    ASSERT_EQ(CAR_SHEET_BYTES, 13 * 38 * 16);
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(testing::Message() << "image " << k);
        int stray = 0, ink = 0, odd_tyre = 0, tyre_black = 0;
        for (int r = 0; r < 38; ++r)
            for (int x = 0; x < 32; ++x) {
                int c = row_colour(car_image(k) + 16 * r, x);
                bool car_area = r < 28 && x >= 7 && x <= 24;
                if (!car_area && c != 0) ++stray;
                if (car_area && c != 0) ++ink;
                // Two wheels of 3 columns by 6 rows, 36 pixels in all, of which more than 12 have
                // to be black.
                bool front_wheel =
                    r >= 3 && r <= 8 && ((x >= 8 && x <= 10) || (x >= 21 && x <= 23));
                if (front_wheel && c != 1 && c != 5 && c != 15) ++odd_tyre;
                if (front_wheel && c == 1) ++tyre_black;
            }
        EXPECT_EQ(stray, 0) << "rows 28..37 and columns 0..6, 25..31 wipe the trail";
        EXPECT_GT(ink, 100);
        EXPECT_EQ(odd_tyre, 0) << "front wheels are colour 1 with highlights of 5 and 15";
        EXPECT_GT(tyre_black, 12);
    }
}

TEST(CarSheet, ImagesAreToldApartByTheirBodyColours) {
    // The two most used colours of each body, leaving aside the tyres (1) and highlights (5).
    const int body[13][2] = {{2, 6},  {15, 10}, {15, 2}, {12, 4}, {13, 4}, {15, 2}, {11, 15},
                             {9, 15}, {3, 9},   {2, 15}, {11, 2}, {4, 15}, {9, 3}};
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(testing::Message() << "image " << k);
        int count[16] = {};
        for (int r = 0; r < 28; ++r)
            for (int x = 0; x < 32; ++x) ++count[row_colour(car_image(k) + 16 * r, x)];
        // Colour 0 is dropped along with the tyres and highlights, as the empty surroundings would
        // otherwise compete with the body colours.
        count[0] = count[1] = count[5] = 0;
        // max_element returns the first of equal counts, so a tie goes to the lower colour number.
        int first = int(std::max_element(count, count + 16) - count);
        // Clearing the winner lets the same search find the runner-up.
        count[first] = 0;
        int second = int(std::max_element(count, count + 16) - count);
        EXPECT_EQ(first, body[k][0]);
        EXPECT_EQ(second, body[k][1]);
        // Two images may share both body colours, as images 2 and 5 do with 15 and 2, so the bytes
        // are compared as well. Looking only at earlier images covers each pair once.
        for (int j = 0; j < k; ++j)
            EXPECT_NE(std::memcmp(car_image(j), car_image(k), IMAGE_BYTES), 0) << "same as " << j;
    }
}

// ---- draw order ----

std::vector<uint16_t> furthest_first() {
    // An independent answer to compare sort_draw_order with. The ids start in rising order and the
    // sort is stable, so cars at the same position keep rising ids.
    std::vector<uint16_t> ids(CAR_COUNT);
    for (uint16_t i = 0; i < CAR_COUNT; ++i) ids[i] = i;
    std::stable_sort(ids.begin(), ids.end(), [](uint16_t a, uint16_t b) {
        return race.cars[a].lap_pos > race.cars[b].lap_pos;
    });
    return ids;
}

void expect_sorted_from_scratch(const std::vector<uint16_t>& want) {
    // Both arrays are filled with values that form no valid order, so the sort passes only if it
    // builds its result from race.cars alone.
    std::fill(view.draw_order, view.draw_order + CAR_COUNT, uint16_t(7)); // nothing carries over
    std::fill(view.draw_keys, view.draw_keys + CAR_COUNT, uint16_t(60000));
    sort_draw_order();
    // An ASSERT here leaves only this helper, not the calling test. It also guards the loop below,
    // which uses the order's entries as car indices.
    ASSERT_EQ(std::vector<uint16_t>(view.draw_order, view.draw_order + CAR_COUNT), want);
    // The keys run parallel to the order: entry i is the position of the car named in
    // draw_order[i], not of car i.
    for (int i = 0; i < CAR_COUNT; ++i)
        EXPECT_EQ(view.draw_keys[i], race.cars[view.draw_order[i]].lap_pos);
}

TEST(DrawOrder, FallingLapPositionAndEqualPositionsInRisingId) {
    park_all_cars();
    race.cars[0].lap_pos = 6000;
    race.cars[1].lap_pos = 6100;
    race.cars[2].lap_pos = 6000;
    race.cars[3].lap_pos = 5000; // off screen: sorted like the others
    race.cars[4].lap_pos = 6100;
    race.cars[25].lap_pos = 11727;
    // 11727 comes first, then the two cars at 6100, the two at 6000 and the one at 5000. Cars 5 to
    // 24 are still parked at 100 and follow by id.
    std::vector<uint16_t> want = {25, 1, 4, 0, 2, 3};
    for (uint16_t i = 5; i < 25; ++i) want.push_back(i);
    expect_sorted_from_scratch(want);

    // With every position equal, the order is decided by id alone.
    for (auto& c : race.cars) c.lap_pos = 6000;
    want.clear();
    for (uint16_t i = 0; i < CAR_COUNT; ++i) want.push_back(i);
    expect_sorted_from_scratch(want);

    // Positions now rise with the id, from 0 to 5000, so the expected order is the previous one
    // turned round.
    for (auto& c : race.cars) c.lap_pos = uint16_t(200 * c.car_id);
    std::reverse(want.begin(), want.end());
    expect_sorted_from_scratch(want);

    // A fixed seed gives the same rounds on each run, so a failing round number can be reproduced.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const uint16_t few[] = {0, 5864, 6000, 6001, 6292, 11727}; // many ties
        // Odd rounds pick from the six values, which forces ties among the cars; even rounds
        // spread them over the whole lap.
        for (auto& c : race.cars)
            c.lap_pos = round % 2 ? few[rng() % 6] : uint16_t(rng() % LAP_LENGTH);
        expect_sorted_from_scratch(furthest_first());
    }
}

// ---- drawing ----

TEST(DrawCar, CopiesItsRowsOutrightIntoItsColumnAndNothingElse) {
    // The cases cover single rows and full images, the last screen line (399), and images cut at
    // the top, where drawing starts at a later row. A car cut at the bottom has fewer rows but
    // starts at row 0.
    struct {
        int image, first_row, rows, x, y;
    } const cases[] = {
        {0, 0, 1, 288, 399},  {12, 0, 38, 392, 9},  {5, 37, 1, 312, 9},  {7, 5, 33, 344, 9},
        {3, 0, 38, 296, 362}, {9, 0, 10, 360, 390}, {1, 28, 10, 384, 9}, {11, 0, 38, 328, 200},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "image " << k.image << " from row " << k.first_row << ", " << k.rows
                     << " rows at (" << k.x << ", " << k.y << ")");
        reset_program_state();
        fill_planes(0xFF); // colour 15 everywhere: the image's colour 0 has to show
        CarState c{};
        c.on_screen = 1;
        c.screen_x = uint16_t(k.x);
        c.screen_y = uint16_t(k.y);
        c.rows = uint16_t(k.rows);
        // The pointer is a byte offset into the sheet that already skips the hidden rows. Image 5
        // from row 37 gives 3040 + 592 = 3632.
        c.image_ptr = uint16_t(IMAGE_BYTES * k.image + 16 * k.first_row);
        draw_car(c);
        EXPECT_TRUE(shows_rows(car_image(k.image) + 16 * k.first_row, k.x, k.y, k.rows));
        // A car is 32 pixels wide, so it may touch four byte columns and no more.
        EXPECT_EQ(changed_outside(0xFF, k.x / 8, 4, k.y, k.rows), 0);
    }
}

TEST(DrawCar, OnScreenAloneDecides) {
    reset_program_state();
    CarState c{};
    c.screen_x = 344;
    c.screen_y = 200;
    c.rows = 38;
    c.image_ptr = 2 * IMAGE_BYTES;
    c.lap_pos = 6063;
    c.was_on_screen = 1;
    draw_car(c); // its last placement, but it is no longer in the window
    // An empty box makes this a check of the whole screen, which must still be colour 0 after the
    // first call.
    EXPECT_EQ(changed_outside(0, 0, 0, 0, 0), 0);
    c.on_screen = 1;
    c.was_on_screen = 0;
    c.lap_pos = 100; // the flag is all that counts, not the position
    draw_car(c);
    EXPECT_TRUE(shows_rows(car_image(2), 344, 200, 38));
}

TEST(DrawAllCars, ACarThatHasLeftIsSortedButNotDrawnAgain) {
    park_all_cars();
    CarState& leaving = race.cars[8];
    // Both cars are set up as already in the window, with a column of their own, before the first
    // placing.
    leaving.lap_pos = 6290;
    leaving.on_screen = 1;
    leaving.screen_x = 384;
    CarState& other = race.cars[2];
    other.lap_pos = 6000;
    other.on_screen = 1;
    other.screen_x = 352;
    place_all_cars();
    // The second placing takes the car at 6299 out of the window, while the other moves on to 6009
    // and stays.
    leaving.lap_pos = 6299;
    other.lap_pos = 6009;
    place_all_cars();
    ASSERT_EQ(leaving.on_screen, 0);
    sort_draw_order();
    // The car that left still holds the highest position and so comes first in the order. This
    // shows that draw_all_cars meets it and has to pass it over.
    ASSERT_EQ(view.draw_order[0], 8);
    ASSERT_EQ(view.draw_order[1], 2);
    draw_all_cars();
    // A livery is a byte offset into the sheet, so dividing by the image size gives the image
    // number. The top line is 400 - (6009 - 5863) = 254.
    EXPECT_TRUE(shows_rows(car_image(livery_table[2] / IMAGE_BYTES), 352, 400 - 146, 38));
    EXPECT_EQ(changed_outside(0, 352 / 8, 4, 400 - 146, 38), 0);
}

TEST(DrawAllCars, WhereTwoCarsOverlapTheOneFurtherBackShowsWhole) {
    // Each pair is tried both ways round, so that neither the id nor the livery can decide the
    // result in place of the position. The gaps stay below 38, the image height, so the images
    // always overlap.
    struct {
        uint16_t ahead, behind, gap;
    } const cases[] = {{7, 3, 10}, {3, 7, 10}, {7, 3, 30}, {3, 7, 0}, {7, 3, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "car " << k.ahead << " " << k.gap << " ahead of car " << k.behind);
        park_all_cars();
        for (uint16_t id : {k.ahead, k.behind}) {
            race.cars[id].on_screen = 1; // both in the window since earlier frames, in one column
            race.cars[id].screen_x = 352;
        }
        race.cars[k.behind].lap_pos = 6000;
        race.cars[k.ahead].lap_pos = uint16_t(6000 + k.gap);
        place_all_cars();
        sort_draw_order();
        draw_all_cars();
        // At one position the car with the higher id comes later in the order and is seen.
        uint16_t seen = k.gap == 0 ? std::max(k.ahead, k.behind) : k.behind;
        uint16_t under = seen == k.ahead ? k.behind : k.ahead;
        const uint8_t* seen_image = car_image(livery_table[seen] / IMAGE_BYTES);
        const uint8_t* under_image = car_image(livery_table[under] / IMAGE_BYTES);
        // If both cars had the same image, the checks below could not tell which one is on top.
        ASSERT_NE(std::memcmp(seen_image, under_image, IMAGE_BYTES), 0);
        // Position 6000 is 137 past 5863, which puts the top line at 400 - 137 = 263.
        EXPECT_TRUE(shows_rows(seen_image, 352, 263, 38));
        EXPECT_TRUE(shows_rows(under_image, 352, 263 - k.gap, k.gap));
        // Together the two images cover 38 lines plus the gap, 68 lines for a gap of 30.
        EXPECT_EQ(changed_outside(0, 352 / 8, 4, 263 - k.gap, 38 + k.gap), 0);
    }
}

// Runs one car through the window at a fixed step and checks its column after every frame:
// the image where it was placed, colour 0 above and below it, and nothing once it has left.
void run_through_window(int image, uint16_t step, uint16_t first_d) {
    // The assertions end only this function, so callers must look at HasFatalFailure themselves.
    // The reset happens once at the start and the planes are never cleared between frames, since
    // leftovers from earlier frames are what the test looks for.
    reset_program_state();
    CarState& c = race.cars[0];
    c.livery = uint16_t(IMAGE_BYTES * image);
    c.lap_pos = uint16_t(5863 + first_d);
    // Every run starts from the same random state, so a failure repeats.
    seed_random(1);
    for (int frame = 0;; ++frame, c.lap_pos = uint16_t(c.lap_pos + step)) {
        place_car(c);
        draw_car(c);
        // The exit comes after draw_car, so the frame in which the car is gone is drawn too before
        // the whole screen is checked.
        if (c.on_screen == 0) break;
        const int col = c.screen_x / 8;
        for (int y = 0; y < 400; ++y) {
            // Lines under the image are compared with the sheet further down; the rest of the
            // column must be colour 0.
            if (y >= c.screen_y && y < c.screen_y + c.rows) continue;
            for (int p = 0; p < 4; ++p)
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(machine::plane(p)[y * LINE + col + b], 0)
                        << "frame " << frame << ", line " << y << ": a trail";
        }
        // image_ptr already points at the first visible row, so this also holds while the car is
        // cut off at the top.
        ASSERT_TRUE(shows_rows(car_sprites + c.image_ptr, c.screen_x, c.screen_y, c.rows));
    }
    EXPECT_EQ(changed_outside(0, 0, 0, 0, 0), 0) << "something is left after the car has gone";
}

TEST(DrawCar, NoTrailAtAnyStepACarCanTake) {
    // 10 is the largest step of all (a racing car); 3, 4 and 5 are the crawls and slow-down laps.
    for (int image = 0; image < 13; ++image)
        for (uint16_t first_d = 1; first_d <= 10; ++first_d) {
            SCOPED_TRACE(testing::Message()
                         << "image " << image << ", step 10, entering at d " << first_d);
            run_through_window(image, 10, first_d);
            if (HasFatalFailure()) return;
        }
    for (uint16_t step : {3, 4, 5, 8, 9})
        for (uint16_t first_d = 1; first_d <= step; ++first_d) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", entering at d " << first_d);
            // The step doubles as the image number, which varies the image without another loop.
            // All five steps are below 13.
            run_through_window(int(step), step, first_d);
            if (HasFatalFailure()) return;
        }
}

// ---- the trackside sign ----

void fill_pattern() {
    // Each byte depends on its plane and its offset, so a stray clear, fill or copy is far more
    // likely to show than on a plain background. The first byte of plane 1 is 0x5A ^ 0x33 = 0x69.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < machine::PLANE_BYTES; ++i)
            machine::plane(p)[i] = uint8_t(0x5A ^ (p * 0x33) ^ i);
}

// Works like changed_outside, but the expected value is worked out anew for each byte. The cast
// keeps the low eight bits, the same as when the pattern was stored.
int pattern_changed_outside(int col, int cols, int y, int lines) {
    int n = 0;
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < machine::PLANE_BYTES; ++i) {
            int line = i / LINE, c = i % LINE;
            bool inside = line >= y && line < y + lines && c >= col && c < col + cols;
            if (!inside && machine::plane(p)[i] != uint8_t(0x5A ^ (p * 0x33) ^ i)) ++n;
        }
    return n;
}

TEST(Sign, QuietFor59TicksThenErasesTheStartAreaAndShowsTheChampionshipSign) {
    reset_program_state();
    fill_pattern();
    seed_random(2024);
    for (int t = 1; t <= 59; ++t) {
        tick_flag();
        ASSERT_EQ(pattern_changed_outside(0, 0, 0, 0), 0) << "tick " << t;
    }
    EXPECT_EQ(view.flag_x, 8);
    EXPECT_EQ(view.flag_y, 8);
    // The waiting ticks must not draw random numbers, or the sequence seen by the rest of the
    // program would shift.
    EXPECT_EQ(race.random_seed, 2024u);
    // Peeks at the two numbers the next tick will use and notes the seed they leave. Reseeding
    // then puts the generator back, so tick_flag draws the same two, and an equal seed afterwards
    // shows that it drew exactly two.
    uint16_t rx = random(), ry = random();
    uint32_t after = race.random_seed;
    seed_random(2024);
    tick_flag();
    EXPECT_EQ(race.random_seed, after);
    EXPECT_EQ(view.flag_countdown, 60);
    // The sign can stand at 20 columns from 32 to 184. Steps of 8 keep it on whole bytes, which
    // shows_sign depends on.
    ASSERT_EQ(view.flag_x, 32 + 8 * (rx % 20)) << "x comes from the first draw";
    ASSERT_EQ(view.flag_y, 32 + 16 * (ry % 16)) << "y from the second";
    EXPECT_TRUE(shows_sign(flag_image_running, view.flag_x, view.flag_y));
    // (8, 8)..(71, 39) is colour 0 wherever the new sign does not cover it.
    int not_erased = 0;
    // Bytes 1 to 8 are pixels 8 to 71. The new sign can overlap this area, for instance at (32,
    // 32), so the bytes under it are left out.
    for (int y = 8; y <= 39; ++y)
        for (int b = 1; b <= 8; ++b) {
            bool under_sign = y >= view.flag_y && y < view.flag_y + 32 && b >= view.flag_x / 8 &&
                              b < view.flag_x / 8 + 8;
            for (int p = 0; p < 4 && !under_sign; ++p)
                not_erased += machine::plane(p)[y * LINE + b] != 0;
        }
    EXPECT_EQ(not_erased, 0);
    // Only the old area and the new sign changed.
    int outside = 0;
    // pattern_changed_outside knows only one box, and here two areas may change, so the comparison
    // is written out.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < machine::PLANE_BYTES; ++i) {
            int y = i / LINE, b = i % LINE;
            bool old_area = y >= 8 && y <= 39 && b >= 1 && b <= 8;
            bool sign = y >= view.flag_y && y < view.flag_y + 32 && b >= view.flag_x / 8 &&
                        b < view.flag_x / 8 + 8;
            if (!old_area && !sign && machine::plane(p)[i] != uint8_t(0x5A ^ (p * 0x33) ^ i))
                ++outside;
        }
    EXPECT_EQ(outside, 0);
}

TEST(Sign, EveryMoveTakesXThenYFromTheNextTwoDrawsAndLeavesOneSign) {
    reset_program_state();
    seed_random(5);
    // The whole sequence is drawn in advance, two numbers for each of the 40 moves, and the
    // generator is then set back to the same seed.
    std::vector<uint16_t> draws;
    for (int i = 0; i < 2 * 40; ++i) draws.push_back(random());
    seed_random(5);
    bool order_shows = false; // some move whose place would differ with the draws swapped
    for (int move = 0; move < 40; ++move) {
        SCOPED_TRACE(testing::Message() << "move " << move);
        for (int t = 0; t < 60; ++t) tick_flag();
        uint16_t rx = draws[2 * move], ry = draws[2 * move + 1];
        EXPECT_EQ(view.flag_x, 32 + 8 * (rx % 20));
        EXPECT_EQ(view.flag_y, 32 + 16 * (ry % 16));
        // The places would be the same with the draws swapped only if the two remainders by 20 and
        // the two by 16 both agree. One move where they differ is enough to prove the order.
        order_shows |= rx % 20 != ry % 20 || rx % 16 != ry % 16;
        EXPECT_TRUE(view.flag_x % 8 == 0 && view.flag_x >= 32 && view.flag_x <= 184);
        EXPECT_TRUE(view.flag_y % 16 == 0 && view.flag_y >= 32 && view.flag_y <= 272);
        // The rightmost place is 184, so the sign ends at pixel 247 at most.
        EXPECT_LT(view.flag_x + 63, 288) << "left of every car column";
        EXPECT_TRUE(shows_sign(flag_image_running, view.flag_x, view.flag_y));
        EXPECT_EQ(changed_outside(0, view.flag_x / 8, 8, view.flag_y, 32), 0)
            << "the old sign is gone";
    }
    EXPECT_TRUE(order_shows);
}

TEST(Sign, TheImageIsChosenOnlyWhenTheSignMoves) {
    reset_program_state();
    seed_random(77);
    for (int t = 0; t < 60; ++t) tick_flag();
    ASSERT_TRUE(shows_sign(flag_image_running, view.flag_x, view.flag_y));
    for (int t = 0; t < 20; ++t) tick_flag();
    race.race_finished = 1; // won between two moves
    uint16_t x = view.flag_x, y = view.flag_y;
    // 20 and 39 ticks make 59 since the last move, one short of the next, so the sign must neither
    // move nor change its picture.
    for (int t = 0; t < 39; ++t) tick_flag();
    EXPECT_EQ(view.flag_x, x);
    EXPECT_EQ(view.flag_y, y);
    EXPECT_TRUE(shows_sign(flag_image_running, x, y))
        << "the championship sign stays until the move";
    tick_flag();
    EXPECT_TRUE(shows_sign(flag_image_finished, view.flag_x, view.flag_y));
    EXPECT_EQ(changed_outside(0, view.flag_x / 8, 8, view.flag_y, 32), 0);
    // A further full interval shows that the finish sign is chosen again at later moves.
    for (int t = 0; t < 60; ++t) tick_flag();
    EXPECT_TRUE(shows_sign(flag_image_finished, view.flag_x, view.flag_y));
}

TEST(Sign, EraseThenDrawLeavesExactlyTheImage) {
    struct {
        // Takes in the corners of the range of places and the starting place (8, 8), which no
        // random move can reach.
        uint16_t x, y, finished;
    } const cases[] = {{32, 32, 0}, {184, 272, 0}, {96, 160, 1}, {184, 32, 1}, {8, 8, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << k.x << ", " << k.y << "), finished " << k.finished);
        reset_program_state();
        // On a background of colour 15, both the erased area and any byte touched outside it stand
        // out.
        fill_planes(0xFF);
        view.flag_x = k.x;
        view.flag_y = k.y;
        race.race_finished = k.finished;
        erase_flag();
        EXPECT_EQ(changed_outside(0xFF, k.x / 8, 8, k.y, 32), 0);
        int left_over = 0;
        for (int p = 0; p < 4; ++p)
            for (int y = k.y; y < k.y + 32; ++y)
                for (int b = k.x / 8; b < k.x / 8 + 8; ++b)
                    left_over += machine::plane(p)[y * LINE + b] != 0;
        EXPECT_EQ(left_over, 0) << "the whole 64 x 32 area is colour 0";
        draw_flag();
        EXPECT_TRUE(shows_sign(k.finished ? flag_image_finished : flag_image_running, k.x, k.y));
        EXPECT_EQ(changed_outside(0xFF, k.x / 8, 8, k.y, 32), 0);
    }
}

TEST(Sign, BothImagesArePanelsWithAFrameAnEdgeAndAShadow) {
    for (const uint8_t* sign : {flag_image_running, flag_image_finished}) {
        SCOPED_TRACE(sign == flag_image_running ? "championship sign" : "finish sign");
        // The panel covers x 0 to 59 and y 0 to 28. The frame is checked a little short of its
        // ends because the corners are cut.
        for (int x = 2; x <= 57; ++x) {
            EXPECT_EQ(sign_colour(sign, x, 0), 15) << "top, x " << x;
            EXPECT_EQ(sign_colour(sign, x, 28), 15) << "bottom, x " << x;
        }
        for (int y = 2; y <= 26; ++y) {
            EXPECT_EQ(sign_colour(sign, 0, y), 15) << "left, y " << y;
            EXPECT_EQ(sign_colour(sign, 59, y), 15) << "right, y " << y;
        }
        for (auto [x, y] : {std::pair{0, 0}, {59, 0}, {0, 28}, {59, 28}})
            EXPECT_EQ(sign_colour(sign, x, y), 0) << "cut corner (" << x << ", " << y << ")";
        // A dark line runs along the right and bottom sides, just outside the panel, with the
        // shadow beyond it.
        for (int y = 4; y <= 28; ++y) EXPECT_EQ(sign_colour(sign, 60, y), 1) << "edge, y " << y;
        for (int x = 4; x <= 59; ++x) EXPECT_EQ(sign_colour(sign, x, 29), 1) << "edge, x " << x;
        for (int y = 5; y <= 31; ++y)
            for (int x = 61; x <= 63; ++x) EXPECT_EQ(sign_colour(sign, x, y), 14) << x << ", " << y;
        for (int y = 30; y <= 31; ++y)
            for (int x = 5; x <= 63; ++x) EXPECT_EQ(sign_colour(sign, x, y), 14) << x << ", " << y;
        // The shadow is offset down and to the right, so the top right and bottom left corners of
        // the 64 x 32 image stay empty.
        for (int y = 0; y <= 2; ++y)
            for (int x = 61; x <= 63; ++x) EXPECT_EQ(sign_colour(sign, x, y), 0) << x << ", " << y;
        for (int y = 29; y <= 31; ++y)
            for (int x = 0; x <= 2; ++x) EXPECT_EQ(sign_colour(sign, x, y), 0) << x << ", " << y;
    }
    EXPECT_NE(std::memcmp(flag_image_running, flag_image_finished, FLAG_IMAGE_BYTES), 0);
}

TEST(Sign, TheChampionshipSignFliesJapanAndTheFinishSignAChequeredFlag) {
    // The limits start outside the area searched, so the first red pixel replaces all four.
    int red = 0, red_left = 64, red_right = 0, red_top = 32, red_bottom = 0;
    for (int y = 3; y <= 11; ++y)
        for (int x = 46; x <= 56; ++x) {
            int c = sign_colour(flag_image_running, x, y);
            EXPECT_TRUE(c == 15 || c == 2) << x << ", " << y;
            if (c != 2) continue;
            ++red;
            red_left = std::min(red_left, x), red_right = std::max(red_right, x);
            red_top = std::min(red_top, y), red_bottom = std::max(red_bottom, y);
        }
    EXPECT_GT(red, 12);
    // The red pixels span 49 to 53 by 5 to 9, a 5 x 5 box centred in the area searched. More than
    // 12 of its 25 pixels must be red.
    EXPECT_EQ(red_left, 49);
    EXPECT_EQ(red_right, 53);
    EXPECT_EQ(red_top, 5);
    EXPECT_EQ(red_bottom, 9);
    for (int y = 3; y <= 24; ++y)
        for (int x = 33; x <= 58; ++x) {
            // The squares are 2 x 2 pixels, starting with white at (33, 3). Pixel (35, 3) gives (1
            // + 0) % 2 = 1 and is colour 0.
            bool white = ((x - 33) / 2 + (y - 3) / 2) % 2 == 0;
            EXPECT_EQ(sign_colour(flag_image_finished, x, y), white ? 15 : 0) << x << ", " << y;
        }
}

} // namespace
} // namespace korvax::test
