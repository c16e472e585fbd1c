// The keyboard, the wait for the vertical sync and the bus mouse: keys and their codes, status
// port reads per wait, and the mouse driven tick by tick through the machine's timer.
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/keyboard.hpp"
#include "pc98/mouse.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvax::test {
namespace {

// Each test starts from a program reset, so the counts of waiting keys checked below are absolute
// and owe nothing to an earlier test.
class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { reset_program_state(); }
};

TEST_F(Keyboard, NoKeyReadsZeroAndTakesNothing) {
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0);
    ASSERT_TRUE(machine::push_key(0x1E61));
    EXPECT_EQ(machine::keys_waiting(), 1);
    EXPECT_EQ(read_key(), 0x1E61); // a key typed after the empty reads is still seen
    EXPECT_EQ(machine::keys_waiting(), 0);
    EXPECT_EQ(read_key(), 0);
}

TEST_F(Keyboard, KeysComeWithScanAndCharacterCodes) {
    struct Case {
        uint16_t delivered, read;
    };
    // The scan codes 35h and 40h sit just outside the range 36h to 3Fh that gets control codes,
    // and 3A41h is inside it but already carries a character, so an off-by-one in the range or a
    // blind overwrite of the low byte fails here.
    const Case cases[] = {
        {0x0F09, 0x0F09}, // TAB
        {0x1C0D, 0x1C0D}, // RETURN
        {0x3A41, 0x3A41}, // a character code of its own is kept, even on an editing key
        {0x3500, 0x3500}, // XFER: no code, just below the editing keys
        {0x4000, 0x4000}, // just above them
        {0x6200, 0x6200}, // f.1
        {0x0000, 0x0000},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.delivered);
        ASSERT_TRUE(machine::push_key(c.delivered));
        EXPECT_EQ(read_key(), c.read);
        // For the 0000h key the value read is the same as for an empty buffer, so this count is
        // what shows that the key was really taken.
        EXPECT_EQ(machine::keys_waiting(), 0); // taken, whatever it gave
    }
}

TEST_F(Keyboard, EditingKeysGetTheirControlCodes) {
    struct Case {
        uint8_t scan, code;
    };
    // The scan codes run without a gap from 36h to 3Fh, which is why scan - 36h can index
    // edit_key_codes below: 36h gives entry 0 and 3Fh entry 9.
    const Case cases[] = {{0x36, 0x03}, {0x37, 0x12}, {0x38, 0x0F}, {0x39, 0x07}, {0x3A, 0x05},
                          {0x3B, 0x13}, {0x3C, 0x04}, {0x3D, 0x18}, {0x3E, 0x01}, {0x3F, 0x06}};
    // All ten keys are queued before the first read, which the sixteen-key buffer has room for, so
    // the loop after this also checks that translated keys keep their order.
    for (Case c : cases) ASSERT_TRUE(machine::push_key(uint16_t(c.scan << 8)));
    for (Case c : cases) {
        SCOPED_TRACE(c.scan);
        // The scan code stays in the high byte and the control code fills the empty low one: 3A00h
        // is delivered and 3A05h is read.
        EXPECT_EQ(read_key(), uint16_t(c.scan << 8 | c.code));
        EXPECT_EQ(edit_key_codes[c.scan - 0x36], c.code);
    }
    EXPECT_EQ(machine::keys_waiting(), 0);
}

// A display that answers each status read from a script of retrace levels, then flips.
struct Retrace : machine::Host {
    std::vector<bool> script;
    // Holds the level passed in at each read. Its length doubles as the read count and as the
    // position in the script, so clearing it also starts the script again.
    std::vector<bool> previous_seen;
    // The index is taken before the push, so the first read gets script[0]. Past the script's end
    // the answer is the opposite of the level passed in, which gives a waiting loop its edge at
    // once instead of letting it spin.
    bool retrace_level(bool previous) override {
        size_t i = previous_seen.size();
        previous_seen.push_back(previous);
        return i < script.size() ? script[i] : !previous;
    }
    void key_stall() override {}
    size_t reads() const { return previous_seen.size(); }
};

