// The stand-in PC-9801 at its bus: each device does what the drivers count on, seen only through
// ports, BIOS and DOS calls, the console and the rendered picture.
#include "machine/devices.hpp"
#include "machine/machine.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

using machine::in;
using machine::out;

constexpr uint16_t PORT_A = 0x7FD9, PORT_C = 0x7FDD, MOUSE_CONTROL = 0x7FDF, RATE_PORT = 0xBFDB;

int handler_calls = 0;
void* context_seen = nullptr;

// A mouse handler that only ends its interrupt, so ticks go on reaching the counters.
void eoi_only_handler(void* context) {
    ++handler_calls;
    context_seen = context;
    out(0x00, 0x20);
    out(0x08, 0x20);
}

bool enabled_inside_handler = true;

// Ends its interrupt at once, then looks whether another tick could come in.
void checking_handler(void*) {
    ++handler_calls;
    out(0x08, 0x20);
    enabled_inside_handler = machine::mouse_interrupt_enabled();
}

// A handler that forgets the slave's end of interrupt.
void forgetful_handler(void*) {
    ++handler_calls;
}

machine::Regs bios(uint8_t ah, uint16_t dx = 0) {
    machine::Regs r;
    r.set_ah(ah);
    r.dx = dx;
    machine::int18h(r);
    return r;
}

void set_vector(uint8_t number, machine::InterruptHandler handler, void* context = nullptr) {
    machine::Regs r;
    r.ax = uint16_t(0x2500 | number);
    r.far_code = {handler, context};
    machine::int21h(r);
}

machine::FarCode get_vector(uint8_t number) {
    machine::Regs r;
    r.ax = uint16_t(0x3500 | number);
    machine::int21h(r);
    return r.far_code;
}

// What a driver does to let the mouse interrupt reach `handler`.
void let_mouse_through(machine::InterruptHandler handler) {
    set_vector(machine::MOUSE_VECTOR_NUMBER, handler);
    out(MOUSE_CONTROL, 0x90);
    out(0x02, uint8_t(in(0x02) & 0x7F));
    out(0x0A, uint8_t(in(0x0A) & 0xDF));
    out(PORT_C, 0x00);
}

uint8_t read_nibble(uint8_t selector) {
    out(PORT_C, selector);
    return uint8_t(in(PORT_A)&0x0F);
}

// Both latched counts, as the nibble selectors give them: X high, X low, Y high, Y low.
std::vector<uint8_t> latched_nibbles() {
    return {read_nibble(0xB0), read_nibble(0x90), read_nibble(0xF0), read_nibble(0xD0)};
}

class Machine : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        handler_calls = 0;
    }
};

TEST_F(Machine, MotionPiledPastAnIntStaysFullAndComesOutInItsDirection) {
    let_mouse_through(eoi_only_handler);
    struct Case {
        int first, more;
        std::vector<uint8_t> nibbles; // the first tick's counts: X high, X low, Y high, Y low
    } cases[] = {
        {2147384289, 100000, {0x07, 0x0F, 0x07, 0x0F}},   // +127 on both axes, not wrapped round
        {-2147384289, -100000, {0x08, 0x01, 0x08, 0x01}}, // -127
    };
    for (const Case& c : cases) {
        reset_program_state();
        let_mouse_through(eoi_only_handler);
        machine::add_mouse_motion(c.first, c.first);
        machine::add_mouse_motion(c.more, c.more);
        ASSERT_TRUE(machine::mouse_tick());
        out(PORT_C, 0x80);
        EXPECT_EQ(latched_nibbles(), c.nibbles) << c.first;
        out(PORT_C, 0x00);
    }
}

TEST_F(Machine, PaletteEntryTakesTheLevelsAfterItsIndex) {
    out(0xA8, 3);
    out(0xAA, 0x2C); // green first: each port names its own gun
    out(0xAE, 0x1B);
    out(0xAC, 0xFD);
    out(0xA8, 0x17); // only the low four bits select: entry 7
    out(0xAE, 0x05);
    machine::Display d = machine::display();
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        uint8_t blue = i == 3   ? 0x0B
                       : i == 7 ? 0x05
                                : 0,
                green = i == 3 ? 0x0C : 0, red = i == 3 ? 0x0D : 0;
        EXPECT_EQ(d.palette[i][0], blue);
        EXPECT_EQ(d.palette[i][1], green);
        EXPECT_EQ(d.palette[i][2], red);
    }
}

