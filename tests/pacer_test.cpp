// The pace of the hosts on real time, on a clock the test sets: retraces reported late, early and
// after stalls, the mouse timer, the buttons across tick batches, the key stall's pictures.
#include "host/realtime/pacer.hpp"
#include "pc98/drivers.hpp"
#include "pc98/mouse.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvax::host {
namespace {

constexpr int64_t MS = 1'000'000;
constexpr double HZ = 50; // a period of 20 ms
constexpr int64_t PERIOD = 20 * MS;

// A host whose clock moves only when it sleeps or prepares, and then as far as it is told.
struct FakeHost final : RealtimeHost {
    int64_t t = 1000 * MS;
    int64_t late_by = 0;      // the next sleep ends this much after its deadline
    int64_t prepare_cost = 0; // what preparing the next picture takes
    bool drawn = false;       // something waits to be shown
    int64_t present_cost = 0; // what presenting takes, from the moment the picture is handed on
    bool says_when_handed = false; // shown_at() is that moment, not the end of present()
    int sleeps = 0;
    std::vector<int64_t> presents, prepares, events; // when each came

    int64_t now() override { return t; }
    void sleep_until(int64_t until, bool) override {
        ++sleeps;
        if (until > t) t = until;
        t += late_by;
        late_by = 0;
    }
    void take_events() override { events.push_back(t); }
    bool nothing_to_show() override { return !drawn; }
    void prepare() override {
        prepares.push_back(t);
        t += prepare_cost;
        prepare_cost = 0;
    }
    void present() override {
        presents.push_back(t);
        t += present_cost;
        drawn = false;
    }
    int64_t shown_at() override { return says_when_handed ? presents.back() : t; }
};

// One wait for the vertical sync, as the program makes it: the retrace begins, then it is over.
void wait_retrace(Pacer& pacer) {
    ASSERT_TRUE(pacer.retrace_level(false));
    ASSERT_FALSE(pacer.retrace_level(true));
}

class PacerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::reset_program_state();
        mouse_install(MOUSE_RATE_CODE);
    }
    void TearDown() override { test::reset_program_state(); }

    // Waits with the program drawing every frame, until the host has slept `sleeps` times.
    void run_drawing(Pacer& pacer, int sleeps) {
        const int until = host.sleeps + sleeps;
        while (host.sleeps < until) {
            host.drawn = true;
            wait_retrace(pacer);
        }
    }

    FakeHost host;
};

TEST_F(PacerTest, ARetraceIsReportedAtItsStartAndAtMostOneFrameAheadWhenNothingChanged) {
    Pacer pacer(host, HZ);
    const FrameClock& clock = pacer.clock();
    // Drawing every frame: each retrace is reported and presented as it begins.
    run_drawing(pacer, 5);
    for (size_t i = 1; i < host.presents.size(); ++i)
        EXPECT_EQ(host.presents[i] - host.presents[i - 1], PERIOD) << i;
    // Drawing nothing: one sleep serves two frames, and the report is never two ahead.
    const int sleeps = host.sleeps;
    for (int i = 0; i < 40; ++i) {
        wait_retrace(pacer);
        EXPECT_LE(pacer.reported_frame(), clock.frame_at(host.t) + 1) << "wait " << i;
        EXPECT_GE(pacer.reported_frame(), clock.frame_at(host.t)) << "wait " << i;
    }
    EXPECT_EQ(host.sleeps - sleeps, 20);
    const FrameFigures f = pacer.tally().figures();
    EXPECT_EQ(f.late + f.dropped, 0);
}

TEST_F(PacerTest, WhatWasDrawnIsPreparedBeforeTheSleepAndOnlyPresentedAtItsRetrace) {
    Pacer pacer(host, HZ);
    run_drawing(pacer, 2);
    const size_t prepares = host.prepares.size(), presents = host.presents.size();
    host.events.clear();
    for (int i = 0; i < 5; ++i) {
        host.t += 3 * MS; // the program's frame
        host.drawn = true;
        const int64_t asked = host.t;
        wait_retrace(pacer);
        ASSERT_EQ(host.prepares.size(), prepares + i + 1);
        EXPECT_EQ(host.prepares.back(), asked);
        EXPECT_EQ(host.presents.back(), pacer.clock().start(pacer.reported_frame()));
        // The events are taken in once, as the retrace is reported: not before the sleep too.
        EXPECT_EQ(host.events,
                  std::vector<int64_t>(host.presents.end() - i - 1, host.presents.end()));
    }
    EXPECT_EQ(host.presents.size(), presents + 5);
    // Nothing drawn: nothing to prepare, and a report ahead of time right after the look at the
    // last retrace takes no other look; one that comes later does.
    size_t looks = host.events.size();
    wait_retrace(pacer);
    EXPECT_EQ(host.prepares.size(), prepares + 5);
    EXPECT_EQ(host.events.size(), looks);
    run_drawing(pacer, 1);
    looks = host.events.size();
    host.t += 2 * MS;
    wait_retrace(pacer);
    EXPECT_EQ(host.events.size(), looks + 1);
}

