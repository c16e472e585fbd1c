// The headless host: the machine on virtual time. A run is a pure function of the seed, the
// frame rate and the input script; time advances only by waits for the vertical sync.
#include "host/headless.hpp"

#include "app/snapshot.hpp"
#include "host/display_changes.hpp"
#include "host/icon.hpp"
#include "host/input_script.hpp"
#include "host/power_on.hpp"
#include "host/progress.hpp"
#include "host/results.hpp"
#include "host/run_stats.hpp"
#include "host/trace.hpp"
#include "host/writers.hpp"
#include "machine/machine.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvax::host {

namespace {

constexpr int PIXELS = machine::SCREEN_W * machine::SCREEN_H;

// A run that cannot go on: an output that failed. Carries the message.
struct OutputFailure {
    std::string message;
};

class HeadlessHost : public machine::Host {
  public:
    HeadlessHost(const Options& o, std::vector<InputEvent> events, WaitWatcher* watcher)
        : options_(o), events_(std::move(events)), watcher_(watcher),
          mhz_(std::llround(o.hz * 1000.0)) {}

    bool open_outputs(std::string& error) {
        if (!options_.trace_path.empty()) {
            trace_ = std::make_unique<OutputFile>();
            if (!trace_->open(options_.trace_path, error)) return false;
            trace_buffer_.reserve(1 << 20);
        }
        if (!options_.record_path.empty()) {
            gif_ = std::make_unique<GifRecorder>();
            if (!gif_->open(options_.record_path, error)) return false;
            indexes_.resize(PIXELS);
        }
        // Shots and plane dumps are written when their wait comes; make sure they can be.
        for (const auto* list : {&options_.shots, &options_.plane_dumps})
            for (const Shot& s : *list) {
                OutputFile probe;
                if (!probe.open(s.path, error)) return false;
            }
        return true;
    }

    // Events at 0 take effect before the program starts.
    void start() {
        apply_events_through(0);
        // Only outputs that grow with the run: a shot at a stall ends it soon after.
        const bool grows = !options_.trace_path.empty() ||
                           (!options_.record_path.empty() && options_.record_to < 0);
        if (options_.frames < 0 && grows)
            std::fprintf(stderr, "korvax: no --frames: the run goes on until it is stopped or "
                                 "the program ends\n");
    }

    bool retrace_level(bool previous) override {
        if (!previous)
            begin_wait();
        else
            end_wait();
        return !previous;
    }

    void key_stall() override {
        if (!stalled_) {
            stalled_ = true;
            for (const Shot& s : options_.shots)
                if (s.wait < 0) shot(s.path);
        }
        while (next_event_ < events_.size()) {
            bool key = events_[next_event_].kind == InputEvent::Kind::Key;
            apply(events_[next_event_++]);
            if (key) return;
        }
        progress_.clear();
        std::fprintf(stderr, "korvax: the program waits for a key and the input script has none "
                             "left; the run ends here\n");
        throw machine::Stop{};
    }

    // Completes every output. Returns the exit status.
    int finish() {
        progress_.clear();
        std::string error;
        if (trace_) {
            flush_trace();
            if (!trace_->commit(error)) return fail(error);
        }
        if (gif_ && !finish_gif(error)) return fail(error);
        if (results_) print_results();
        return 0;
    }

    int64_t waits() const { return waits_; }

    void discard() {
        progress_.clear();
        if (trace_) trace_->discard();
        gif_.reset();
    }

  private:
    int outputs() const {
        return int(!options_.trace_path.empty()) + int(!options_.record_path.empty()) +
               int(options_.shots.size() + options_.plane_dumps.size());
    }

    // The last wait any output needs, or -1 when one of them lasts as long as the run (a trace,
    // a whole recording, results, a shot at the first stall) or there are none.
    int64_t last_wait_needed() const {
        if (outputs() == 0 || !options_.trace_path.empty() || !options_.results.empty()) return -1;
        int64_t last = 0;
        if (!options_.record_path.empty()) {
            if (options_.record_to < 0) return -1;
            last = options_.record_to;
        }
        for (const auto* list : {&options_.shots, &options_.plane_dumps})
            for (const Shot& s : *list) {
                if (s.wait < 0) return -1;
                last = std::max(last, s.wait);
            }
        return last;
    }

