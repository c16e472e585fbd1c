// The whole program run headless with input scripts: the title, the race view, the board view and
// the ways out, read off the traces (and the planes where the picture is the point).
#include "support.hpp"

#include <gtest/gtest.h>

namespace korvax::test {
namespace {

constexpr size_t TITLE_WAITS = 229;
constexpr uint32_t RACE = 0, BOARD = 5; // blue level of palette entry 0 in each view

HeadlessRun run_script(const std::string& script, int frames = 900, const char* seed = "77") {
    return run_korvax({"--seed", seed, "--frames", std::to_string(frames)}, script);
}

bool same_race(const TraceLine& a, const TraceLine& b) {
    return a.cars == b.cars && a.order == b.order && a.rng == b.rng && a.flag == b.flag;
}

// The waits at which the view changes, judged by the palette entry 0 that each view writes.
std::vector<uint64_t> view_changes(const std::vector<TraceLine>& trace, size_t from) {
    std::vector<uint64_t> changes;
    for (size_t i = from + 1; i < trace.size(); ++i)
        if (trace[i].pal[0] != trace[i - 1].pal[0]) changes.push_back(trace[i].v);
    return changes;
}

TEST(Title, RunsItsCourseAndLeavesABlackScreen) {
    std::string dir;
    HeadlessRun r = run_korvax({"--seed", "77", "--frames", "231", "--planes", "229:@/title.bin",
                                "--planes", "230:@/race.bin"},
                               "", true, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.trace.size(), 231u);
    for (size_t w = 0; w < TITLE_WAITS; ++w)
        ASSERT_TRUE(same_race(r.trace[w], r.trace[0]))
            << "no car moves during the title, wait " << w + 1;
    EXPECT_EQ(r.trace[228].pal, decltype(r.trace[228].pal){}) << "faded out to black by wait 229";
    EXPECT_NE(r.trace[229].cars, r.trace[228].cars) << "wait 230 is the first race frame";
    std::string title = read_file(dir + "/title.bin"), race = read_file(dir + "/race.bin");
    EXPECT_NE(title.find_first_not_of('\0'), std::string::npos)
        << "the title's texts are still drawn";
    EXPECT_EQ(race, std::string(4 * 32000, '\0')) << "cleared before the race";
    remove_tree(dir);
}

TEST(Title, EndsOnAKeyOrARightClickInItsPauses) {
    struct Case {
        const char* script;
        size_t waits; // trace lines until the program ended; 300 when it did not
    } cases[] = {
        {"0 key a\n", 0},                // typed ahead: read by the very first check
        {"30 key a\n", 30},              // first pause
        {"60 key a\n", 87},              // during the fade-in: read when the second pause begins
        {"100 mouse right down\n", 101}, // seen by the ticks of the next wait
        {"60 mouse right down\n70 mouse right up\n", 300}, // pressed and released within the fade
        {"60 mouse right down\n", 87}, // still held when the pause begins: a click
        {"200 key a\n", 229},          // during the fade-out: the race view's first frame reads it
        {"10 key F1\n150 key F5\n", 300}, // no character code: ignored
        {"10 mouse left down\n20 mouse left up\n100 mouse left down\n",
         300}, // never ends the title
    };
    for (const Case& c : cases) {
        HeadlessRun r = run_script(c.script, 300);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace.size(), c.waits) << c.script;
    }
}

TEST(RaceView, KeysAndClicks) {
    struct Case {
        const char* script;
        size_t waits;      // trace lines until the program ended; 700 when it did not
        bool board_opened; // the board palette was shown
    } cases[] = {
        {"400 key q\n", 400, false},
        {"400 key UP\n", 400, false}, // editing keys carry a control code and end the program
        {"400 key HELP\n", 400, false},
        {"400 key F1\n", 700, false}, // function keys are ignored
        {"400 key 0x5100\n", 700, false},
        {"400 mouse right down\n", 401, false},
        {"400 key TAB\n", 700, true}, // the board stays until something returns
        {"399 mouse right down\n400 key TAB\n401 mouse right up\n", 700,
         true}, // TAB is tested first
        {"400 mouse left down\n400 mouse right down\n401 mouse left up\n401 mouse right up\n", 700,
         true}, // left first
        {"400 key TAB\n450 mouse right down\n451 mouse right up\n", 700,
         true}, // the board only returns
        {"400 key TAB\n450 key q\n", 700, true},
    };
    for (const Case& c : cases) {
        HeadlessRun r = run_script(c.script, 700);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace.size(), c.waits) << c.script;
        bool board = false;
        for (const TraceLine& t : r.trace) board |= t.pal[0] == BOARD;
        EXPECT_EQ(board, c.board_opened) << c.script;
    }
}

TEST(RaceView, TheTraceShowsEachClickOnTheWaitAfterIt) {
    struct Case {
        const char* script;
        uint64_t wait; // the first wait whose line shows a click
        std::array<uint32_t, 2> click;
    } cases[] = {
        // The ticks at the end of wait 401 see the button; race frame 172 polls it and opens
        // the board, whose first wait is 402.
        {"400 mouse left down\n410 mouse left up\n", 402, {1, 0}},
        // A right click with a TAB in the same frame: the TAB opens the board, the click shows.
        {"399 mouse right down\n400 key TAB\n410 mouse right up\n", 401, {0, 1}},
    };
    for (const Case& c : cases) {
        HeadlessRun r = run_script(c.script, 420);
        ASSERT_EQ(r.status, 0) << r.err;
        const TraceLine* first = nullptr;
        for (const TraceLine& t : r.trace)
            if (!first && (t.click[0] || t.click[1])) first = &t;
        ASSERT_NE(first, nullptr) << c.script;
        EXPECT_EQ(first->v, c.wait) << c.script;
        EXPECT_EQ(first->click, c.click) << c.script;
        EXPECT_EQ(first->pal[0], RACE) << "the board's palette comes after its first wait";
        EXPECT_EQ(r.trace[c.wait + 1].click, (std::array<uint32_t, 2>{0, 0}))
            << "the board's next poll ends the click";
    }
}