// Takes the reset from Keyboard and adds a scripted display. The machine is given a pointer to a
// member of the fixture, so the display has to be detached before the fixture goes.
class VerticalSync : public Keyboard {
  protected:
    Retrace display;
    void SetUp() override {
        Keyboard::SetUp();
        machine::attach_host(&display);
    }
    // GoogleTest destroys the fixture after TearDown, so a pointer left attached would outlive the
    // display it points to.
    void TearDown() override { machine::attach_host(nullptr); }
};

// The script is empty here, so each read flips the level: the first read of a wait gives the rise
// and the second the fall, two reads in all.
TEST_F(VerticalSync, EachWaitReadsOneRiseAndOneFall) {
    wait_vsync(0);
    EXPECT_EQ(display.reads(), 0u);
    wait_vsync(1);
    // The recorded values are the levels passed in: false while waiting for the rise, then true
    // while waiting for the fall.
    EXPECT_EQ(display.previous_seen, (std::vector<bool>{false, true}));
    wait_vsync(3);
    // The count runs on from the wait before: 2 reads, then 3 waits of 2 reads make 8.
    EXPECT_EQ(display.reads(), 8u);
}

TEST_F(VerticalSync, WaitEntersAnyRetraceAndReturnsAtItsEnd) {
    struct Case {
        const char* when;
        std::vector<bool> levels; // what the port shows at each read
    };
    // In the second case three reads find no retrace, the fourth sees it begin, the fifth sees it
    // go on and the sixth sees it end. A wait begun inside a retrace does not hold out for the
    // next one: it returns at the first false.
    const Case cases[] = {
        {"during a retrace", {true, true, true, false}},
        {"outside a retrace", {false, false, false, true, true, false}},
        {"at its last line", {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        display.script = c.levels;
        display.previous_seen.clear();
        wait_vsync_once();
        EXPECT_EQ(display.reads(), c.levels.size()); // not one read more
    }
}

// Tests set buttons and motion in the machine, ticks carry them into the driver's raw fields
// through the interrupt handler, and the poll turns those into clicks, counts and a pointer
// position. Nothing set in the machine shows in the driver until a tick and a poll have both run.
class Mouse : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { mouse_remove(); }

    // Power on and start the mouse as the program does, then one frame with nothing held.
    static void start() {
        reset_program_state();
        mouse_install(MOUSE_RATE_CODE);
        // Differs from the power-on value of 40 and is stored before the closing poll, since a
        // button that is up has its repeat threshold loaded from here. The first press then
        // repeats after 60 ticks, and later repeats use a quarter of it, 15.
        drivers.mouse.repeat_delay = 60;
        drivers.mouse.double_click_ticks = 40;
        mouse_poll();
    }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i)
            if (!machine::mouse_tick()) {
                // Leaves at the first lost tick, so that a run of 1000 gives one message. The
                // failure is not fatal: the calling test goes on.
                ADD_FAILURE() << "tick " << i << " did not reach the handler";
                return;
            }
    }
    // One frame: n ticks, then the poll.
    static uint16_t frame(int n) {
        ticks(n);
        return mouse_poll();
    }
};

// One button's fields, so that a test runs the same for both and catches a crossed wire.
struct ButtonView {
    const char* name;
    bool left;
    // These are pointers to members, read as drivers.mouse.*b.click. The .* operator binds less
    // tightly than the plain dot, so b.click is picked first and then applied to the driver's
    // state.
    uint8_t MouseState::*click;
    uint8_t MouseState::*is_double;
    uint8_t MouseState::*held;
    uint8_t MouseState::*repeat_at;
    uint8_t MouseState::*since_press;
    int16_t MouseState::*press_x;
    int16_t MouseState::*press_y;
    int16_t MouseState::*prev_press_x;
    int16_t MouseState::*prev_press_y;

    // Sets both lines at once, so pressing one button also releases the other: the left view sends
    // (true, false), the right one (false, true).
    void press() const { machine::set_mouse_buttons(left, !left); }
};

