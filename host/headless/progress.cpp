// The progress line: written with a carriage return over itself, on stderr only.
#include "host/headless/progress.hpp"

#include "app/snapshot.hpp"

#include <cstdio>

namespace korvax::host {

namespace {

constexpr auto FIRST_AFTER = std::chrono::seconds(1);
constexpr auto EVERY = std::chrono::milliseconds(250);
constexpr int LAPS = 13; // the car record's word of completed laps
constexpr int WAITS_BETWEEN_LOOKS = 64;

} // namespace

ProgressLine::ProgressLine(bool enabled, Now now, std::FILE* out)
    : enabled_(enabled), now_(now), out_(out), start_(now()), next_(start_ + FIRST_AFTER) {}

void ProgressLine::at_wait(int64_t wait, int written, int outputs) {
    if (!enabled_ || wait % WAITS_BETWEEN_LOOKS != 0) return;
    const Clock::time_point now = now_();
    if (now < next_) return;
    next_ = now + EVERY;
    ProgramSnapshot s;
    take_snapshot(s);
    std::fprintf(out_, "\rkorvax: wait %lld, leader's laps %u/53, outputs written %d/%d\033[K",
                 (long long)wait, unsigned(s.cars[s.running_order[0]][LAPS]), written, outputs);
    std::fflush(out_);
    showing_ = true;
}

void ProgressLine::clear() {
    if (!showing_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    showing_ = false;
}

} // namespace korvax::host