TEST_F(PacerTest, AFrameIsShownWhenTheHostSaysItWasHandedOn) {
    // The server that a put wakes may keep the host off the processor for a while after the
    // put: the frame is on its way from the put, and late only if the put itself was.
    struct Case {
        const char* name;
        bool says_when_handed;
        int64_t late, worst;
    } cases[] = {
        {"handed on at the retrace, then off the processor", true, 0, 0},
        {"shown only as present() returns", false, 5, 15 * MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fresh;
        host = fresh;
        host.says_when_handed = c.says_when_handed;
        Pacer pacer(host, HZ);
        run_drawing(pacer, 2);
        host.present_cost = 15 * MS; // more than half a period
        const int64_t late_before = pacer.tally().figures().late;
        for (int i = 0; i < 5; ++i) {
            host.drawn = true;
            wait_retrace(pacer);
        }
        const FrameFigures f = pacer.tally().figures();
        EXPECT_EQ(f.late - late_before, c.late);
        EXPECT_EQ(f.lateness_worst_ns, c.worst);
        EXPECT_EQ(f.dropped, 0);
    }
}

TEST_F(PacerTest, TheFirstRetraceBeginsOnceItsPictureIsPrepared) {
    struct Case {
        const char* name;
        int64_t before_first_wait, prepare_cost;
    } cases[] = {
        {"a slow first picture (its pixels are made)", 0, 30 * MS},
        {"the first wait late in a frame (after a key stall)", 14 * MS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fresh;
        host = fresh;
        Pacer pacer(host, HZ);
        host.t += c.before_first_wait;
        host.prepare_cost = c.prepare_cost;
        run_drawing(pacer, 5);
        ASSERT_FALSE(host.prepares.empty());
        EXPECT_EQ(host.presents.front(), host.prepares.front() + c.prepare_cost);
        const FrameFigures f = pacer.tally().figures();
        EXPECT_EQ(f.late + f.dropped, 0);
        EXPECT_EQ(f.lateness_worst_ns, 0);
    }
}

TEST_F(PacerTest, AWakeUpLateCatchesUpBySkippingNoRetraceUntilItIsAStall) {
    struct Case {
        double late_periods;
        int64_t reports_without_sleep, dropped, late;
    } cases[] = {
        {1.5, 2, 1, 0}, // the frame missed is reported at once, the current one shown on time
        {3, 4, 3, 0},
        {8, 9, 8, 0}, // the most that is caught up
        {9, 1, 9, 0}, // more than CATCH_UP_FRAMES behind: a stall, the missed frames skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late_periods);
        FakeHost fresh;
        host = fresh;
        Pacer pacer(host, HZ);
        run_drawing(pacer, 3);
        const int64_t before = pacer.reported_frame();
        host.late_by = int64_t(c.late_periods * double(PERIOD));
        const int sleeps = host.sleeps;
        int64_t reports = 0;
        while (host.sleeps == sleeps + 1 || host.sleeps == sleeps) {
            host.drawn = true;
            wait_retrace(pacer);
            if (host.sleeps == sleeps + 1) ++reports;
        }
        EXPECT_EQ(reports, c.reports_without_sleep);
        EXPECT_EQ(pacer.reported_frame(), before + int64_t(c.late_periods) + 2);
        const FrameFigures f = pacer.tally().figures();
        EXPECT_EQ(f.dropped, c.dropped);
        EXPECT_EQ(f.late, c.late);
    }
}

TEST_F(PacerTest, AfterAStallTheRaceGoesOnAtItsPaceAndTheMouseTimerStartsOver) {
    Pacer pacer(host, HZ);
    run_drawing(pacer, 3);
    const uint16_t ticks = drivers.mouse.tick_count;
    host.late_by = 20'000 * MS; // the process was stopped for 20 s
    host.drawn = true;
    wait_retrace(pacer);
    const int64_t stalled = host.t;
    // The frame of the moment is shown at once; the ticks missed are not rushed through.
    ASSERT_FALSE(host.presents.empty());
    EXPECT_EQ(host.presents.back(), stalled);
    EXPECT_LE(uint16_t(drivers.mouse.tick_count - ticks), 30);
    EXPECT_EQ(pacer.tally().figures().dropped, 20'000 / 20);
    // Then a sleep to the next frame, and one report each frame.
    run_drawing(pacer, 2);
    EXPECT_LE(host.t - stalled, 2 * PERIOD);
    EXPECT_EQ(pacer.tally().figures().dropped, 20'000 / 20);
}

TEST(MouseTimer, AfterAGapTheNextTickComesSoonAndARateChangeCountsOnEvenly) {
    const int64_t t0 = 5000 * MS;
    // Ticks given through a gap of a second: a few, then the next within 250 ms.
    MouseTimer timer(t0);
    int given = 0;
    const int64_t after_gap = t0 + 1000 * MS;
    while (timer.next_due(after_gap, 120) <= after_gap) {
        timer.given();
        ++given;
    }
    EXPECT_LE(given, 30);
    EXPECT_GT(timer.next_due(after_gap, 120), after_gap);
    EXPECT_LE(timer.next_due(after_gap, 120) - after_gap, MouseTimer::LONGEST_BEHIND);

    // 12 ticks at 120 Hz end at 100 ms; at 60 Hz the next ones follow 16.7 ms apart from there.
    MouseTimer rated(t0);
    for (int i = 0; i < 12; ++i) {
        ASSERT_LE(rated.next_due(t0 + 100 * MS, 120), t0 + 100 * MS);
        rated.given();
    }
    const int64_t last = t0 + 100 * MS;
    for (int i = 1; i <= 3; ++i) {
        const int64_t due = rated.next_due(last, 60);
        EXPECT_NEAR(double(due - last), i * 1e9 / 60, 1e3) << i;
        rated.given();
    }
}

TEST_F(PacerTest, EveryTapIsSeenOnceAndAHoldIsOnePressAcrossTickBatches) {
    Pacer pacer(host, HZ);
    run_drawing(pacer, 2);
    int clicks = 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            host.drawn = true;
            wait_retrace(pacer);
            mouse_poll();
            clicks += drivers.mouse.left_click;
        }
    };
    // Two taps, each a press and release between two waits, the second before the first shows.
    pacer.buttons().set(true, true);
    pacer.buttons().set(true, false);
    pacer.buttons().set(true, true);
    pacer.buttons().set(true, false);
    frames(10);
    EXPECT_EQ(clicks, 2);
    // A press held for eight frames, shorter than the repeat's delay: one click.
    clicks = 0;
    pacer.buttons().set(true, true);
    frames(8);
    pacer.buttons().set(true, false);
    frames(4);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PacerTest, AKeyStallNeverShowsAPictureBeforeItsRetrace) {
    Pacer pacer(host, HZ);
    run_drawing(pacer, 2);
    // Nothing drawn: the next retrace is reported ahead of its time; the program waits for a key
    // into that frame and then for the retrace after it, which is reported ahead of time too...
    wait_retrace(pacer);
    while (pacer.clock().frame_at(host.t) < pacer.reported_frame()) pacer.key_stall();
    wait_retrace(pacer);
    const int64_t reported = pacer.reported_frame();
    ASSERT_EQ(reported, pacer.clock().frame_at(host.t) + 1);
    // ...then the program draws and waits for a key: the picture waits for that retrace.
    host.drawn = true;
    const size_t shown = host.presents.size();
    for (int i = 0; i < 10 && host.presents.size() == shown; ++i) pacer.key_stall();
    ASSERT_GT(host.presents.size(), shown);
    EXPECT_GE(host.presents.back(), pacer.clock().start(reported));
}

TEST_F(PacerTest, AFrameLimitStopsTheRunAtTheWaitAfterIt) {
    Pacer pacer(host, HZ, 3);
    for (int i = 0; i < 3; ++i) wait_retrace(pacer);
    EXPECT_THROW(pacer.retrace_level(false), machine::Stop);
}

TEST(FrameTally, LateMeansMoreThanHalfAPeriodAndThePercentilesCountEveryFrame) {
    FrameTally tally(PERIOD);
    tally.shown(0, 10 * MS);                   // exactly half a period: on time
    tally.shown(PERIOD, PERIOD + 10 * MS + 1); // later: late
    for (int i = 2; i < 100; ++i) tally.shown(i * PERIOD, i * PERIOD + MS / 10);
    tally.dropped(3);
    const FrameFigures f = tally.figures();
    EXPECT_EQ(f.on_time, 99);
    EXPECT_EQ(f.late, 1);
    EXPECT_EQ(f.dropped, 3);
    EXPECT_EQ(f.lateness_worst_ns, 10 * MS + 1);
    EXPECT_LE(f.lateness_p50_ns, MS / 5);
    EXPECT_GE(f.lateness_p99_ns, 10 * MS); // the 99th of 100 is the second latest
    EXPECT_EQ(f.longest_gap_ns, PERIOD + 10 * MS + 1 - 10 * MS);
}

} // namespace
} // namespace korvax::host