// The entries are matched to the fields by position, and many share a type, so two swapped ones
// would still compile. Keep the order of ButtonView.
const ButtonView BUTTONS[2] = {
    {"left", true, &MouseState::left_click, &MouseState::left_double, &MouseState::left_held,
     &MouseState::left_repeat_at, &MouseState::left_since_press, &MouseState::left_press_x,
     &MouseState::left_press_y, &MouseState::left_prev_press_x, &MouseState::left_prev_press_y},
    {"right", false, &MouseState::right_click, &MouseState::right_double, &MouseState::right_held,
     &MouseState::right_repeat_at, &MouseState::right_since_press, &MouseState::right_press_x,
     &MouseState::right_press_y, &MouseState::right_prev_press_x, &MouseState::right_prev_press_y},
};

// Uses no fixture, because the Mouse fixture's start changes repeat_delay and polls, which would
// hide the power-on values.
TEST(MouseState, StartValues) {
    reset_program_state();
    const MouseState& m = drivers.mouse;
    EXPECT_EQ(m.mouse_x, 16);
    EXPECT_EQ(m.mouse_y, 16);
    // The text cell follows from the pixel position: 16 / 8 is column 2 and 16 / 16 is row 1.
    EXPECT_EQ(m.mouse_column, 2);
    EXPECT_EQ(m.mouse_row, 1);
    EXPECT_EQ(m.x_min, 0);
    EXPECT_EQ(m.x_max, 631);
    EXPECT_EQ(m.y_min, 0);
    EXPECT_EQ(m.y_max, 391);
    // An OR of several fields is zero only if each of them is zero, so one check covers them all.
    EXPECT_EQ(m.left_down | m.right_down | m.left_click | m.right_click | m.raw_buttons, 0);
    EXPECT_EQ(m.motion_x | m.motion_y | m.tick_count | m.ticks_seen, 0);
    EXPECT_EQ(m.repeat_delay, 40);
    EXPECT_EQ(m.left_repeat_at, 40);
    EXPECT_EQ(m.right_repeat_at, 40);
    EXPECT_EQ(m.left_held | m.right_held | m.left_double | m.right_double, 0);
    EXPECT_EQ(m.double_click_ticks, 40);
    // The count of ticks since the last press starts at its ceiling, well above
    // double_click_ticks, so the first press cannot pair with one that never happened.
    EXPECT_EQ(m.left_since_press, 255);
    EXPECT_EQ(m.right_since_press, 255);
    EXPECT_EQ(m.left_press_x | m.left_press_y | m.right_press_x | m.right_press_y, 0);
    EXPECT_EQ(
        m.left_prev_press_x | m.left_prev_press_y | m.right_prev_press_x | m.right_prev_press_y, 0);
    EXPECT_EQ(m.saved_mouse_vector.code, nullptr);
}

// Only its address matters: the test looks for it in the vector before and after the driver's
// stay.
void earlier_handler(void*) {}

// Reads the vector back through DOS function 35h, with the vector number in AL, so the tests see
// what the machine holds and not what the driver believes it set.
machine::FarCode mouse_vector() {
    machine::Regs r;
    r.ax = 0x3500 | MOUSE_VECTOR;
    machine::int21h(r);
    return r.far_code;
}