TEST(BoardView, TheSignIsErasedWhenTheBoardOpens) {
    // TAB read by the race frame after wait 700; the board's first wait is 701, and by wait 702
    // the sign is erased and the title bar and header are drawn.
    std::string dir;
    HeadlessRun r = run_korvax({"--seed", "1234", "--frames", "702", "--planes", "701:@/before.bin",
                                "--planes", "702:@/board.bin"},
                               "700 key TAB\n", true, &dir);
    std::string before = read_file(dir + "/before.bin"), board = read_file(dir + "/board.bin");
    remove_tree(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(board.size(), 4u * 32000);
    const uint32_t x = r.trace[700].flag[0], y = r.trace[700].flag[1];
    auto colour = [](const std::string& planes, uint32_t px, uint32_t py) {
        const size_t at = py * 80 + px / 8;
        int c = 0;
        for (int p = 0; p < 4; ++p)
            c |= ((uint8_t(planes[p * 32000 + at]) >> (7 - px % 8)) & 1) << p;
        return c;
    };
    int inked = 0, left = 0;
    for (uint32_t py = y; py < y + 32; ++py) {
        if (py >= 64 && py <= 72) continue; // under the board's header
        for (uint32_t px = x; px < x + 64; ++px) {
            inked += colour(before, px, py) != 0;
            left += colour(board, px, py) != 0;
        }
    }
    ASSERT_GT(inked, 100) << "the sign is drawn at (" << x << "," << y << ") before the board";
    EXPECT_EQ(left, 0) << "pixels of the sign left on the board";
}

TEST(BoardView, TheRaceResumesExactlyWhereItStopped) {
    HeadlessRun plain = run_script("", 700);
    HeadlessRun boards = run_script(
        "400 key TAB\n600 key SPACE\n640 key TAB\n660 mouse left down\n661 mouse left up\n", 900);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(boards.status, 0);
    // Race frame 172 read the TAB before moving anything: from wait 401 (the state frame 171 left,
    // its sign tick included) the race stands still until wait 601, the first race frame after
    // the board, which is the frame that wait 401 was without it.
    for (size_t w = 401; w < 600; ++w)
        ASSERT_TRUE(same_race(boards.trace[w], boards.trace[400])) << w + 1;
    EXPECT_TRUE(same_race(boards.trace[600], plain.trace[400]));
    EXPECT_EQ(boards.trace[600].draw, plain.trace[400].draw);
    // The second board ran from wait 641 to 661: the race is 40 frames further on.
    EXPECT_TRUE(same_race(boards.trace[661], plain.trace[400 + 40]));
    EXPECT_EQ(boards.trace[661].pal[0], RACE);
}

TEST(BoardView, LinesComeEveryFifthFrameAndTheBoardRestarts) {
    HeadlessRun r = run_script("400 key TAB\n600 key SPACE\n620 key TAB\n", 700);
    ASSERT_EQ(r.status, 0) << r.err;
    auto board_at = [&](size_t wait) { return r.trace[wait - 1].board; };
    EXPECT_EQ(board_at(402), (std::array<uint32_t, 2>{0, 4})) << "the board starts at wait 401";
    for (uint32_t place = 0; place < 26; ++place) {
        // place i is drawn in board frame 5i + 5, after wait 401 + 5i + 5
        EXPECT_EQ(board_at(401 + 5 * place + 5)[0], place) << place;
        EXPECT_EQ(board_at(401 + 5 * place + 6)[0], place + 1) << place;
    }
    EXPECT_EQ(board_at(532)[0], 26u) << "complete after 130 frames";
    EXPECT_EQ(board_at(600)[0], 26u);
    EXPECT_EQ(board_at(622), (std::array<uint32_t, 2>{0, 4}))
        << "each opening starts from the header";
}

TEST(BoardView, HoldingTheLeftButtonAlternatesTheViews) {
    HeadlessRun r = run_script("400 mouse left down\n", 600);
    ASSERT_EQ(r.status, 0) << r.err;
    auto changes = view_changes(r.trace, 399);
    ASSERT_GE(changes.size(), 10u);
    EXPECT_EQ(r.trace[changes[0] - 1].pal[0], BOARD);
    // The first repeat after more than 60 ticks (half a second), then every 15 ticks.
    EXPECT_NEAR(double(changes[1] - changes[0]), 60.0 * 56.424 / 120.0, 2.0);
    for (size_t i = 2; i < changes.size(); ++i)
        EXPECT_NEAR(double(changes[i] - changes[i - 1]), 16.0 * 56.424 / 120.0, 1.5) << i;
}

TEST(BoardView, HoldingTheRightButtonReturnsThenEnds) {
    HeadlessRun r = run_script("400 key TAB\n450 mouse right down\n", 900);
    ASSERT_EQ(r.status, 0) << r.err;
    auto changes = view_changes(r.trace, 399);
    ASSERT_EQ(changes.size(), 2u) << "into the board and back";
    EXPECT_LE(changes[1], 453u);
    // It ends at the first repeat, some 60 ticks after the press, in the race view.
    EXPECT_NEAR(double(r.trace.size()), 451 + 60.0 * 56.424 / 120.0, 2.0);
    EXPECT_EQ(r.trace.back().pal[0], RACE);
}

} // namespace
} // namespace korvax::test