TEST_F(Machine, MouseCountersLatchOnTheRiseOfPortCBit7AndReadInNibbles) {
    let_mouse_through(eoi_only_handler);
    machine::add_mouse_motion(-3, 0x25);
    ASSERT_TRUE(machine::mouse_tick());
    out(PORT_C, 0x80); // rise: hold and clear
    EXPECT_EQ(latched_nibbles(), (std::vector<uint8_t>{0x0F, 0x0D, 0x02, 0x05}));

    // With the latch still set, new counts wait in the counters: no rise, no new reading.
    out(PORT_C, 0x80);
    machine::add_mouse_motion(9, -128);
    ASSERT_TRUE(machine::mouse_tick());
    EXPECT_EQ(latched_nibbles(), (std::vector<uint8_t>{0x0F, 0x0D, 0x02, 0x05}));
    out(PORT_C, 0x00);
    out(PORT_C, 0x80);
    // -128 comes as -127 now and -1 at the next tick: one tick carries at most 127 per axis.
    EXPECT_EQ(latched_nibbles(), (std::vector<uint8_t>{0x00, 0x09, 0x08, 0x01}));
    out(PORT_C, 0x00);
    ASSERT_TRUE(machine::mouse_tick());
    out(PORT_C, 0x80);
    EXPECT_EQ(latched_nibbles(), (std::vector<uint8_t>{0x00, 0x00, 0x0F, 0x0F}));
}

TEST_F(Machine, MouseButtonsReadActiveLowOnPortA) {
    struct Case {
        bool left, right;
        uint8_t lines; // bits 7 and 5 of port A
    };
    for (Case c : {Case{false, false, 0xA0}, Case{true, false, 0x20}, Case{false, true, 0x80},
                   Case{true, true, 0x00}}) {
        SCOPED_TRACE(std::to_string(c.left) + std::to_string(c.right));
        machine::set_mouse_buttons(c.left, c.right);
        EXPECT_EQ(in(PORT_A)&0xA0, c.lines);
    }
}