TEST(MouseDriver, InstallHooksTheVectorAndRemoveGivesItBack) {
    reset_program_state();
    machine::Regs r;
    r.ax = 0x2500 | MOUSE_VECTOR;
    int earlier_data = 0;
    // The address of a local serves as a context that nothing else can have, so a restore that put
    // back the code but lost the context would show.
    r.far_code = {earlier_handler, &earlier_data};
    machine::int21h(r);
    // Taken before the install, so the later checks can tell the one bit the driver clears from
    // the rest. With a slave mask of FFh, for example, DFh is expected afterwards.
    const uint8_t master = machine::in(0x02), slave = machine::in(0x0A);

    mouse_install(2);
    EXPECT_EQ(mouse_vector().code, &mouse_interrupt);
    EXPECT_EQ(mouse_vector().context, &drivers.mouse)
        << "the handler finds its state by its vector";
    EXPECT_EQ(drivers.mouse.saved_mouse_vector.code, &earlier_handler);
    EXPECT_EQ(drivers.mouse.saved_mouse_vector.context, &earlier_data);
    EXPECT_EQ(machine::mouse_rate_hz(), 30u);
    EXPECT_EQ(machine::in(0x02), master & 0x7F); // the other lines keep their masks
    EXPECT_EQ(machine::in(0x0A), slave & 0xDF);
    EXPECT_TRUE(machine::mouse_interrupt_enabled());
    EXPECT_TRUE(machine::mouse_tick());
    EXPECT_EQ(drivers.mouse.tick_count, 1);

    mouse_remove();
    EXPECT_EQ(mouse_vector().code, &earlier_handler);
    EXPECT_EQ(mouse_vector().context, &earlier_data);
    // The rate goes back to the power-on 120 Hz, not to the 30 Hz that code 2 had selected.
    EXPECT_EQ(machine::mouse_rate_hz(), 120u);
    EXPECT_EQ(machine::in(0x0A) & 0x20, 0x20);
    EXPECT_EQ(machine::in(0x02) & 0x80, 0); // the cascade stays open
    EXPECT_FALSE(machine::mouse_interrupt_enabled());
    EXPECT_FALSE(machine::mouse_tick());
    EXPECT_EQ(drivers.mouse.tick_count, 1);
}

TEST_F(Mouse, HandlerStoresTheButtonsAndAddsSignedCounts) {
    struct Case {
        bool left, right;
        uint8_t raw;
    };
    // A pressed button pulls its port line low but is stored as a set bit: left adds 08h and right
    // 02h to F0h, so both give FAh.
    for (Case c : {Case{false, false, 0xF0}, Case{true, false, 0xF8}, Case{false, true, 0xF2},
                   Case{true, true, 0xFA}}) {
        machine::set_mouse_buttons(c.left, c.right);
        ticks(1);
        EXPECT_EQ(drivers.mouse.raw_buttons, c.raw) << c.left << c.right;
    }
    // No poll runs in this test after the start, so the handler's sums are cleared by hand. The
    // four ticks of the button loop would otherwise be in the tick count checked at the end.
    drivers.mouse.motion_x = drivers.mouse.motion_y = 0;
    drivers.mouse.tick_count = 0;
    machine::add_mouse_motion(-3, 37);
    ticks(1);
    EXPECT_EQ(drivers.mouse.motion_x, -3);
    EXPECT_EQ(drivers.mouse.motion_y, 37);
    machine::add_mouse_motion(300, -200); // 127 a tick at most: three ticks
    ticks(2);
    // After two ticks X has had 127 + 127 and still lacks 46, while Y is complete with -127 and
    // -73. The third tick brings the 46.
    EXPECT_EQ(drivers.mouse.motion_x, -3 + 254);
    EXPECT_EQ(drivers.mouse.motion_y, 37 - 200);
    ticks(1);
    EXPECT_EQ(drivers.mouse.motion_x, -3 + 300);
    EXPECT_EQ(drivers.mouse.tick_count, 4);
    EXPECT_TRUE(machine::mouse_interrupt_enabled()); // let through again at its end
}

