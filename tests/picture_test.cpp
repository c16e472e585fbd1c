// Whole races drawn frame by frame exactly as the race view draws them, the picture checked after
// every frame: no trails, nothing left behind a car, and nothing outside the car columns but the
// sign.
#include "support.hpp"

#include "machine/machine.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace korvax::test {
namespace {

// Bytes in one screen line, 640 pixels at eight to a byte. Planes are scanned in words of eight
// bytes, ten to a line.
constexpr int LINE = 80;
constexpr int WORDS = machine::PLANE_BYTES / 8;

// The bytes that may be non-zero in the current frame: the cars' rectangles and the sign.
uint8_t allowed[machine::PLANE_BYTES];

// Copying the bytes avoids any demand on alignment. Byte order does not matter, because ink and
// mask are loaded the same way and only combined bit by bit.
uint64_t word_at(const uint8_t* bytes, int w) {
    uint64_t v;
    std::memcpy(&v, bytes + 8 * w, 8);
    return v;
}

// Takes pixels, and both x and width must be multiples of 8: x 288 with width 32 marks bytes 36 to
// 39 of each line. Nothing is clipped here, so the rectangle has to lie inside the plane.
void allow(int x, int width, int y, int lines) {
    for (int line = y; line < y + lines; ++line)
        std::memset(allowed + line * LINE + x / 8, 0xFF, width / 8);
}

// The complete set of left edges a car may have on screen. All are multiples of 8, so a car's 32
// pixels fill exactly four bytes of a line.
bool is_car_column(uint16_t x) {
    for (uint16_t c : {288, 296, 312, 328, 344, 352, 360, 384, 392})
        if (x == c) return true;
    return false;
}

// Edges that only touch do not count: cars at x 296 and 328 lie side by side, since 328 < 296 + 32
// is false.
bool rects_overlap(const CarState& a, const CarState& b) {
    return a.screen_x < b.screen_x + 32 && b.screen_x < a.screen_x + 32 &&
           a.screen_y < b.screen_y + b.rows && b.screen_y < a.screen_y + a.rows;
}

// An image row is 16 bytes, four for each plane in turn, so row 2 of plane 3 starts at byte 44.
// Zero bytes are compared too, so stray ink inside the rectangle also fails.
bool shows_rows(const uint8_t* image, int x, int y, int rows) {
    for (int r = 0; r < rows; ++r)
        for (int p = 0; p < 4; ++p)
            if (std::memcmp(machine::plane(p) + (y + r) * LINE + x / 8, image + 16 * r + 4 * p,
                            4) != 0)
                return false;
    return true;
}

// The sign is 64 pixels wide and stored as two halves of 32 by 32, the right one 32 * 16 = 512
// bytes after the left.
bool shows_sign(const uint8_t* sign, int x, int y) {
    return shows_rows(sign, x, y, 32) && shows_rows(sign + 512, x + 32, y, 32);
}

void start_race(uint16_t seed) {
    reset_program_state(); // the planes start cleared, as after the title
    seed_random(seed);
    setup_race();
    reset_running_order();
}

// One race-view frame without input, in the race view's order.
void race_frame() {
    // The calls and their order must stay the same as in the program, because the last test
    // compares the planes byte for byte after 4500 of these frames.
    step_all_cars();
    place_all_cars();
    sort_draw_order();
    draw_all_cars();
    tick_flag();
}

// Counts how often each situation came up, so that a run in which it never happened cannot pass
// for a check of it. The entries are indexed by the car's traffic value, 0 to 2.
struct Coverage {
    long entries[3] = {};
    long retiring_frames = 0, finished_frames = 0, overlap_frames = 0, alone_checked = 0;
};

// Runs `frames` race frames from the grid and checks the picture and the placements after each.
Coverage run_and_check(uint16_t seed, int frames) {
    start_race(seed);
    Coverage seen;
    uint16_t last_lap_pos[CAR_COUNT], last_traffic[CAR_COUNT];
    const uint8_t* sign = nullptr; // what the sign shows; nothing before its first move
    for (int frame = 1; frame <= frames; ++frame) {
        for (int i = 0; i < CAR_COUNT; ++i)
            last_lap_pos[i] = race.cars[i].lap_pos, last_traffic[i] = race.cars[i].traffic;
        race_frame();
        // A full countdown after the tick means the sign was drawn in this frame. Its image is
        // chosen then and kept until the next move, so a race that finishes in between still shows
        // the running sign for a while.
        if (view.flag_countdown == FLAG_PERIOD)
            sign = race.race_finished ? flag_image_finished : flag_image_running;

        // The mask is rebuilt for each frame, so ink left at a car's previous place is no longer
        // covered by it.
        std::memset(allowed, 0, sizeof allowed);
        bool overlap = false;
        for (int i = 0; i < CAR_COUNT; ++i) {
            const CarState& c = race.cars[i];
            // Distance into the visible stretch of the lap, in 16 bits: a position before 5863
            // wraps to a large number, such as 65533 for 5860.
            uint16_t last_d = uint16_t(last_lap_pos[i] - 5863);
            if (c.on_screen == 0) {
                if (c.was_on_screen != 0) {
                    // A car leaves once it is past 6292, at d 430 or more. Moving at most 10 a
                    // frame, it must have been at 420 or beyond the frame before.
                    EXPECT_GE(last_d, 420)
                        << "frame " << frame << ", car " << i << " left from d " << last_d;
                    EXPECT_GT(c.lap_pos, 6292)
                        << "frame " << frame << ", car " << i << " left not at the top";
                }
                continue;
            }
            uint16_t d = uint16_t(c.lap_pos - 5863);
            if (c.was_on_screen == 0) {
                // The same limit of 10 a frame applies at the bottom: a car first seen further in
                // than d 10 would have appeared in the middle of the road.
                EXPECT_TRUE(d >= 1 && d <= 10)
                    << "frame " << frame << ", car " << i << " entered at d " << d;
                if (c.status == STATUS_RUNNING && c.finished == 0 && c.traffic < 3)
                    ++seen.entries[c.traffic];
            } else {
                EXPECT_EQ(c.screen_x, c.prev_x)
                    << "frame " << frame << ", car " << i << " changed lane";
                EXPECT_EQ(c.traffic, last_traffic[i]) << "frame " << frame << ", car " << i;
            }
            // Returns at once, because allow() and shows_rows() use these values to index memory
            // without checking them.
            if (!is_car_column(c.screen_x) || c.screen_y < 9 || c.rows < 1 || c.rows > 38 ||
                c.screen_y + c.rows > 400) {
                ADD_FAILURE() << "frame " << frame << ", car " << i << " placed at x " << c.screen_x
                              << ", y " << c.screen_y << ", " << c.rows << " rows";
                return seen;
            }
            seen.retiring_frames += c.status == STATUS_RETIRING;
            seen.finished_frames += c.finished;
            allow(c.screen_x, 32, c.screen_y, c.rows);
            for (int j = 0; j < CAR_COUNT; ++j)
                if (j != i && race.cars[j].on_screen && rects_overlap(c, race.cars[j]))
                    overlap = true;
        }
        seen.overlap_frames += overlap;

        if (sign != nullptr) {
            // The sign's last pixel column is x + 63, so x 224 is the furthest right it may stand.
            // Cars and sign therefore never share a byte, and the sign can be compared whole.
            if (view.flag_x + 63 >= 288) {
                ADD_FAILURE() << "frame " << frame << ": the sign at x " << view.flag_x
                              << " reaches the car columns";
                return seen;
            }
            allow(view.flag_x, 64, view.flag_y, 32);
            if (!shows_sign(sign, view.flag_x, view.flag_y)) {
                ADD_FAILURE() << "frame " << frame << ": the sign at (" << view.flag_x << ", "
                              << view.flag_y << ") does not show its image";
                return seen;
            }
        }

        // A car that overlaps nobody shows exactly its rows.
        for (int i = 0; i < CAR_COUNT; ++i) {
            const CarState& c = race.cars[i];
            if (c.on_screen == 0) continue;
            // Where cars overlap, what shows depends on the drawing order, so those cars are
            // checked only through the mask.
            bool alone = true;
            for (int j = 0; j < CAR_COUNT && alone; ++j)
                if (j != i && race.cars[j].on_screen && rects_overlap(c, race.cars[j]))
                    alone = false;
            if (!alone) continue;
            ++seen.alone_checked;
            if (!shows_rows(car_sprites + c.image_ptr, c.screen_x, c.screen_y, c.rows)) {
                ADD_FAILURE() << "frame " << frame << ": car " << i << " does not show its image";
                return seen;
            }
        }

        const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                                    machine::plane(3)};
        for (int w = 0; w < WORDS; ++w) {
            // The four planes are joined, so a pixel of any colour other than 0 counts as ink.
            uint64_t ink = word_at(planes[0], w) | word_at(planes[1], w) | word_at(planes[2], w) |
                           word_at(planes[3], w);
            if ((ink & ~word_at(allowed, w)) == 0) continue;
            int b = 8 * w;
            // Finds the first offending byte for the message. The word is known to hold ink
            // outside the mask, so the search ends within its eight bytes.
            while (allowed[b] != 0 ||
                   (planes[0][b] | planes[1][b] | planes[2][b] | planes[3][b]) == 0)
                ++b;
            ADD_FAILURE() << "frame " << frame << ": ink at line " << b / LINE << ", x "
                          << 8 * (b % LINE) << ".." << 8 * (b % LINE) + 7
                          << " where no car and no sign is";
            return seen;
        }
    }
    return seen;
}

