// The checks that the fuzzer and the soak run after every wait: silent on a sound run, and each
// one speaks up when its rule is broken.
#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "race_watch.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korvax::test {
namespace {

// Runs seed 1234 with the board opened and closed, checking every wait; at `at` the state is
// spoilt by `spoil` and the watch's next word is kept.
struct Spoiler : host::WaitWatcher {
    RaceWatch watch;
    int64_t at = 0;
    std::function<void()> spoil;
    std::string first_broken;
    int64_t broken_at = 0, racing_from = 0;
    void after_wait(int64_t wait) override {
        if (wait == at && spoil) spoil();
        std::string why = watch.check(watched_now());
        if (watch.racing() && racing_from == 0) racing_from = wait;
        if (!why.empty() && first_broken.empty()) {
            first_broken = why;
            broken_at = wait;
        }
    }
};

std::vector<host::InputEvent> board_script() {
    std::string error;
    std::vector<host::InputEvent> events;
    host::parse_input_script("700 key TAB\n900 mouse left down\n903 mouse left up\n", "s", events,
                             error);
    return events;
}

int run_spoilt(Spoiler& s) {
    reset_program_state();
    host::Options o;
    o.headless = true;
    o.seed = 1234;
    o.seed_given = true;
    o.frames = 1500;
    int status = host::run_headless(o, program_main, board_script(), &s);
    reset_program_state();
    return status;
}

TEST(RaceWatch, ASoundRunKeepsEveryRule) {
    Spoiler s;
    ASSERT_EQ(run_spoilt(s), 0);
    EXPECT_EQ(s.first_broken, "");
    EXPECT_GT(s.racing_from, 100) << "the title comes first";
    EXPECT_LT(s.racing_from, 400);
}

TEST(RaceWatch, EachBrokenRuleIsSeen) {
    struct Case {
        int64_t at;
        const char* says;
        std::function<void()> spoil;
    } cases[] = {
        {600, "running_order holds car", [] { race.running_order[3] = race.running_order[4]; }},
        {600, "draw_order holds 26", [] { view.draw_order[0] = 26; }},
        {600, "54 laps", [] { race.cars[7].laps = 54; }},
        {600, "finisher_count 1 with 0", [] { race.finisher_count = 1; }},
        {600, "palette level", [] { drivers.palette_context.current_palette[5] = 16; }},
        {600, "a trail at x 296, line 200", [] { machine::plane(2)[200 * 80 + 37] = 0x10; }},
        {800, "a trail", [] { machine::plane(0)[399 * 80 + 52] = 0x01; }}, // under the board
        {10, "", [] { machine::plane(0)[200 * 80 + 40] = 0xFF; }}, // the title draws anywhere
    };
    for (const Case& c : cases) {
        Spoiler s;
        s.at = c.at;
        s.spoil = c.spoil;
        run_spoilt(s);
        EXPECT_NE(s.first_broken.find(c.says), std::string::npos)
            << c.says << ": " << s.first_broken;
        if (*c.says != '\0') {
            EXPECT_EQ(s.broken_at, c.at) << c.says;
        } else {
            EXPECT_EQ(s.first_broken, "");
        }
    }
    // A finish undone: the watch remembers the flag from one wait to the next.
    Spoiler s;
    RaceWatch& w = s.watch;
    reset_program_state();
    reset_running_order();
    EXPECT_EQ(w.check(watched_now()), "");
    race.race_finished = 1;
    EXPECT_EQ(w.check(watched_now()), "");
    race.race_finished = 0;
    EXPECT_EQ(w.check(watched_now()), "race_finished went back to 0");
    reset_program_state();
}

} // namespace
} // namespace korvax::test
