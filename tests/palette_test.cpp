// The palette tables, loading and writing entries, and fades read off the palette registers at
// every vertical sync they wait for.
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/palette.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

using Levels = std::array<uint8_t, PALETTE_BYTES>; // blue, green, red of entries 0..15

// Copies the 48 levels held by the machine's display, in the order of the palette tables. Nothing
// goes through the I/O ports, so taking a snapshot adds no status read to a watching host's count.
Levels hardware() {
    Levels l;
    machine::Display d = machine::display();
    std::memcpy(l.data(), d.palette, PALETTE_BYTES);
    return l;
}

Levels uniform(uint8_t level) {
    Levels l;
    l.fill(level);
    return l;
}

// Follows drivers.active_palette, so palette_setup() has to run first and the answer comes from
// whichever context it made active last. Compared with hardware(), it shows whether a call changed
// memory, the registers or both.
Levels current() {
    Levels l;
    std::memcpy(l.data(), drivers.active_palette->current_palette, PALETTE_BYTES);
    return l;
}

// Palette n starts 48 * n bytes into the table: palette 2, for example, at byte 96. The caller
// must pass a table that holds n + 1 palettes.
Levels of_table(const uint8_t* table, int n) {
    Levels l;
    std::memcpy(l.data(), table + PALETTE_BYTES * n, PALETTE_BYTES);
    return l;
}

// Port 0xA8 chooses the entry that the three level ports then write, so it must come first for
// each entry. The levels go out as blue, green, red, matching the order in Levels.
void write_hardware(const Levels& l) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        machine::out(0xA8, uint8_t(i));
        machine::out(0xAE, l[size_t(3 * i)]);
        machine::out(0xAA, l[size_t(3 * i + 1)]);
        machine::out(0xAC, l[size_t(3 * i + 2)]);
    }
}

// A display whose retrace comes and goes with every read of the status port. It notes the
// palette as each wait for a sync begins, which is what the step before it put on screen.
struct SyncWatch : machine::Host {
    // Counts every read of the retrace level. One complete wait costs two, and a test that expects
    // no wait expects zero.
    int reads = 0;
    std::vector<Levels> at_wait;
    std::function<void()> on_wait;
    // A wait reads until the retrace begins and then until it ends. Answering with the opposite of
    // the last level ends each half after one read, and a previous level of false marks the start
    // of a new wait.
    bool retrace_level(bool previous) override {
        ++reads;
        if (!previous) {
            at_wait.push_back(hardware());
            // Runs after the snapshot is stored, so whatever the callback writes to the registers
            // can show up at the next wait at the earliest.
            if (on_wait) on_wait();
        }
        return !previous;
    }
    void key_stall() override {}
};

class Palette : public ::testing::Test {
  protected:
    SyncWatch watch;
    void SetUp() override {
        reset_program_state();
        // Attached after the reset, and detached in TearDown() while the fixture still exists,
        // because the machine holds only a pointer to this member.
        machine::attach_host(&watch);
    }
    void TearDown() override { machine::attach_host(nullptr); }
};

TEST_F(Palette, TablesHoldTheThreePalettes) {
    // clang-format off
    const uint8_t race[PALETTE_BYTES] = {
        0, 0, 0,    0, 0, 0,    0, 0, 14,   13, 12, 0,  0, 12, 15,  7, 8, 8,    0, 0, 8,   6, 6, 15,
        0, 7, 15,   13, 5, 0,   10, 0, 0,   5, 3, 0,    5, 10, 0,   5, 6, 0,    8, 8, 8,   14, 14, 14,
    };
    // clang-format on
    Levels board = of_table(race, 0);
    // The board palette differs from the race palette in entry 0 alone, which is a dark grey of 5,
    // 5, 5 instead of black.
    board[0] = board[1] = board[2] = 5;
    EXPECT_EQ(of_table(palettes, PALETTE_BLACK), uniform(0));
    EXPECT_EQ(of_table(palettes, PALETTE_RACE), of_table(race, 0));
    EXPECT_EQ(of_table(palettes, PALETTE_BOARD), board);
}

TEST_F(Palette, SetupSelectsPaletteZeroAndWritesItAll) {
    // Palette 0 is all black, so the registers are first filled with 9; zeros found afterwards
    // must have been written by the setup.
    write_hardware(uniform(9));
    palette_setup(drivers.palette_context, palettes);
    EXPECT_EQ(drivers.active_palette, &drivers.palette_context);
    EXPECT_EQ(drivers.palette_context.palette_table, palettes);
    EXPECT_EQ(current(), uniform(0));
    EXPECT_EQ(hardware(), uniform(0));

    // With a table of its own, palette 0 of that table.
    uint8_t table[2 * PALETTE_BYTES];
    for (int i = 0; i < 2 * PALETTE_BYTES; ++i) table[i] = uint8_t((i * 7) % 16);
    PaletteContext other{};
    palette_setup(other, table);
    EXPECT_EQ(drivers.active_palette, &other);
    EXPECT_EQ(hardware(), of_table(table, 0));
    // Neither setup waited for a sync: the registers are written at once.
    EXPECT_EQ(watch.reads, 0);
}

