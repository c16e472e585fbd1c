// --results: the race run to its end on virtual time, then its classification as the standings
// board shows it and the winner's race time.
#pragma once

#include <cstdint>
#include <string>

namespace korvax::host {

class RaceResults {
  public:
    // Looks at the program when wait `wait` begins. Returns true once every car has finished or
    // is out: the classification no longer changes.
    bool at_wait(int64_t wait);

    // Whether the race has begun: the cars have moved.
    bool began() const { return start_wait_ != 0; }

    // The classification under column headings, a line a car in the board's order, then the race
    // time.
    std::string text(double hz, uint32_t seed) const;
    // The same as one JSON object. `seed` is what the calendar clock read.
    std::string json(double hz, uint32_t seed) const;

  private:
    uint16_t first_cars_[26][21] = {};
    bool seen_first_ = false;
    int64_t start_wait_ = 0; // the race's first frame, 0 while the title still shows
    int64_t win_wait_ = 0;   // the frame of the winning crossing, 0 while nobody has won
    int64_t last_wait_ = 0;
    bool over_ = false;
};

} // namespace korvax::host