    // The GIF ends with the last wait it shows: its length is that of its waits exactly.
    bool finish_gif(std::string& error) {
        if (waits_ < options_.record_from) {
            error = "cannot write '" + options_.record_path + "': the run ended after " +
                    std::to_string(waits_) + " waits, before wait " +
                    std::to_string(options_.record_from) + " where it begins";
            gif_.reset();
            return false;
        }
        const int64_t last = options_.record_to < 0 ? waits_ : std::min(waits_, options_.record_to);
        return gif_->finish(centiseconds(last - options_.record_from + 1), error);
    }

    void begin_wait() {
        int64_t n = waits_ + 1;
        if (options_.frames >= 0 && n > options_.frames) throw machine::Stop{};
        if (results_ && race_over_) throw machine::Stop{};
        // Without --frames, a run whose outputs all have their last wait ends after it.
        if (options_.frames < 0 && stop_after_ >= 0 && n > stop_after_) throw machine::Stop{};
        waits_ = n;
        progress_.at_wait(n, written_, outputs());
        if (trace_) {
            append_trace_line(trace_buffer_, n);
            if (trace_buffer_.size() >= (1 << 20)) flush_trace();
        }
        for (const Shot& s : options_.shots)
            if (s.wait == n) shot(s.path);
        for (const Shot& s : options_.plane_dumps)
            if (s.wait == n) dump_planes(s.path);
        if (gif_ && n >= options_.record_from &&
            (options_.record_to < 0 || n <= options_.record_to)) {
            const Box changed = index_screen();
            if (!gif_->frame(centiseconds(n - options_.record_from), indexes_.data(), colours_,
                             changed))
                throw OutputFailure{"cannot write '" + options_.record_path + "'"};
        }
        if (results_) race_over_ = results_->at_wait(n);
    }