TEST_F(Palette, SelectPreparesAndApplyWrites) {
    palette_setup(drivers.palette_context, palettes);
    palette_select(PALETTE_BOARD);
    EXPECT_EQ(current(), of_table(palettes, PALETTE_BOARD));
    // Still the black that the setup wrote: selecting changes the palette in memory, and the
    // registers follow only at palette_apply().
    EXPECT_EQ(hardware(), uniform(0));
    palette_apply();
    EXPECT_EQ(hardware(), of_table(palettes, PALETTE_BOARD));
    // Only the low four bits of the entry number count: 0x13 is entry 3. In palette 2 that is 3 *
    // (32 + 3) = 105 bytes into the table.
    EXPECT_EQ(palette_locate(PALETTE_BOARD, 0x13), palettes + 3 * (16 * 2 + 3));
}

TEST_F(Palette, LoadAndWriteStopAtTheLastEntry) {
    palette_setup(drivers.palette_context, palettes);
    const uint8_t source[5 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case {
        uint8_t first, count;
        int from, to; // entries loaded
    };
    // Five entries from 14 would run to 18, so only 14 and 15 are touched. 0x1E wraps to entry 14
    // before the limit applies, and a count of 0 gives the empty range 0 to -1, for which the
    // loops below do nothing.
    for (Case c : {Case{14, 5, 14, 15}, Case{0x1E, 2, 14, 15}, Case{15, 255, 15, 15},
                   Case{3, 0, 0, -1}, Case{0, 5, 0, 4}}) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        palette_select(PALETTE_RACE);
        Levels expected = current();
        // The source is read from its first byte whatever the first entry is: loading at 14 puts
        // 1, 2, 3 into entry 14 and 4, 5, 6 into entry 15.
        for (int e = c.from; e <= c.to; ++e)
            for (int k = 0; k < 3; ++k) expected[size_t(3 * e + k)] = source[3 * (e - c.from) + k];
        palette_load(c.first, c.count, source);
        EXPECT_EQ(current(), expected);

        // With the registers at zero, an entry written outside the range would show, since the
        // race palette in memory has other levels there.
        write_hardware(uniform(0));
        Levels written = uniform(0);
        for (int e = c.from; e <= c.to; ++e)
            for (int k = 0; k < 3; ++k) written[size_t(3 * e + k)] = expected[size_t(3 * e + k)];
        palette_write(c.first, c.count);
        EXPECT_EQ(hardware(), written);
    }
}

TEST_F(Palette, FadesShowEveryStepAtItsSync) {
    struct Case {
        uint8_t start, target, steps;
        std::vector<int> shown; // after each step, before the final copy
    };
    // The levels are a running value rounded down. From 0 to 15 in 7 steps each adds about 2.14,
    // giving 2, 4, 6 and so on; from 15 downwards the first step reaches 12.86 and shows 12.
    const Case cases[] = {
        {0, 15, 7, {2, 4, 6, 8, 10, 12, 14}},
        {15, 0, 7, {12, 10, 8, 6, 4, 2, 0}},
        {14, 0, 32, {13, 13, 12, 12, 11, 11, 10, 10, 10, 9, 9, 8, 8, 7, 7, 7,
                     6,  6,  5,  5,  4,  4,  3,  3,  3,  2, 2, 1, 1, 0, 0, 0}},
        {3, 3, 4, {3, 3, 3, 3}},
        {5, 6, 1, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.target) + " over " +
                     std::to_string(c.steps));
        uint8_t table[2 * PALETTE_BYTES];
        std::memset(table, c.start, PALETTE_BYTES);
        std::memset(table + PALETTE_BYTES, c.target, PALETTE_BYTES);
        // Puts the start level into memory and the registers alike, which is where the fade takes
        // off.
        palette_setup(drivers.palette_context, table);
        watch.at_wait.clear();
        watch.reads = 0;

        palette_fade(palette_locate(1, 0), c.steps);
        // An assertion that stops the test, because the checks below index at_wait up to steps -
        // 1.
        ASSERT_EQ(watch.at_wait.size(), size_t(c.steps)); // one sync per step
        EXPECT_EQ(watch.reads, 2 * c.steps);
        // Each step waits before it writes, so the first wait still sees the starting palette and
        // wait k sees the result of step k, kept in shown[k - 1].
        EXPECT_EQ(watch.at_wait[0], uniform(c.start));
        // The last step's levels are replaced by the final copy before anything else runs, so
        // the syncs show every step but the last.
        for (size_t k = 1; k < c.steps; ++k)
            EXPECT_EQ(watch.at_wait[k], uniform(uint8_t(c.shown[k - 1]))) << "step " << k;
        EXPECT_EQ(hardware(), uniform(c.target));
        EXPECT_EQ(current(), uniform(c.target));
    }
}

