// The headless host: the machine on virtual time. A run is a pure function of the seed, the
// frame rate and the input script; time advances only by waits for the vertical sync.
#include "host/headless/headless.hpp"

#include "app/snapshot.hpp"
#include "host/common/parse.hpp"
#include "host/common/platform.hpp"
#include "host/common/power_on.hpp"
#include "host/common/run_stats.hpp"
#include "host/headless/input_script.hpp"
#include "host/headless/output_file.hpp"
#include "host/headless/png_writer.hpp"
#include "host/headless/progress.hpp"
#include "host/headless/recording.hpp"
#include "host/headless/results.hpp"
#include "host/headless/run_outputs.hpp"
#include "host/headless/trace.hpp"
#include "machine/machine.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvax::host {

namespace {

constexpr int PIXELS = machine::SCREEN_W * machine::SCREEN_H;

// A run that cannot go on: an output that failed. Carries the message.
struct OutputFailure {
    std::string message;
};

class HeadlessHost : public machine::Host {
  public:
    HeadlessHost(const Options& o, std::vector<InputEvent> events, WaitWatcher* watcher,
                 RunOutputs& outputs)
        : options_(o), events_(std::move(events)), watcher_(watcher),
          mhz_(std::llround(o.hz * 1000.0)), outputs_(outputs), trace_(outputs.trace()),
          record_(outputs.recording()) {
        if (trace_) trace_buffer_.reserve(1 << 20);
        shots_taken_.assign(options_.shots.size(), false);
        planes_taken_.assign(options_.plane_dumps.size(), false);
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
            for (size_t i = 0; i < options_.shots.size(); ++i)
                if (options_.shots[i].wait < 0) shot(i);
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

    // Completes every output; says what could not be. Returns the exit status. Throws nothing:
    // it runs after the run has been stopped.
    int finish() {
        progress_.clear();
        std::string error;
        // Every output complete first, then all put in place: all of them, or none.
        if (trace_ && !(write_trace() && trace_->complete(error)))
            return fail(error.empty() ? trace_->failure() : error);
        if (record_ && !record_->finish(waits_, error)) return fail(error);
        // A classification only of a race that ran: one that never began has none to give.
        const bool classified = results_ && results_->began();
        if (classified && !print_results(error)) return fail(error);
        if (!outputs_.commit(error)) return fail(error);
        int status = 0;
        if (results_ && !classified) {
            std::fprintf(stderr,
                         "korvax: the run ended at wait %lld before the race began: no "
                         "classification\n",
                         (long long)waits_);
            status = 1;
        }
        auto missed = [&](const char* option, const Shot& s) {
            std::fprintf(stderr, "korvax: the run ended at wait %lld before %s %s was taken\n",
                         (long long)waits_, option,
                         quoted((s.wait < 0 ? "stall" : std::to_string(s.wait)) + ":" + s.path, 200)
                             .c_str());
            status = 1;
        };
        for (size_t i = 0; i < options_.shots.size(); ++i)
            if (!shots_taken_[i]) missed("--shot", options_.shots[i]);
        for (size_t i = 0; i < options_.plane_dumps.size(); ++i)
            if (!planes_taken_[i]) missed("--planes", options_.plane_dumps[i]);
        return status;
    }

    int64_t waits() const { return waits_; }

    void discard() {
        progress_.clear();
        outputs_.discard();
    }

  private:
    int outputs() const {
        return int(!options_.trace_path.empty()) + int(!options_.record_path.empty()) +
               int(options_.shots.size() + options_.plane_dumps.size());
    }

    // The last wait any output needs, or -1 when one of them lasts as long as the run (a trace,
    // a whole recording, results, a shot at the first stall) or there are none.
    int64_t last_wait_needed() const {
        if (outputs() == 0 || !options_.trace_path.empty() || options_.results != ResultsForm::none)
            return -1;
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

    void begin_wait() {
        int64_t n = waits_ + 1;
        // A signal or the frame limit: the outputs end with the last whole wait.
        if (stop_requested() != 0 || (options_.frames >= 0 && n > options_.frames))
            throw machine::Stop{};
        if (results_ && race_over_) throw machine::Stop{};
        // Without --frames, a run whose outputs all have their last wait ends after it.
        if (options_.frames < 0 && stop_after_ >= 0 && n > stop_after_) throw machine::Stop{};
        waits_ = n;
        progress_.at_wait(n, written_, outputs());
        if (trace_) {
            append_trace_line(trace_buffer_, n);
            if (trace_buffer_.size() >= (1 << 20) && !write_trace())
                throw OutputFailure{trace_->failure()};
        }
        for (size_t i = 0; i < options_.shots.size(); ++i)
            if (options_.shots[i].wait == n) shot(i);
        for (size_t i = 0; i < options_.plane_dumps.size(); ++i)
            if (options_.plane_dumps[i].wait == n) dump_planes(i);
        if (record_ && !record_->at_wait(n)) throw OutputFailure{record_->failure()};
        if (results_) race_over_ = results_->at_wait(n);
    }

    // The classification once the run ends, on stdout: a write that fails (a closed pipe) is
    // one like any other output's.
    bool print_results(std::string& error) {
        const uint32_t seed = machine::clock_seconds();
        const std::string text = options_.results == ResultsForm::json
                                     ? results_->json(options_.hz, seed)
                                     : results_->text(options_.hz, seed);
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
            std::fflush(stdout) == 0)
            return true;
        error = std::string("cannot write the results to standard output: ") + std::strerror(errno);
        return false;
    }

    void end_wait() {
        // Mouse ticks due by the end of this wait: k/rate seconds <= waits/hz seconds. A tick
        // due while the interrupt is not enabled is lost.
        const int64_t due = waits_ * int64_t(machine::mouse_rate_hz()) * 1000 / mhz_;
        if (due >= next_tick_) {
            machine::mouse_ticks(unsigned(due - next_tick_ + 1));
            next_tick_ = due + 1;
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

    void shot(size_t i) {
        shots_taken_[i] = true;
        std::vector<uint32_t> pixels(PIXELS);
        machine::render(pixels.data());
        std::string error;
        OutputFile& file = outputs_.shot(i);
        if (!file.begin(error) || !write_png(file, pixels.data(), error))
            throw OutputFailure{error};
        ++written_;
    }

    void dump_planes(size_t i) {
        planes_taken_[i] = true;
        std::vector<uint8_t> bytes;
        bytes.reserve(4 * machine::PLANE_BYTES);
        const machine::Display d = machine::display(); // read only: nothing counts as drawn
        for (int p = 0; p < 4; ++p)
            bytes.insert(bytes.end(), d.planes[p], d.planes[p] + machine::PLANE_BYTES);
        std::string error;
        OutputFile& file = outputs_.plane_dump(i);
        if (!file.begin(error)) throw OutputFailure{error};
        if (!file.write(bytes.data(), bytes.size())) throw OutputFailure{file.failure()};
        if (!file.complete(error)) throw OutputFailure{error};
        ++written_;
    }

    bool write_trace() {
        if (!trace_->write(trace_buffer_.data(), trace_buffer_.size())) return false;
        trace_buffer_.clear();
        return true;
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
    std::vector<bool> shots_taken_, planes_taken_;
    RunOutputs& outputs_;
    OutputFile* const trace_;
    std::string trace_buffer_;
    Recording* const record_;
    std::unique_ptr<RaceResults> results_ =
        options_.results == ResultsForm::none ? nullptr : std::make_unique<RaceResults>();
    bool race_over_ = false; // the race's classification is final: the run stops at the next wait
    const int64_t stop_after_ = last_wait_needed();
    int written_ = 0; // shots and plane dumps done
    ProgressLine progress_{stderr_is_terminal()};
};

} // namespace

namespace {

int say(int status, const std::string& error) {
    std::fprintf(stderr, "korvax: %s\n", error.c_str());
    return status;
}

int run(const Options& options, ProgramEntry entry, std::vector<InputEvent> events,
        WaitWatcher* watcher, RunOutputs& outputs) {
    RunStats stats;
    HeadlessHost host(options, std::move(events), watcher, outputs);
    power_on(options);
    machine::attach_host(&host);
    stop_when_asked(); // from here a signal stops the run at its next wait
    bool failed = false;
    try {
        host.start();
        entry(options.program_argc);
    } catch (const machine::Stop&) {
    } catch (const OutputFailure& failure) {
        std::fprintf(stderr, "korvax: %s\n", failure.message.c_str());
        host.discard();
        failed = true;
    }
    machine::attach_host(nullptr);
    // Outside the handlers: finishing may fail, and says so, but never throws.
    int status = failed ? 1 : host.finish();
    if (options.stats) {
        stats.print(virtual_frame_figures(host.waits(), options.hz), options.hz,
                    double(host.waits()) / options.hz);
    }
    if (const int stop = stop_requested()) {
        std::fprintf(stderr, "korvax: stopped by %s at wait %lld\n", stop_request_name(stop),
                     (long long)host.waits());
        if (status == 0) status = 128 + stop;
    }
    return status;
}

} // namespace

int run_headless(const Options& options, ProgramEntry entry) {
    // Until the run begins (a script that comes slowly, a FIFO that waits for its reader) a
    // signal ends it at once, saying so.
    stop_at_once(-1, "before the run began");
    std::string error;
    ScriptFile script;
    if (!options.input_path.empty() && !script.open(options.input_path, error))
        return say(2, error);
    RunOutputs outputs;
    if (int status = outputs.open(options, script.identity(), error)) return say(status, error);
    std::vector<InputEvent> events;
    if (!options.input_path.empty() && !script.read(events, error)) return say(2, error);
    return run(options, entry, std::move(events), nullptr, outputs);
}

int run_headless(const Options& options, ProgramEntry entry, std::vector<InputEvent> events,
                 WaitWatcher* watcher) {
    std::string error;
    RunOutputs outputs;
    if (int status = outputs.open(options, nullptr, error)) return say(status, error);
    return run(options, entry, std::move(events), watcher, outputs);
}

} // namespace korvax::host