TEST_F(Mouse, MotionIsTakenOnceWhileTicksWaitForInterrupts) {
    machine::add_mouse_motion(5, -3);
    machine::disable_interrupts();
    const uint16_t ticks_before = drivers.mouse.tick_count;
    EXPECT_FALSE(machine::mouse_tick()); // due, but held back
    EXPECT_EQ(drivers.mouse.tick_count, ticks_before);
    machine::enable_interrupts();
    // The handler has not run, so the driver has nothing to hand over: the 5 and -3 are still in
    // the machine's counters.
    EXPECT_EQ(mouse_poll(), 0);
    EXPECT_EQ(drivers.mouse.mouse_x, 16);

    EXPECT_NE(frame(1), 0); // the held-back motion comes with the next tick
    EXPECT_EQ(drivers.mouse.mouse_x, 21);
    EXPECT_EQ(drivers.mouse.mouse_y, 13);
    EXPECT_EQ(drivers.mouse.motion_x, 0);
    EXPECT_EQ(drivers.mouse.motion_y, 0);
    EXPECT_EQ(frame(1), 0); // and only once
    EXPECT_EQ(drivers.mouse.mouse_x, 21);
    EXPECT_EQ(drivers.mouse.mouse_y, 13);
    EXPECT_TRUE(machine::mouse_interrupt_enabled()); // the poll gives interrupts back

    machine::add_mouse_motion(4, 0); // either count alone makes the poll say it moved
    EXPECT_NE(frame(1), 0);
    machine::add_mouse_motion(0, -4);
    EXPECT_NE(frame(1), 0);
    EXPECT_EQ(drivers.mouse.mouse_x, 25);
    EXPECT_EQ(drivers.mouse.mouse_y, 9);

    // Counts from several ticks between two polls add up.
    machine::add_mouse_motion(0, -1);
    // A tick without a poll: the -1 waits in the driver's own sum until the frame below adds the
    // 2, and one poll then takes both.
    ticks(1);
    machine::add_mouse_motion(2, 0);
    EXPECT_NE(frame(1), 0);
    EXPECT_EQ(drivers.mouse.mouse_x, 27);
    EXPECT_EQ(drivers.mouse.mouse_y, 8);
}

TEST_F(Mouse, ElapsedTicksCountUpTo255AndMoreCountAs127) {
    drivers.mouse.repeat_delay = 255; // no auto-repeat to reset the held count
    struct Case {
        int ticks, counted;
    };
    for (Case c : {Case{1, 1}, Case{200, 200}, Case{255, 255}, Case{256, 127}, Case{300, 127},
                   Case{1000, 127}}) {
        SCOPED_TRACE(c.ticks);
        machine::set_mouse_buttons(false, false);
        frame(1);
        ASSERT_EQ(drivers.mouse.left_held, 0);
        machine::set_mouse_buttons(true, false);
        frame(1);
        ASSERT_EQ(drivers.mouse.left_held, 1);
        frame(c.ticks);
        // The held count is a byte and already stands at 1 from the press frame, so 255 more ticks
        // wrap it to 0, hence the cast. After 256 ticks it is 1 + 127 = 128.
        EXPECT_EQ(drivers.mouse.left_held, uint8_t(1 + c.counted));
        // This count was set to 0 by the poll that saw the press, so it equals the counted ticks
        // without the extra 1.
        EXPECT_EQ(drivers.mouse.left_since_press, c.counted);
    }

    // The tick count wrapping between two polls.
    machine::set_mouse_buttons(false, false);
    frame(1);
    machine::set_mouse_buttons(true, false);
    frame(1);
    // Both counts move together so that no ticks appear to have passed. Ten more wrap 65530 to 4,
    // and the 16-bit difference is still 10, which takes the held count from 1 to 11.
    drivers.mouse.tick_count = drivers.mouse.ticks_seen = 65530;
    frame(10);
    EXPECT_EQ(drivers.mouse.tick_count, 4);
    EXPECT_EQ(drivers.mouse.left_held, 11);
}

