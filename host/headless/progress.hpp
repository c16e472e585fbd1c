// The progress line of a long headless run on a terminal: waits, the leader's laps, outputs
// written; redrawn a few times a second in place and wiped when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace korvax::host {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // Shown only when `enabled` (stderr is a terminal), and only once the run has lasted a second;
    // the time from `now`, the line written to `out` (a test's own clock and stream).
    explicit ProgressLine(bool enabled, Now now = Clock::now, std::FILE* out = stderr);
    ~ProgressLine() { clear(); }

    void at_wait(int64_t wait, int written, int outputs);
    // Wipes the line, if one shows: before any other message and at the end.
    void clear();

  private:
    bool enabled_;
    Now now_;
    std::FILE* out_;
    bool showing_ = false;
    Clock::time_point start_, next_;
};

} // namespace korvax::host
