// The layer host: the machine on real time, paced by the pacer, drawn on a layer surface on each
// output. It sleeps once a frame on the pacer's clock and reads the compositor at each look,
// without waiting for it; only a key stall waits on the socket too.
#include "host/wayland/layers.hpp"

#include "host/common/platform.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/realtime/pacer.hpp"
#include "host/realtime/sleep.hpp"
#include "host/realtime/stop_signals.hpp"
#include "host/wayland/compositor.hpp"
#include "machine/machine.hpp"

#include <cstdio>
#include <ctime>
#include <memory>

namespace korvax::host {

namespace {

class LayerHost final : public RealtimeHost {
  public:
    LayerHost(Compositor& compositor, const Options& options, double hz)
        : compositor_(compositor), copy_(new DisplayCopy), pacer_(*this, hz, options.frames) {
        if (options.fps) fps_ = std::make_unique<FpsOverlay>();
        picture_.show(fps_.get());
    }

    Pacer& pacer() { return pacer_; }
    bool failed() const { return failed_; }

    int64_t now() override { return monotonic_ns(); }

    // A retrace is waited for on the clock alone: what the compositor says meanwhile (a buffer
    // let go, a key) is read at the next look, within a frame. A key stall waits on it too.
    void sleep_until(int64_t t, bool for_input) override {
        if (!for_input) {
            sleep_until_ns(t);
            return;
        }
        const int64_t wait = t - now();
        if (wait <= 0) return;
        const timespec timeout{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
        read(&timeout);
    }

    void take_events() override { read(nullptr); }

    bool nothing_to_show() override {
        take_display(*copy_, changed_);
        if (fps_ && fps_->refresh(now(), [this] { return pacer_.tally().figures(); }))
            for (auto& o : compositor_.outputs()) o->fps_changed();
        if (!changed_.all().empty()) return false;
        for (const auto& o : compositor_.outputs())
            if (o->due()) return false;
        return true;
    }

    // Brings each output that waits for it up to the picture, in a buffer the compositor has
    // let go.
    void present() override {
        if (nothing_to_show()) return;
        for (auto& o : compositor_.outputs()) o->changed(changed_);
        changed_ = Strips{};
        for (auto& o : compositor_.outputs()) {
            if (!o->due() || o->draw(picture_, *copy_) != OutputSurface::Drawn::no_memory) continue;
            std::fprintf(stderr, "korvax: no memory for the picture of an output\n");
            failed_ = true;
            throw machine::Stop{};
        }
        compositor_.flush();
    }

  private:
    void read(const timespec* timeout) {
        if (!compositor_.dispatch(timeout)) {
            std::fprintf(stderr, "korvax: %s\n", compositor_.error().c_str());
            failed_ = true;
            throw machine::Stop{};
        }
        if (compositor_.activity().ended()) throw machine::Stop{}; // the user is back
    }

    Compositor& compositor_;
    std::unique_ptr<DisplayCopy> copy_;
    Strips changed_;
    FramePicture picture_;
    std::unique_ptr<FpsOverlay> fps_; // with --fps
    bool failed_ = false;
    Pacer pacer_;
};

} // namespace

int run_layers(const Options& options, ProgramEntry entry) {
    // An idle daemon ends the program it started with SIGTERM: the compositor lets go of the
    // surfaces and buffers of a client that is gone.
    exit_at_stop_signals(options);

    Compositor compositor(options);
    if (!compositor.open()) return 1;
    double hz = options.hz;
    if (options.hz_display) {
        hz = compositor.refresh_hz();
        if (hz <= 0) {
            std::fprintf(stderr,
                         "korvax: the outputs do not tell their refresh rate; running at %.3f Hz\n",
                         options.hz);
            hz = options.hz;
        }
    }
    LayerHost host(compositor, options, hz);
    const int status = run_paced(host.pacer(), options, entry, hz);
    return host.failed() ? 1 : status;
}

} // namespace korvax::host