// Reads the global race state as well as the counts, so it has to follow its run before another
// race starts. After a run that stopped early these checks may fail too; the first failure is the
// one to read.
void expect_a_whole_race(const Coverage& seen) {
    EXPECT_EQ(race.race_finished, 1);
    for (const CarState& c : race.cars)
        EXPECT_TRUE(c.finished == 1 || c.status == STATUS_OUT)
            << "car " << c.car_id << " is still racing";
    EXPECT_GT(seen.entries[0], 0);
    EXPECT_GT(seen.entries[1], 0);
    EXPECT_GT(seen.entries[2], 0);
    EXPECT_GT(seen.retiring_frames, 0);
    EXPECT_GT(seen.finished_frames, 1000) << "the slow-down laps";
    EXPECT_GT(seen.alone_checked, 20000);
}

TEST(Picture, Seed1234AWholeRaceAndItsSlowDownLapsLeaveNoTrace) {
    Coverage seen = run_and_check(1234, 80000);
    expect_a_whole_race(seen);
}

TEST(Picture, Seed7WithOverlappingCarsLeavesNoTraceEither) {
    Coverage seen = run_and_check(7, 80000);
    expect_a_whole_race(seen);
    EXPECT_GT(seen.overlap_frames, 50);
}

TEST(Picture, TheProgramDrawsWhatTheFrameLoopHereDraws) {
    // The title takes waits 1..229 and ends with a cleared screen; race frame k is wait 229 + k,
    // and wait k + 230 begins with what frame k drew.
    std::string dir;
    // Race frame 4500 is on screen when wait 4500 + 230 = 4730 begins, and the limit of 4731 lets
    // the run get that far.
    HeadlessRun run = run_korvax(
        {"--seed", "1234", "--frames", "4731", "--planes", "4730:@/planes.bin"}, "", false, &dir);
    std::string planes = read_file(dir + "/planes.bin");
    // Removed before the assertions, which leave the test when they fail and would otherwise leave
    // the directory behind.
    remove_tree(dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(planes.size(), 4u * machine::PLANE_BYTES);
    start_race(1234);
    for (int frame = 1; frame <= 4500; ++frame) race_frame();
    int on_screen = 0;
    for (const CarState& c : race.cars) on_screen += c.on_screen;
    // Makes sure the comparison is of a busy picture and not of two empty roads.
    ASSERT_GE(on_screen, 5);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(planes.data() + p * machine::PLANE_BYTES, machine::plane(p),
                              machine::PLANE_BYTES),
                  0)
            << "plane " << p;
}

} // namespace
} // namespace korvax::test
