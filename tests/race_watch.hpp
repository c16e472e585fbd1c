// What must hold of the race at every wait of a whole run, however it is driven: for the fuzzer,
// the soak and the tests alike.
#pragma once

#include "race/cars.hpp"
#include "view/track.hpp"

#include <cstdint>
#include <string>

namespace korvax::test {

// The records the checks read, as they stand at a wait.
struct WatchedState {
    const RaceState* race;
    const ViewState* view;
    const uint8_t* palette_levels; // the palette context's 16 entries, 3 levels each
    const uint8_t* shown_levels;   // the same as the machine's palette registers hold them
    const uint8_t* planes[4];
};

// The program's records and the machine's display as they are now.
WatchedState watched_now();

// Follows one run from its first wait; a new run wants a new RaceWatch.
class RaceWatch {
  public:
    // `picture`: also look at the car columns of the planes (the dearest check).
    explicit RaceWatch(bool picture = true) : picture_(picture) {}

    // Checks one wait. Returns what broke, or "" when all holds.
    std::string check(const WatchedState& s);

    // Whether the race view has begun (the checks of the drawing and the draw order apply).
    bool racing() const { return racing_; }

  private:
    std::string check_picture(const WatchedState& s) const;

    bool picture_;
    bool have_grid_ = false, racing_ = false;
    CarState grid_[CAR_COUNT] = {};
    uint16_t race_finished_ = 0;
};

} // namespace korvax::test
