// What ends the overlay on Wayland: a press of any kind at once, the pointer only once it has
// moved more than the slack from where it came onto the surface, however slowly.
#include "host/wayland/activity.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvax::host::Activity;

struct Step {
    enum { enter, leave, move, press } what;
    double x = 0, y = 0;
};

TEST(OverlayActivity, PressesEndAtOnceThePointerOnlyPastTheSlack) {
    constexpr double S = Activity::POINTER_SLACK;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool ended;
    } cases[] = {
        {"a key or a button", {{Step::press}}, true},
        {"the pointer comes onto the surface", {{Step::enter, 100, 100}}, false},
        {"a nudge within the slack",
         {{Step::enter, 100, 100}, {Step::move, 100 + S, 100 - S}, {Step::move, 100, 100}},
         false},
        {"past the slack across", {{Step::enter, 100, 100}, {Step::move, 100 + S + 1, 100}}, true},
        {"past the slack down", {{Step::enter, 100, 100}, {Step::move, 100, 100 - S - 1}}, true},
        // Each step is small; the distance from where it came is what counts.
        {"a slow drift",
         {{Step::enter, 100, 100},
          {Step::move, 104, 100},
          {Step::move, 108, 100},
          {Step::move, 112, 100}},
         true},
        // Onto another output's surface: measured from where it came there.
        {"onto another surface",
         {{Step::enter, 100, 100},
          {Step::move, 104, 100},
          {Step::leave},
          {Step::enter, 600, 300},
          {Step::move, 600 + S, 300}},
         false},
        {"moving before any entry", {{Step::move, 50, 50}, {Step::move, 50 + S, 50}}, false},
    };
    for (const Case& c : cases) {
        Activity a;
        for (const Step& s : c.steps) {
            switch (s.what) {
            case Step::enter: a.pointer_entered(s.x, s.y); break;
            case Step::leave: a.pointer_left(); break;
            case Step::move: a.pointer_moved(s.x, s.y); break;
            case Step::press: a.pressed(); break;
            }
        }
        EXPECT_EQ(a.ended(), c.ended) << c.name;
    }
}

} // namespace