TEST_F(Palette, FadeInStartsFromBlackItNeverWrites) {
    palette_setup(drivers.palette_context, palettes);
    palette_select(PALETTE_BOARD);
    palette_apply();
    palette_fade_in(32, PALETTE_RACE);
    const Levels race = of_table(palettes, PALETTE_RACE);
    ASSERT_EQ(watch.at_wait.size(), 32u);
    // The fade begins from black in memory, but the board's colours stay on the registers until
    // the first step after this wait.
    EXPECT_EQ(watch.at_wait[0], of_table(palettes, PALETTE_BOARD));
    // Over 32 steps every increment is exact: step k shows t * k / 32, rounded down.
    for (size_t k = 1; k < 32; ++k) {
        Levels expected;
        // A level of 13 at step 16 is 13 * 16 / 32 = 6.5, shown as 6.
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(race[i] * k / 32);
        EXPECT_EQ(watch.at_wait[k], expected) << "step " << k;
    }
    EXPECT_EQ(hardware(), race);
    EXPECT_EQ(current(), race);

    watch.at_wait.clear();
    // Goes on from the race palette the fade-in left in memory and on the registers, so no new
    // setup is needed.
    palette_fade_out(32);
    ASSERT_EQ(watch.at_wait.size(), 32u);
    EXPECT_EQ(watch.at_wait[0], race);
    for (size_t k = 1; k < 32; ++k) {
        Levels expected;
        // Falling levels round down as well: 13 after the first step is 13 * 31 / 32 = 12.59,
        // shown as 12.
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(race[i] * (32 - k) / 32);
        EXPECT_EQ(watch.at_wait[k], expected) << "step " << k;
    }
    EXPECT_EQ(hardware(), uniform(0));
    EXPECT_EQ(current(), uniform(0));
}

TEST_F(Palette, FadesOfNoStepsWaitForNothing) {
    palette_setup(drivers.palette_context, palettes);
    palette_select(PALETTE_RACE);
    palette_apply();
    // With no steps even the final copy is left out, so the palette does not jump to black.
    palette_fade_out(0);
    EXPECT_EQ(current(), of_table(palettes, PALETTE_RACE));
    EXPECT_EQ(hardware(), of_table(palettes, PALETTE_RACE));

    palette_fade_in(0, PALETTE_BOARD);
    // The fade-in clears the palette in memory before it looks at the step count, and the board's
    // levels are never loaded. Memory and registers disagree from here until something writes the
    // registers.
    EXPECT_EQ(current(), uniform(0)); // black in memory only
    EXPECT_EQ(hardware(), of_table(palettes, PALETTE_RACE));
    EXPECT_EQ(watch.reads, 0);
}

TEST_F(Palette, EveryStepRewritesAllSixteenEntries) {
    uint8_t table[2 * PALETTE_BYTES];
    std::memcpy(table, palettes + PALETTE_BYTES * PALETTE_RACE, PALETTE_BYTES);
    std::memset(table + PALETTE_BYTES, 0, PALETTE_BYTES);
    const uint8_t grey[3] = {7, 8, 8};
    // The race palette has the same 7, 8, 8 in entry 5, so this entry's levels do not change
    // during the fade. A fade that skipped unchanged entries would fail the checks below.
    std::memcpy(table + PALETTE_BYTES + 3 * 5, grey, 3); // entry 5 stays as it is
    palette_setup(drivers.palette_context, table);
    // Spoil entry 5 on the hardware at every sync: only a rewrite puts it back.
    watch.on_wait = [] {
        machine::out(0xA8, 5);
        machine::out(0xAE, 1);
        machine::out(0xAA, 1);
        machine::out(0xAC, 1);
    };
    palette_fade(palette_locate(1, 0), 6);
    ASSERT_EQ(watch.at_wait.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        // Wait 0 shows the setup's write; each later one shows that the step before it repaired
        // the entry spoiled at the previous wait.
        const Levels& l = watch.at_wait[k];
        EXPECT_EQ(l[15], 7) << "step " << k;
        EXPECT_EQ(l[16], 8) << "step " << k;
        EXPECT_EQ(l[17], 8) << "step " << k;
    }
    // The entry was spoiled at the last wait too, so this also covers the writes that follow it.
    EXPECT_EQ(hardware(), of_table(table, 1));
}

} // namespace
} // namespace korvax::test