TEST_F(Machine, MouseInterruptIsRaisedOnlyWhenEveryGateIsOpen) {
    struct Case {
        const char* gate;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"master mask bit 7", [] { out(0x02, uint8_t(in(0x02) | 0x80)); }},
        {"slave mask bit 5", [] { out(0x0A, uint8_t(in(0x0A) | 0x20)); }},
        {"port C bit 4", [] { out(PORT_C, 0x10); }},
        {"port C bit 4 by bit set", [] { out(MOUSE_CONTROL, 0x09); }},
        {"interrupts disabled", [] { machine::disable_interrupts(); }},
        {"no handler on the vector", [] { set_vector(machine::MOUSE_VECTOR_NUMBER, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gate);
        reset_program_state();
        handler_calls = 0;
        let_mouse_through(eoi_only_handler);
        ASSERT_TRUE(machine::mouse_interrupt_enabled());
        c.close();
        EXPECT_FALSE(machine::mouse_interrupt_enabled());
        machine::add_mouse_motion(6, -2);
        EXPECT_FALSE(machine::mouse_tick());
        EXPECT_EQ(handler_calls, 0);

        // Opened again, the motion of the tick that was held back is all still there.
        let_mouse_through(eoi_only_handler);
        machine::enable_interrupts();
        ASSERT_TRUE(machine::mouse_tick());
        EXPECT_EQ(handler_calls, 1);
        out(PORT_C, 0x80);
        EXPECT_EQ(latched_nibbles(), (std::vector<uint8_t>{0x00, 0x06, 0x0F, 0x0E}));
    }
}

TEST_F(Machine, MouseMasksOfOtherLinesDoNotGateIt) {
    let_mouse_through(eoi_only_handler);
    out(0x02, 0x7F); // every master line but the cascade masked
    out(0x0A, 0xDF); // every slave line but the mouse masked
    EXPECT_TRUE(machine::mouse_tick());
    EXPECT_EQ(handler_calls, 1);
}

TEST_F(Machine, MouseInterruptWaitsForTheSlavesEndOfInterrupt) {
    let_mouse_through(forgetful_handler);
    EXPECT_TRUE(machine::mouse_tick());
    EXPECT_FALSE(machine::mouse_tick());
    out(0x00, 0x20); // the master's alone does not end a slave interrupt
    EXPECT_FALSE(machine::mouse_tick());
    out(0x08, 0x0B); // nor does another command to the slave
    EXPECT_FALSE(machine::mouse_tick());
    out(0x08, 0x20);
    EXPECT_TRUE(machine::mouse_tick());
    EXPECT_EQ(handler_calls, 2);
    EXPECT_FALSE(machine::mouse_interrupt_enabled()); // in service again
}

TEST_F(Machine, MouseHandlerRunsWithInterruptsDisabled) {
    let_mouse_through(checking_handler);
    ASSERT_TRUE(machine::mouse_tick());
    EXPECT_EQ(handler_calls, 1);
    EXPECT_FALSE(enabled_inside_handler); // its own end of interrupt does not let a tick in
    EXPECT_TRUE(machine::mouse_interrupt_enabled()); // IRET gives the flag back
}

// Takes the counts as a driver does: ends its interrupt, latches and lets go.
void reading_handler(void*) {
    ++handler_calls;
    out(0x08, 0x20);
    out(PORT_C, 0x80);
    out(PORT_C, 0x00);
}

int quiet_ticks_given = 0, quiet_calls = 0;

// What a run of ticks with nothing new would be for the handlers above.
void quiet_ticks(void*, unsigned ticks) {
    ++quiet_calls;
    quiet_ticks_given += int(ticks);
}

void set_quiet_vector(machine::InterruptHandler handler, void* context = nullptr) {
    machine::Regs r;
    r.ax = uint16_t(0x2500 | machine::MOUSE_VECTOR_NUMBER);
    r.far_code = {handler, context, quiet_ticks};
    machine::int21h(r);
}

TEST_F(Machine, TicksWithNothingNewForTheHandlerGoToItsQuietEntryInOneCall) {
    int other_context = 0;
    struct Case {
        const char* between;
        std::function<void()> act;
        int runs; // of the three ticks after it, those that run the handler: the rest are quiet
    } cases[] = {
        {"nothing", [] {}, 0},
        {"the same buttons again", [] { machine::set_mouse_buttons(false, false); }, 0},
        {"a read of port A", [] { in(PORT_A); }, 0},
        {"a button pressed", [] { machine::set_mouse_buttons(true, false); }, 1},
        // One tick brings the count, the next latches it; only the one after reads nothing.
        {"motion", [] { machine::add_mouse_motion(0, 1); }, 2},
        {"a write to port C", [] { out(PORT_C, 0x00); }, 1},
        {"a bit cleared by the control port", [] { out(MOUSE_CONTROL, 0x0E); }, 1},
        {"another handler's context", [&] { set_quiet_vector(reading_handler, &other_context); },
         1},
        {"a handler with no quiet entry", [] { set_vector(0x15, reading_handler); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        reset_program_state();
        let_mouse_through(reading_handler);
        set_quiet_vector(reading_handler);
        handler_calls = quiet_calls = quiet_ticks_given = 0;
        // The first tick runs the handler; the rest, with nothing new, are one quiet call.
        ASSERT_EQ(machine::mouse_ticks(5), 5u);
        ASSERT_EQ(handler_calls, 1);
        ASSERT_EQ(quiet_calls, 1);
        ASSERT_EQ(quiet_ticks_given, 4);
        c.act();
        handler_calls = quiet_calls = quiet_ticks_given = 0;
        EXPECT_EQ(machine::mouse_ticks(3), 3u);
        EXPECT_EQ(handler_calls, c.runs);
        EXPECT_EQ(quiet_ticks_given, 3 - c.runs);
        EXPECT_LE(quiet_calls, 1);
    }
}

TEST_F(Machine, TicksInARowStopReachingTheHandlerWhereAGateShuts) {
    // A handler that forgets its end of interrupt takes one tick of a run, however quiet.
    let_mouse_through(forgetful_handler);
    EXPECT_EQ(machine::mouse_ticks(4), 1u);
    EXPECT_EQ(handler_calls, 1);
    // Interrupts disabled: none at all, quiet entry or not.
    let_mouse_through(eoi_only_handler);
    set_quiet_vector(eoi_only_handler);
    out(0x08, 0x20);
    machine::disable_interrupts();
    quiet_ticks_given = 0;
    EXPECT_EQ(machine::mouse_ticks(4), 0u);
    EXPECT_EQ(quiet_ticks_given, 0);
    machine::enable_interrupts();
    EXPECT_EQ(machine::mouse_ticks(0), 0u);
}

TEST_F(Machine, RatePortCodesGiveTheTickRate) {
    EXPECT_EQ(machine::mouse_rate_hz(), 120u); // power on
    const unsigned rates[4] = {120, 60, 30, 15};
    for (uint8_t code : {3, 1, 0, 2}) {
        out(RATE_PORT, code);
        EXPECT_EQ(machine::mouse_rate_hz(), rates[code]) << int(code);
    }
}

TEST_F(Machine, KeyBufferHoldsSixteenKeysInOrder) {
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(machine::push_key(uint16_t(0x1000 + i)));
    EXPECT_FALSE(machine::push_key(0x2000)); // the 17th is lost
    EXPECT_EQ(machine::keys_waiting(), 16);

    machine::Regs sensed = bios(0x01);
    EXPECT_EQ(sensed.bh(), 1);
    EXPECT_EQ(sensed.ax, 0x1000);
    EXPECT_EQ(machine::keys_waiting(), 16); // sensing takes nothing

    // Taking five and adding five more keeps the order across the ring's end.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bios(0x00).ax, 0x1000 + i);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(machine::push_key(uint16_t(0x3000 + i)));
    EXPECT_FALSE(machine::push_key(0x2000));
    for (int i = 5; i < 16; ++i) EXPECT_EQ(bios(0x00).ax, 0x1000 + i);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bios(0x00).ax, 0x3000 + i);
    EXPECT_EQ(machine::keys_waiting(), 0);
    EXPECT_EQ(bios(0x01).bh(), 0);
}

TEST_F(Machine, BiosTextFillCursorAndGraphicsSwitches) {
    machine::Display d = machine::display();
    EXPECT_TRUE(d.cursor_visible); // power on
    EXPECT_FALSE(d.graphics_on);

    bios(0x16, 0x2541); // DH attribute 25h, DL character 41h
    d = machine::display();
    for (int i = 0; i < machine::TEXT_COLUMNS * machine::TEXT_ROWS; ++i) {
        ASSERT_EQ(d.text[i].code, 0x0041) << i;
        ASSERT_EQ(d.text[i].attr, 0x25) << i;
    }
    bios(0x12);
    EXPECT_FALSE(machine::display().cursor_visible);
    bios(0x11);
    EXPECT_TRUE(machine::display().cursor_visible);
    bios(0x40);
    EXPECT_TRUE(machine::display().graphics_on);
    bios(0x41);
    EXPECT_FALSE(machine::display().graphics_on);
}

TEST_F(Machine, DosReadsAndSetsTheMouseVectorWithItsContext) {
    EXPECT_EQ(get_vector(machine::MOUSE_VECTOR_NUMBER).code, nullptr);
    int data = 0;
    set_vector(machine::MOUSE_VECTOR_NUMBER, eoi_only_handler, &data);
    EXPECT_EQ(get_vector(machine::MOUSE_VECTOR_NUMBER).code, &eoi_only_handler);
    EXPECT_EQ(get_vector(machine::MOUSE_VECTOR_NUMBER).context, &data);
    EXPECT_EQ(get_vector(0x16).code, nullptr);
    // The handler is called with the context its vector carries.
    out(MOUSE_CONTROL, 0x90);
    out(0x02, uint8_t(in(0x02) & 0x7F));
    out(0x0A, uint8_t(in(0x0A) & 0xDF));
    out(PORT_C, 0x00);
    context_seen = nullptr;
    ASSERT_TRUE(machine::mouse_tick());
    EXPECT_EQ(context_seen, &data);
    set_vector(machine::MOUSE_VECTOR_NUMBER, forgetful_handler);
    EXPECT_EQ(get_vector(machine::MOUSE_VECTOR_NUMBER).code, &forgetful_handler);
}

TEST_F(Machine, ConsolePrintsAnkAndTwoCellBoxCharacters) {
    machine::console_locate(3, 2);
    machine::console_print("A\x86\xA2"
                           "B");
    machine::Display d = machine::display();
    const machine::TextCell* row = d.text + 1 * machine::TEXT_COLUMNS;
    EXPECT_EQ(row[1].code, 0x0000);
    EXPECT_EQ(row[2].code, 0x0041);
    EXPECT_EQ(row[3].code, 0x240C);
    EXPECT_EQ(row[4].code, 0x248C);
    EXPECT_EQ(row[5].code, 0x0042);
    EXPECT_EQ(row[4].attr, 0xE1);
    EXPECT_EQ(d.cursor_column, 6);
    EXPECT_EQ(d.cursor_row, 1);

    // A box character never starts in the last column: it moves whole to the next line.
    machine::console_locate(80, 5);
    machine::console_print("\x86\xA2");
    d = machine::display();
    EXPECT_EQ(d.text[4 * 80 + 79].code, 0x0020);
    EXPECT_EQ(d.text[5 * 80 + 0].code, 0x240C);
    EXPECT_EQ(d.text[5 * 80 + 1].code, 0x248C);
}

TEST_F(Machine, ConsoleLocateIsOneBasedAndIgnoresPositionsOffTheScreen) {
    machine::console_locate(80, 25);
    machine::Display d = machine::display();
    EXPECT_EQ(d.cursor_column, 79);
    EXPECT_EQ(d.cursor_row, 24);
    struct Case {
        int column, row;
    };
    for (Case c : {Case{0, 1}, Case{1, 0}, Case{81, 1}, Case{1, 26}, Case{-1, -1}}) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        machine::console_locate(10, 10);
        machine::console_locate(c.column, c.row);
        d = machine::display();
        EXPECT_EQ(d.cursor_column, 9);
        EXPECT_EQ(d.cursor_row, 9);
    }
}

class MachineRender : public Machine {
  protected:
    std::vector<uint32_t> pixels = std::vector<uint32_t>(machine::SCREEN_W * machine::SCREEN_H);
    uint32_t at(int x, int y) const { return pixels[size_t(y * machine::SCREEN_W + x)]; }

    // Row 0 shows colour i at x = i; entry i is blue i, green 15 - i, red (7 i) mod 16.
    void draw_colour_ramp() {
        for (int i = 0; i < 16; ++i) {
            out(0xA8, uint8_t(i));
            out(0xAE, uint8_t(i));
            out(0xAA, uint8_t(15 - i));
            out(0xAC, uint8_t((7 * i) & 15));
            for (int p = 0; p < 4; ++p)
                if (i & (1 << p)) machine::plane(p)[i / 8] |= uint8_t(0x80 >> (i % 8));
        }
    }
    static uint32_t ramp_rgb(int i) {
        return uint32_t(((7 * i) & 15) * 17) << 16 | uint32_t((15 - i) * 17) << 8 |
               uint32_t(i * 17);
    }
};

TEST_F(MachineRender, PlanesShowThroughThePaletteAtLevelTimes17) {
    draw_colour_ramp();
    bios(0x12); // no cursor over the picture
    bios(0x40);
    machine::render(pixels.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(at(i, 0), ramp_rgb(i)) << i;
    EXPECT_EQ(at(100, 200), ramp_rgb(0));
    EXPECT_EQ(at(639, 399), ramp_rgb(0));

    bios(0x41); // graphics off: black
    machine::render(pixels.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(at(i, 0), 0u) << i;
}

TEST_F(MachineRender, TextScreenLiesOverTheGraphics) {
    draw_colour_ramp();
    for (int p = 0; p < 4; ++p) // colour 9 under the whole first text row
        for (int i = 0; i < 16 * 80; ++i) machine::plane(p)[i] = (9 >> p) & 1 ? 0xFF : 0x00;
    bios(0x12);
    bios(0x40);
    machine::render(pixels.data());
    const std::vector<uint32_t> before = pixels;

    machine::console_locate(2, 1);
    machine::console_print("H"); // white: E1h
    machine::render(pixels.data());
    const std::vector<uint32_t> with_h = pixels;
    int ink = 0;
    for (int y = 0; y < machine::SCREEN_H; ++y)
        for (int x = 0; x < machine::SCREEN_W; ++x) {
            bool in_cell = x >= 8 && x < 16 && y < 16;
            if (at(x, y) == before[size_t(y * 640 + x)]) continue;
            ASSERT_TRUE(in_cell) << x << "," << y;
            ASSERT_EQ(at(x, y), 0xFFFFFFu);
            ++ink;
        }
    EXPECT_GT(ink, 10);

    // Cells whose attribute hides them (bit 0 clear) show nothing.
    bios(0x16, 0xE048);
    machine::render(pixels.data());
    EXPECT_EQ(pixels, before);

    // The shown cursor is a bar over the last two lines of its cell, in the cell's colour.
    bios(0x16, 0x4100); // blank cells in red
    machine::console_locate(5, 3);
    bios(0x11);
    machine::render(pixels.data());
    for (int x = 32; x < 40; ++x) {
        EXPECT_EQ(at(x, 2 * 16 + 14), 0xFF0000u) << x;
        EXPECT_EQ(at(x, 2 * 16 + 15), 0xFF0000u) << x;
        EXPECT_EQ(at(x, 2 * 16 + 13), before[size_t((2 * 16 + 13) * 640 + x)]) << x;
    }

    // With the graphics off the text still shows, on black: the same H, one cell to the left.
    bios(0x12);
    bios(0x16, 0xE100);
    machine::console_locate(1, 1);
    machine::console_print("H");
    bios(0x41);
    machine::render(pixels.data());
    for (int y = 0; y < machine::SCREEN_H; ++y)
        for (int x = 0; x < machine::SCREEN_W; ++x) {
            bool ink_of_h = x < 8 && y < 16 && with_h[size_t(y * 640 + x + 8)] == 0xFFFFFFu;
            ASSERT_EQ(at(x, y), ink_of_h ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

} // namespace
} // namespace korvax::test

namespace korvax::test {
namespace {

TEST(Bus, APortWithNothingOnItReadsFFhAndTakesNoWrite) {
    reset_program_state();
    const machine::Display before = machine::display();
    for (uint16_t port : {0x01, 0x5F, 0x60, 0x6C, 0xA2, 0xA9, 0x7FDB, 0xBFD9, 0xFFFF}) {
        SCOPED_TRACE(port);
        out(port, 0x00);
        EXPECT_EQ(in(port), 0xFF);
    }
    // Write-only ports read as an open bus too.
    for (uint16_t port : {0x00, 0x08, 0x68, 0x6A, 0xA8, 0xAA, 0xAC, 0xAE, 0x7FDF, 0xBFDB})
        EXPECT_EQ(in(port), 0xFF) << port;
    const machine::Display after = machine::display();
    EXPECT_EQ(std::memcmp(before.palette, after.palette, sizeof before.palette), 0);
    EXPECT_EQ(in(0x02), 0xBF);
    EXPECT_EQ(in(0x0A), 0xFF);
}

TEST(Bus, EachMachineKeepsItsOwnDevices) {
    reset_program_state();
    machine::Machine other;
    machine::use_machine(&other);
    out(0xA8, 5);
    out(0xAE, 9);
    machine::plane(2)[7] = 0x42;
    EXPECT_TRUE(machine::push_key(0x1E61));
    EXPECT_EQ(machine::display().palette[5][0], 9);
    machine::use_machine(nullptr);
    EXPECT_EQ(machine::display().palette[5][0], 0);
    EXPECT_EQ(machine::plane(2)[7], 0);
    EXPECT_EQ(machine::keys_waiting(), 0);
    EXPECT_EQ(other.keyboard.waiting(), 1);
    other.reset();
    EXPECT_EQ(other.keyboard.waiting(), 0);
    EXPECT_EQ(other.graphics.plane(2)[7], 0);
}

} // namespace
} // namespace korvax::test

#include "machine/render.hpp"

#include <random>

namespace korvax::test {
namespace {

// Every way of composing the picture this processor has gives the bytes of the portable one.
TEST(Render, EveryPathGivesThePortablePicture) {
    struct Case {
        const char* name;
        bool graphics_on, text, cursor;
        uint16_t fill; // the text screen's fill: attribute, character
    } cases[] = {
        {"graphics", true, false, false, 0xE100},
        {"graphics and text", true, true, false, 0x4D41}, // reversed, underlined red capitals
        {"text alone", false, true, true, 0x4D41},
        {"nothing", false, false, false, 0xE100},
        {"graphics and cursor", true, false, true, 0xE100},
        {"reversed spaces under the cursor", true, false, true, 0x2520},
        {"hidden capitals", true, true, true, 0xE041},
    };
    const machine::RenderPath paths[] = {machine::RenderPath::Ssse3, machine::RenderPath::Avx2};
    const machine::RenderPath start = machine::render_path();
    std::mt19937 rng(11);
    const int pixels = machine::SCREEN_W * machine::SCREEN_H;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        machine::Regs r;
        r.set_ah(c.graphics_on ? 0x40 : 0x41);
        machine::int18h(r);
        r.set_ah(c.cursor ? 0x11 : 0x12);
        machine::int18h(r);
        for (int i = 0; i < 16; ++i) {
            out(0xA8, uint8_t(i));
            out(0xAE, uint8_t(rng()));
            out(0xAA, uint8_t(rng()));
            out(0xAC, uint8_t(rng()));
        }
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < machine::PLANE_BYTES; ++i) machine::plane(p)[i] = uint8_t(rng());
        r = {};
        r.set_ah(0x16);
        r.dx = c.fill;
        machine::int18h(r);
        if (c.text) {
            // Characters, spaces and box halves written over part of the screen.
            machine::console_locate(1, 1);
            for (int i = 0; i < 1500; ++i) {
                char ch[2] = {char(0x20 + rng() % 95), 0};
                machine::console_print(ch);
            }
            machine::console_locate(3, 20);
            machine::console_print("\x86\xA2\x86\xA4\x86\xAE\x86\xB2\x86\xB6\x86\xBA box");
        }
        machine::console_locate(40, 22);
        std::vector<uint32_t> want(pixels), got(pixels);
        std::vector<uint8_t> want_idx(pixels), got_idx(pixels);
        uint32_t want_colours[32], got_colours[32];
        ASSERT_TRUE(machine::use_render_path(machine::RenderPath::Portable));
        machine::render(want.data());
        const int want_used = machine::render_indexes(want_idx.data(), want_colours);
        for (machine::RenderPath path : paths) {
            if (!machine::use_render_path(path)) continue;
            SCOPED_TRACE(int(path));
            machine::render(got.data());
            EXPECT_TRUE(got == want) << "pixels";
            std::fill(got_idx.begin(), got_idx.end(), 0xEE);
            EXPECT_EQ(machine::render_indexes(got_idx.data(), got_colours), want_used);
            EXPECT_TRUE(got_idx == want_idx) << "indexes";
            EXPECT_EQ(std::memcmp(got_colours, want_colours, sizeof got_colours), 0);
            // A part of the planes, at odd places and lengths.
            for (auto [first, count] : {std::pair{0, 1}, {3, 77}, {31999, 1}, {1001, 2000}}) {
                std::vector<uint8_t> a(pixels, 0x55), b(pixels, 0x55);
                machine::use_render_path(machine::RenderPath::Portable);
                machine::plane_indexes(first, count, a.data());
                machine::use_render_path(path);
                machine::plane_indexes(first, count, b.data());
                EXPECT_TRUE(a == b) << first << " " << count;
            }
            // Indexes 0..15 through the palette, at odd places and lengths.
            std::vector<uint8_t> some(2000);
            for (uint8_t& v : some) v = uint8_t(rng() % 16);
            for (auto [first, count] :
                 {std::pair{0, 0}, {5, 31}, {7, 32}, {3, 100}, {0, 640}, {999, 1001}}) {
                std::vector<uint32_t> a(size_t(count) + 1, 0x55), b(size_t(count) + 1, 0x55);
                for (int i = 0; i < count; ++i)
                    a[size_t(i)] = want_colours[some[size_t(first + i)]];
                machine::index_pixels(some.data() + first, count, want_colours, b.data());
                EXPECT_TRUE(a == b) << first << " " << count;
            }
        }
    }
    machine::use_render_path(start);
}

} // namespace
} // namespace korvax::test