TEST_F(Mouse, HeldButtonRepeatsAfterTheDelayThenEveryQuarterOfIt) {
    struct Case {
        int ticks_per_frame, frames;
        std::vector<int> clicks_at;
    };
    // The held count must pass the threshold, not just reach it. At one tick a frame it is 61 at
    // frame 61, then restarts from 0 and needs 16 ticks to pass 15: frames 77 and 93. At three
    // ticks a frame, 63 passes 60 at frame 21, and each repeat after it takes six frames, 18
    // ticks.
    const Case cases[] = {
        {1, 100, {1, 61, 77, 93}},
        {2, 60, {1, 31, 39, 47, 55}},
        {3, 40, {1, 21, 27, 33, 39}},
    };
    for (const ButtonView& b : BUTTONS)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + " " + std::to_string(c.ticks_per_frame));
            start();
            b.press();
            std::vector<int> clicks;
            int16_t pressed_at_x = 0;
            for (int f = 1; f <= c.frames; ++f) {
                // The pointer moves on every frame after the press, so a repeat that wrongly
                // recorded a new press position would show in press_x.
                if (f > 1) machine::add_mouse_motion(1, 0);
                frame(c.ticks_per_frame);
                if (drivers.mouse.*b.click) clicks.push_back(f);
                if (f == 1) pressed_at_x = drivers.mouse.*b.press_x;
                EXPECT_EQ(drivers.mouse.*b.is_double, 0) << f; // repeats are not presses
                EXPECT_EQ(drivers.mouse.*b.press_x, pressed_at_x) << f;
            }
            EXPECT_EQ(clicks, c.clicks_at);
            mouse_remove();
        }
}

TEST_F(Mouse, SecondPressSoonAfterTheFirstIsADoubleClick) {
    struct Case {
        int gap; // ticks from one press's poll to the next one's
        bool is_double;
    };
    // The gap has to be less than double_click_ticks, 40: 39 still pairs and 40 does not.
    for (const ButtonView& b : BUTTONS)
        for (Case c : {Case{2, true}, Case{39, true}, Case{40, false}, Case{100, false}}) {
            SCOPED_TRACE(std::string(b.name) + " " + std::to_string(c.gap));
            start();
            b.press();
            frame(1);
            ASSERT_EQ(drivers.mouse.*b.click, 1);
            EXPECT_EQ(drivers.mouse.*b.is_double, 0); // the first press after start never is
            EXPECT_EQ(drivers.mouse.*b.press_x, 16);
            EXPECT_EQ(drivers.mouse.*b.press_y, 16);

            machine::set_mouse_buttons(false, false);
            // The pointer travels 30 and 40 between the presses, and the short gaps still count as
            // double clicks: time decides, not distance. Both counts are below 127, so one tick is
            // enough to bring them.
            machine::add_mouse_motion(30, 40);
            // One tick is kept back for the press frame, so the two presses are exactly gap ticks
            // apart.
            frame(c.gap - 1);
            EXPECT_EQ(drivers.mouse.*b.since_press, c.gap - 1);
            b.press();
            frame(1);
            ASSERT_EQ(drivers.mouse.*b.click, 1);
            EXPECT_EQ(drivers.mouse.*b.is_double, c.is_double ? 1 : 0);
            EXPECT_EQ(drivers.mouse.*b.since_press, 0);
            EXPECT_EQ(drivers.mouse.*b.press_x, 46);
            EXPECT_EQ(drivers.mouse.*b.press_y, 56);
            EXPECT_EQ(drivers.mouse.*b.prev_press_x, 16);
            EXPECT_EQ(drivers.mouse.*b.prev_press_y, 16);
            // The sum over both buttons also catches a double click reported for the wrong one.
            EXPECT_EQ(drivers.mouse.left_double + drivers.mouse.right_double, c.is_double ? 1 : 0);

            frame(1); // still held: the flag lasted one poll
            EXPECT_EQ(drivers.mouse.*b.click, 0);
            EXPECT_EQ(drivers.mouse.*b.is_double, 0);
            mouse_remove();
        }
}