    // The classification once the run ends, on stdout.
    void print_results() {
        const uint32_t seed = machine::clock_seconds();
        const std::string text = options_.results == "json" ? results_->json(options_.hz, seed)
                                                            : results_->text(options_.hz, seed);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    // The screen as colour indexes for the GIF. While the graphics show alone, only the part of
    // the planes that changed since the wait before is turned into indexes again. Returns what
    // changed since then.
    Box index_screen() {
        Box changed;
        take_display(*seen_, changed);
        const bool graphics_alone = seen_->graphics_on && !seen_->text_shows();
        if (!graphics_alone || !indexed_) {
            uint32_t colours[32];
            colours_.assign(colours, colours + machine::render_indexes(indexes_.data(), colours));
            indexed_ = graphics_alone;
            return indexed_ ? WHOLE_SCREEN : changed;
        }
        colours_.resize(16);
        machine::palette_rgb(colours_.data());
        if (changed.empty()) return changed;
        const int first = changed.x0 / 8, bytes = changed.x1 / 8 - first + 1;
        for (int y = changed.y0; y <= changed.y1; ++y)
            machine::plane_indexes(y * machine::SCREEN_W / 8 + first, bytes, indexes_.data());
        return changed;
    }

    void end_wait() {
        // Mouse ticks due by the end of this wait: k/rate seconds <= waits/hz seconds.
        const int64_t rate = machine::mouse_rate_hz();
        while (next_tick_ * mhz_ <= waits_ * rate * 1000) {
            machine::mouse_tick(); // a tick due while the interrupt is not enabled is lost
            ++next_tick_;
        }
        apply_events_through(waits_);
        if (watcher_ != nullptr) watcher_->after_wait(waits_);
    }

    void apply_events_through(int64_t wait) {
        while (next_event_ < events_.size() && events_[next_event_].wait <= wait)
            apply(events_[next_event_++]);
    }

    void apply(const InputEvent& e) {
        switch (e.kind) {
        case InputEvent::Kind::Key: machine::push_key(e.key_word); break; // lost when full
        case InputEvent::Kind::Button:
            (e.left ? left_ : right_) = e.down;
            machine::set_mouse_buttons(left_, right_);
            break;
        case InputEvent::Kind::Move: machine::add_mouse_motion(e.dx, e.dy); break;
        }
    }

    int64_t centiseconds(int64_t waits) const { return (waits * 100000 * 2 + mhz_) / (2 * mhz_); }

    void shot(const std::string& path) {
        std::vector<uint32_t> pixels(PIXELS);
        machine::render(pixels.data());
        std::string error;
        if (!write_png(path, pixels.data(), error)) throw OutputFailure{error};
        ++written_;
    }

    void dump_planes(const std::string& path) {
        std::vector<uint8_t> bytes;
        bytes.reserve(4 * machine::PLANE_BYTES);
        for (int p = 0; p < 4; ++p)
            bytes.insert(bytes.end(), machine::plane(p), machine::plane(p) + machine::PLANE_BYTES);
        std::string error;
        if (!write_file(path, bytes.data(), bytes.size(), error)) throw OutputFailure{error};
        ++written_;
    }

    void flush_trace() {
        if (!trace_->write(trace_buffer_.data(), trace_buffer_.size()))
            throw OutputFailure{"cannot write '" + options_.trace_path + "'"};
        trace_buffer_.clear();
    }

    int fail(const std::string& error) {
        std::fprintf(stderr, "korvax: %s\n", error.c_str());
        discard();
        return 1;
    }

    const Options& options_;
    std::vector<InputEvent> events_;
    WaitWatcher* const watcher_;
    size_t next_event_ = 0;
    const int64_t mhz_;
    int64_t waits_ = 0;
    int64_t next_tick_ = 1;
    bool left_ = false, right_ = false;
    bool stalled_ = false;
    std::unique_ptr<OutputFile> trace_;
    std::string trace_buffer_;
    std::unique_ptr<GifRecorder> gif_;
    std::unique_ptr<RaceResults> results_ =
        options_.results.empty() ? nullptr : std::make_unique<RaceResults>();
    bool race_over_ = false;
    const int64_t stop_after_ = last_wait_needed();
    int written_ = 0; // shots and plane dumps done
    ProgressLine progress_{isatty(STDERR_FILENO) ==
                           1}; // the race's classification is final: the run stops at the next wait
    std::vector<uint8_t> indexes_;
    std::vector<uint32_t> colours_;
    std::unique_ptr<DisplayCopy> seen_ = std::make_unique<DisplayCopy>();
    bool indexed_ = false; // indexes_ shows the graphics as seen_ holds them
};

} // namespace

int run_headless(const Options& options, ProgramEntry entry) {
    std::vector<InputEvent> events;
    if (!options.input_path.empty()) {
        std::string error;
        if (!read_input_script(options.input_path, events, error)) {
            std::fprintf(stderr, "korvax: %s\n", error.c_str());
            return 2;
        }
    }
    return run_headless(options, entry, std::move(events), nullptr);
}

int run_headless(const Options& options, ProgramEntry entry, std::vector<InputEvent> events,
                 WaitWatcher* watcher) {
    RunStats stats;
    HeadlessHost host(options, std::move(events), watcher);
    std::string error;
    if (!host.open_outputs(error)) {
        std::fprintf(stderr, "korvax: %s\n", error.c_str());
        host.discard();
        return 1;
    }

    power_on(options);
    machine::attach_host(&host);
    int status = 0;
    try {
        host.start();
        entry(options.program_argc);
        status = host.finish();
    } catch (const machine::Stop&) {
        status = host.finish();
    } catch (const OutputFailure& failure) {
        std::fprintf(stderr, "korvax: %s\n", failure.message.c_str());
        host.discard();
        status = 1;
    }
    machine::attach_host(nullptr);
    if (options.stats) {
        stats.virtual_frames(host.waits(), options.hz);
        stats.print(options.hz, double(host.waits()) / options.hz);
    }
    return status;
}

int dump_assets(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "korvax: cannot make the folder '%s': %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const ProgramArt art = program_art();
    std::vector<uint8_t> flags(art.flag_running, art.flag_running + art.flag_bytes);
    flags.insert(flags.end(), art.flag_finished, art.flag_finished + art.flag_bytes);
    // The font as an 8x8 bitmap per code, looked up through its glyph table as the program does.
    std::vector<uint8_t> font(size_t(art.text_font_codes) * 8);
    const uint8_t* table = art.text_font + 5;
    for (int code = 0; code < art.text_font_codes; ++code)
        std::memcpy(&font[size_t(code) * 8], table + (table[2 * code] | table[2 * code + 1] << 8),
                    8);

    struct Asset {
        const char* name;
        const uint8_t* data;
        size_t size;
    } assets[] = {{"car_sprites.bin", art.car_sprites, art.car_sprites_bytes},
                  {"flag_images.bin", flags.data(), flags.size()},
                  {"text_font.bin", font.data(), font.size()}};
    for (const Asset& a : assets) {
        std::string error;
        if (!write_file(dir + "/" + a.name, a.data, a.size, error)) {
            std::fprintf(stderr, "korvax: %s\n", error.c_str());
            return 1;
        }
    }
    // The icon, for installing beside the program.
    for (int size : ICON_SIZES) {
        std::string error;
        std::string path = dir + "/korvax-" + std::to_string(size) + ".png";
        if (!write_png(path, size, size, true, icon_pixels(size).data(), error)) {
            std::fprintf(stderr, "korvax: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace korvax::host
