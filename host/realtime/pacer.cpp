// The pacer of the hosts on real time: retraces, mouse ticks and key stalls on the host's clock.
#include "host/realtime/pacer.hpp"

#include "host/common/power_on.hpp"
#include "host/common/run_stats.hpp"

#include <algorithm>
#include <atomic>

namespace korvax::host {

FrameClock::FrameClock(double hz, int64_t t0) : t0_(t0), period_ns_(1e9 / hz) {}

int64_t FrameClock::start(int64_t k) const {
    return t0_ + int64_t(double(k) * period_ns_);
}

int64_t FrameClock::frame_at(int64_t t) const {
    int64_t k = int64_t(double(t - t0_) / period_ns_);
    while (k > 0 && start(k) > t) --k;
    while (start(k + 1) <= t) ++k;
    return k;
}

int64_t MouseTimer::next_due(int64_t t, unsigned rate) {
    if (rate != rate_) {
        // The ticks given so far at the old rate end at the last one; the new rate counts on
        // from there.
        if (rate_ != 0) base_ += int64_t(double(ticks_done_) * 1e9 / rate_);
        ticks_done_ = 0;
        rate_ = rate;
    }
    int64_t due = base_ + int64_t(double(ticks_done_ + 1) * 1e9 / rate_);
    if (t - due > LONGEST_BEHIND) {
        base_ = t;
        ticks_done_ = 0;
        due = base_ + int64_t(1e9 / rate_);
    }
    return due;
}

Pacer::Pacer(RealtimeHost& host, double hz, int64_t frame_limit)
    : host_(host), hz_(hz), frame_limit_(frame_limit), clock_(hz, host.now()),
      timer_(clock_.start(0)), tally_(clock_.period()) {}

void Pacer::start() {
    clock_ = FrameClock(hz_, host_.now());
    timer_ = MouseTimer(clock_.start(0));
    buttons_ = ButtonHold{};
    tally_ = FrameTally(clock_.period());
    waits_ = 0;
    reported_ = presented_ = -1;
    events_at_ = INT64_MIN / 2;
}

// The ticks due by t, as one batch, with the buttons held as the batch must see them.
void Pacer::give_ticks(int64_t t) {
    const unsigned rate = machine::mouse_rate_hz();
    if (timer_.next_due(t, rate) > t) return;
    const Buttons b = buttons_.before_ticks();
    machine::set_mouse_buttons(b.left, b.right);
    bool ran = false;
    do {
        timer_.given();
        if (machine::mouse_tick()) ran = true;
    } while (timer_.next_due(t, rate) <= t);
    buttons_.after_ticks(ran);
}

void Pacer::take_events(int64_t t) {
    host_.take_events();
    events_at_ = t;
}

void Pacer::presented(int64_t k) {
    host_.present();
    presented_ = k;
}

// The frames count from the run's first retrace, which begins once its picture is prepared:
// however long that takes (a host makes its pixels then), the first frame is on time.
void Pacer::first_retrace() {
    if (!host_.nothing_to_show()) host_.prepare();
    clock_ = FrameClock(hz_, host_.now());
    presented_ = -1;
}

bool Pacer::retrace_level(bool previous) {
    if (previous) return false;
    ++waits_;
    if (frame_limit_ >= 0 && waits_ > frame_limit_) throw machine::Stop{};
    if (reported_ < 0) first_retrace();
    bool prepared = false;
    for (;;) {
        const int64_t t = host_.now();
        const int64_t k = clock_.frame_at(t);
        // The host's events are taken in before each report, not before each sleep: what came
        // during the sleep is then in too.
        if (k > reported_) {
            take_events(t);
            int64_t next = reported_ + 1;
            if (reported_ < 0 || k - next > CATCH_UP_FRAMES) {
                if (reported_ >= 0) tally_.dropped(k - next);
                next = k;
            }
            reported_ = next;
            if (next < k) { // behind: its picture would be replaced before it could be seen
                give_ticks(clock_.start(next));
                tally_.dropped(1);
                return true;
            }
            give_ticks(t);
            presented(k);
            tally_.shown(clock_.start(k), host_.shown_at());
            return true;
        }
        // Whether something waits to be shown; once it is prepared, it does.
        bool waiting = prepared || !host_.nothing_to_show();
        if (k == reported_ && !waiting) {
            // Which may ask for the window to be drawn again; a look just taken (as the last
            // retrace was reported) is not taken again.
            if (t - events_at_ > FRESH_EVENTS_NS) take_events(t);
            waiting = !host_.nothing_to_show();
            if (!waiting) {
                // Nothing drawn for the frame that begins next: the screen already shows it.
                reported_ = k + 1;
                const int64_t at = clock_.start(k + 1);
                give_ticks(at);
                tally_.shown(at, at);
                return true;
            }
        }
        if (waiting && !prepared) {
            host_.prepare();
            prepared = true;
            continue; // that took time: the retrace may have begun
        }
        host_.sleep_until(clock_.start(reported_ + 1), false);
    }
}

void Pacer::key_stall() {
    host_.take_events();
    int64_t t = host_.now();
    events_at_ = t;
    give_ticks(t);
    if (machine::keys_waiting() > 0) return;
    const int64_t k = clock_.frame_at(t);
    // The program may have drawn since the last retrace (the information screen is written and
    // then waited on with no retrace at all): shown at most once a frame, and not before the
    // retrace it follows, which may have been reported ahead of time.
    bool pending = !host_.nothing_to_show();
    if (pending && k != presented_ && k >= reported_) {
        presented(k); // no retrace: not one of the run's frames
        pending = false;
    }
    int64_t until = pending ? clock_.start(k + 1) : t + LONGEST_STALL_NS;
    if (machine::mouse_interrupt_enabled())
        until = std::min(until, timer_.next_due(t, machine::mouse_rate_hz()));
    host_.sleep_until(until, true);
    host_.take_events();
    give_ticks(host_.now());
}

namespace {

// What a stop at once says for --stats: the figures from the moment it was asked for, with the
// pacer's frames once the run is under way; nothing once the run has said its line itself.
struct StatsAtOnce {
    const RunStats* stats;
    const Pacer* pacer; // null before the run begins: no frames yet
    double hz;
};
std::atomic<const StatsAtOnce*> stats_at_once{nullptr};

} // namespace

int run_paced(Pacer& pacer, const Options& options, ProgramEntry entry, double hz) {
    RunStats stats;
    const StatsAtOnce during{&stats, &pacer, hz};
    if (options.stats) stats_at_once = &during;
    const int status = run_until_stopped(pacer, options, entry);
    stats_at_once = nullptr;
    if (options.stats) stats.print(pacer.tally().figures(), hz, 0);
    return status;
}

void stats_at_once_from_now(double hz) {
    static const RunStats since;
    static const StatsAtOnce before_the_run{&since, nullptr, hz};
    stats_at_once = &before_the_run;
}

size_t stats_line_at_once(char* out, size_t size) {
    const StatsAtOnce* s = stats_at_once.load();
    if (s == nullptr) return 0;
    return s->stats->line(out, size, s->pacer ? s->pacer->tally().figures() : FrameFigures{}, s->hz,
                          0);
}

} // namespace korvax::host