TEST_F(Mouse, PointerStaysWithinItsLimitsAndMotionBeyondIsLost) {
    struct Step {
        int dx, dy, ticks;
        int16_t x, y;
        uint8_t column, row;
    };
    // The tick counts leave room for the whole motion at 127 a tick: 20 carry up to 2540 and 40 up
    // to 5080. The single step back from 631 to 630 shows that the excess of the first move was
    // dropped; had it been kept, the pointer would not leave the edge.
    const Step steps[] = {
        {2000, 2000, 20, 631, 391, 78, 24}, {-1, -1, 1, 630, 390, 78, 24},
        {-5000, -5000, 40, 0, 0, 0, 0},     {3, 20, 1, 3, 20, 0, 1},
        {15, 31, 1, 18, 51, 2, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
        machine::add_mouse_motion(s.dx, s.dy);
        frame(s.ticks);
        EXPECT_EQ(drivers.mouse.mouse_x, s.x);
        EXPECT_EQ(drivers.mouse.mouse_y, s.y);
        EXPECT_EQ(drivers.mouse.mouse_column, s.column);
        EXPECT_EQ(drivers.mouse.mouse_row, s.row);
    }
    // Limits are signed.
    drivers.mouse.x_min = -50;
    drivers.mouse.y_min = -20;
    machine::add_mouse_motion(-100, -100);
    frame(1);
    // From 18 and 51 the motion would lead to -82 and -49, and the limits hold it at -50 and -20.
    EXPECT_EQ(drivers.mouse.mouse_x, -50);
    EXPECT_EQ(drivers.mouse.mouse_y, -20);
}

TEST_F(Mouse, BothButtonsAreHandledEachOnItsOwn) {
    machine::set_mouse_buttons(true, true);
    frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 1);
    EXPECT_EQ(drivers.mouse.right_click, 1);
    EXPECT_EQ(drivers.mouse.left_down, 1);
    EXPECT_EQ(drivers.mouse.right_down, 1);
    for (int f = 2; f <= 61; ++f) frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 1); // both repeat together
    EXPECT_EQ(drivers.mouse.right_click, 1);
    EXPECT_EQ(drivers.mouse.left_repeat_at, 15);

    // Releasing the left one resets its count and threshold, and only its own.
    machine::set_mouse_buttons(false, true);
    frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 0);
    EXPECT_EQ(drivers.mouse.left_down, 0);
    EXPECT_EQ(drivers.mouse.left_held, 0);
    EXPECT_EQ(drivers.mouse.left_repeat_at, 60);
    // The repeat at frame 61 put the right button's count back to 0, and this frame added one
    // tick. Fifteen more make 16, which passes its threshold of 15.
    EXPECT_EQ(drivers.mouse.right_held, 1);
    EXPECT_EQ(drivers.mouse.right_repeat_at, 15);
    for (int f = 0; f < 15; ++f) frame(1);
    EXPECT_EQ(drivers.mouse.right_click, 1);

    // Pressed again, the left button waits the whole delay once more.
    machine::set_mouse_buttons(true, true);
    std::vector<int> left_clicks;
    for (int f = 1; f <= 70; ++f) {
        frame(1);
        if (drivers.mouse.left_click) left_clicks.push_back(f);
    }
    // The next repeat would come at frame 77, after the loop has ended.
    EXPECT_EQ(left_clicks, (std::vector<int>{1, 61}));
}

TEST_F(Mouse, OnlyTheLatestTicksButtonsCount) {
    machine::set_mouse_buttons(true, false); // pressed and released between two ticks
    machine::set_mouse_buttons(false, false);
    frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 0);

    machine::set_mouse_buttons(true, false); // pressed at one tick, released by the next
    ticks(1);
    machine::set_mouse_buttons(false, false);
    // The handler overwrites the stored buttons at each tick, so the poll finds only the release.
    // No press is recorded, and since_press stays at 255 without wrapping as ticks go by.
    frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 0);
    EXPECT_EQ(drivers.mouse.left_since_press, 255);

    machine::set_mouse_buttons(true, false);
    frame(1);
    EXPECT_EQ(drivers.mouse.left_click, 1);
}

TEST_F(Mouse, WithoutTicksNothingHappens) {
    machine::set_mouse_buttons(true, true);
    machine::add_mouse_motion(50, 50);
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(mouse_poll(), 0);
        EXPECT_EQ(drivers.mouse.left_click | drivers.mouse.right_click, 0);
    }
    EXPECT_EQ(drivers.mouse.mouse_x, 16);
    EXPECT_EQ(drivers.mouse.left_held, 0);
}

