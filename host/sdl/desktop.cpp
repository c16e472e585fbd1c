// The window host: the machine in an SDL window on real time, paced by the pacer; this file
// takes the window's events in and hands the picture on.
#include "host/sdl/desktop.hpp"

#include "host/common/platform.hpp"
#include "host/common/power_on.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/realtime/pacer.hpp"
#include "host/realtime/sleep.hpp"
#include "host/sdl/input.hpp"
#include "host/sdl/window.hpp"
#include "host/sdl/window_picture.hpp"
#include "host/sdl/x_link.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace korvax::host {

namespace {

// SDL restarts its poll when a signal interrupts it, so no single wait for input may be long: a
// signal is then noticed within this time even when nothing else is due.
constexpr int64_t LONGEST_WAIT_NS = 50'000'000;

// Waits shorter than this go to nanosleep: SDL's millisecond timeouts would overshoot them.
constexpr int64_t FINE_WAIT_NS = 2'000'000;

// SDL also keeps the screensaver off from its pump, so it runs at least this often.
constexpr int64_t PUMP_EVERY_NS = 250'000'000;

class DesktopHost final : public RealtimeHost {
  public:
    DesktopHost(SDL_Window* window, const Options& options, double hz, WindowedPlace place)
        : window_(window), place_(place), fullscreen_(options.fullscreen), x_(x_link(window)),
          fps_(options.fps ? std::make_unique<FpsOverlay>() : nullptr),
          picture_(window, x_, options, fps_.get()), pacer_(*this, hz, options.frames),
          input_(pacer_.buttons(), picture_.place()) {
        watch_for_destruction(x_);
    }

    Pacer& pacer() { return pacer_; }

    int64_t now() override { return monotonic_ns(); }

    // A retrace is waited for on the clock (and the connection, below); a key on the window's
    // events too.
    void sleep_until(int64_t t, bool for_input) override {
        if (!for_input) {
            sleep_to_retrace(t);
            check_stop();
            return;
        }
        quiet_ = false;
        const int64_t wait = std::min(t - now(), LONGEST_WAIT_NS);
        if (wait >= FINE_WAIT_NS) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, std::max(int((wait - 1'000'000) / 1'000'000), 1)))
                handle(e);
            SDL_PumpEvents();
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
                handle(e);
            x_read_since_ = true;
        } else if (wait > 0) {
            sleep_until_ns(now() + wait, stop_request_flag());
        }
        check_stop();
    }

    // One look at the window system's queue. SDL's queue gains events from its pump, and from
    // the calls that handling events makes. The look that finds them also takes the server's
    // word on the last put, which the picture needs before it is written again.
    void take_events() override {
        const int64_t t = now();
        bool waiting = events_may_wait(x_, x_read_since_, quiet_);
        x_read_since_ = quiet_ = false;
#ifdef KORVAX_X11
        if (waiting && picture_.shared()) {
            picture_.take_completions();
            waiting = XEventsQueued(x_.display, QueuedAlready) > 0;
        }
#endif
        if (waiting || sdl_events_due_ || t - last_pump_ns_ > PUMP_EVERY_NS) {
            SDL_PumpEvents();
            last_pump_ns_ = t;
            sdl_events_due_ = false;
            SDL_Event e;
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
                handle(e);
                sdl_events_due_ = x_read_since_ = true;
            }
        }
        check_stop();
    }

    bool nothing_to_show() override {
        if (fps_ && fps_->refresh(now(), [this] { return pacer_.tally().figures(); }))
            picture_.fps_changed();
        return picture_.nothing_to_show();
    }

    void prepare() override {
        picture_.prepare();
    }

    void present() override {
        bool moved = false;
        if (picture_.present(moved)) x_read_since_ = true; // a put may wait for the server
        if (moved) input_.picture_moved();
    }

    int64_t shown_at() override {
        return picture_.sent_at() >= 0 ? picture_.sent_at() : now();
    }

  private:
    // While the server has nothing to tell (no word on a put to come, nothing read off the
    // connection since the last look), the sleep to a retrace ends on the connection too: then a
    // wake-up at the retrace knows that nothing came, and needs no look. What comes is taken in
    // as it comes.
    void sleep_to_retrace(int64_t t) {
        quiet_ = sleep_until_ns_watching(
            t,
            [this] {
                return x_read_since_ || sdl_events_due_ || picture_.busy() ? -1 : connection_of(x_);
            },
            [this] { take_events(); }, stop_request_flag());
    }

    void check_stop() const {
        if (quit_ || stop_requested() != 0 || window_destroyed()) throw machine::Stop{};
    }

    void handle(const SDL_Event& e) {
        switch (input_.handle(e)) {
        case WindowInput::Asks::quit: quit_ = true; break;
        case WindowInput::Asks::redraw: picture_.redraw(); break;
        case WindowInput::Asks::toggle_fullscreen:
            fullscreen_ = !fullscreen_;
            set_fullscreen(window_, fullscreen_, place_);
            picture_.redraw();
            break;
        case WindowInput::Asks::nothing: break;
        }
    }

    SDL_Window* window_;
    WindowedPlace place_;
    bool fullscreen_;
    XLink x_;
    std::unique_ptr<FpsOverlay> fps_; // with --fps
    WindowPicture picture_;
    Pacer pacer_;
    WindowInput input_;
    bool quit_ = false;
    int64_t last_pump_ns_ = 0;
    bool sdl_events_due_ = true;
    bool x_read_since_ = true; // the connection may have been read since the last look
    bool quiet_ = false;       // the sleep that just ended found nothing come on the connection
};

} // namespace

int run_desktop(const Options& options, ProgramEntry entry) {
    // A stop signal (caught from main on) only marks the run to end; the host ends it at its next
    // wait, within one short sleep, by the same way out as a closed window.
    int status = 1;
    WindowedPlace place;
    if (SDL_Window* window = open_window(options, place)) {
        {
            const double hz = machine_rate(window, options);
            DesktopHost host(window, options, hz, place);
            status = run_paced(host.pacer(), options, entry, hz);
        }
        const XLink x = x_link(window);
        if (SDL_Renderer* renderer = SDL_GetRenderer(window)) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        take_errors(x);
        SDL_Quit();
    }
    return status;
}

} // namespace korvax::host