// Every field the driver keeps, but the vector it saved.
std::vector<int> driver_fields(const MouseState& m) {
    // All values are widened to int, so one vector comparison covers them and a failure prints
    // numbers. A field added to MouseState must be listed here too, or the comparison of the two
    // runs will not see it.
    return {m.mouse_x,
            m.mouse_y,
            m.mouse_column,
            m.mouse_row,
            m.x_min,
            m.x_max,
            m.y_min,
            m.y_max,
            m.left_down,
            m.right_down,
            m.left_click,
            m.right_click,
            m.raw_buttons,
            m.motion_x,
            m.motion_y,
            m.tick_count,
            m.ticks_seen,
            m.repeat_delay,
            m.left_repeat_at,
            m.right_repeat_at,
            m.left_held,
            m.right_held,
            m.left_double,
            m.right_double,
            m.double_click_ticks,
            m.left_since_press,
            m.right_since_press,
            m.left_press_x,
            m.left_press_y,
            m.right_press_x,
            m.right_press_y,
            m.left_prev_press_x,
            m.left_prev_press_y,
            m.right_prev_press_x,
            m.right_prev_press_y};
}

// Runs of quiet ticks in one call leave the driver as the handler run at every tick does: the
// same presses, repeats, double clicks, pointer and counts after every poll, through long rests,
// buttons held, motion of many ticks and ticks lost while interrupts are disabled.
TEST_F(Mouse, QuietTicksInOneCallLeaveTheDriverAsEveryTickRun) {
    // Plays one scripted session and returns a row for each poll: the driver's fields, then the
    // poll's result.
    auto play = [](bool tick_by_tick) {
        start();
        if (tick_by_tick) { // the handler alone on the vector: it runs at every tick
            machine::Regs r;
            r.ax = 0x2500 | MOUSE_VECTOR;
            // The quiet entry, the third member, is left out and so is null, which makes the
            // machine call the handler for each tick of a run.
            r.far_code = {mouse_interrupt, &drivers.mouse};
            machine::int21h(r);
        }
        // The same seed in both runs gives the same buttons, motion and tick counts.
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t n) {
            seed = seed * 22695477u + 1u;
            // Takes the high half of the state, because the low bits of such a generator repeat
            // after short periods.
            return (seed >> 16) % n;
        };
        std::vector<std::vector<int>> polls;
        for (int f = 0; f < 4000; ++f) {
            if (next(16) == 0) machine::set_mouse_buttons(next(2) != 0, next(3) == 0);
            if (next(24) == 0) machine::add_mouse_motion(int(next(601)) - 300, int(next(41)) - 20);
            const bool held_back = next(40) == 0;
            if (held_back) machine::disable_interrupts();
            // Drawn before the two ways part, so both runs use up the same random numbers and stay
            // in step. The rare long runs of 100 to 399 ticks go past 255, where elapsed ticks
            // count as 127.
            unsigned n = next(100) == 0 ? 100 + next(300) : 1 + next(3);
            if (tick_by_tick)
                for (unsigned i = 0; i < n; ++i) EXPECT_EQ(machine::mouse_tick(), !held_back);
            else
                EXPECT_EQ(machine::mouse_ticks(n), held_back ? 0u : n);
            if (held_back) machine::enable_interrupts();
            const uint16_t moved = mouse_poll();
            std::vector<int> seen = driver_fields(drivers.mouse);
            seen.push_back(moved);
            polls.push_back(seen);
        }
        mouse_remove();
        return polls;
    };
    const auto every_tick = play(true), quiet = play(false);
    ASSERT_EQ(quiet.size(), every_tick.size());
    // Stops at the first differing frame, since a difference carries over into the frames after
    // it.
    for (size_t f = 0; f < quiet.size(); ++f) ASSERT_EQ(quiet[f], every_tick[f]) << "frame " << f;
    start(); // for TearDown
}

} // namespace
} // namespace korvax::test
