// The recording of a headless run: the GIF on its time base of centiseconds, taking only what
// changed on the display; the video clip one frame a wait, at the run's rate as a fraction.
#include "host/headless/recording.hpp"

#include "host/common/parse.hpp"
#include "host/headless/gif_writer.hpp"
#include "host/headless/video_writer.hpp"
#include "host/picture/display_changes.hpp"
#include "machine/machine.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvax::host {

namespace {

constexpr int PIXELS = machine::SCREEN_W * machine::SCREEN_H;

} // namespace

Recording::Recording(const Options& o)
    : path_(o.record_path), from_(o.record_from), to_(o.record_to), kind_(o.record_kind),
      quality_(o.quality), mhz_(std::llround(o.hz * 1000.0)) {
    if (kind_ == RecordKind::gif)
        gif_ = std::make_unique<GifRecorder>();
    else
        video_ = std::make_unique<VideoRecorder>();
}

Recording::~Recording() = default;

OutputFile& Recording::output() {
    return gif_ ? gif_->output() : video_->output();
}

bool Recording::open(std::string& error) {
    if (gif_) {
        indexes_.resize(PIXELS);
        seen_ = std::make_unique<DisplayCopy>();
        return gif_->open(error);
    }
    // The run's rate, mhz_ thousandths of a frame a second, in lowest terms.
    const int64_t common = std::gcd(mhz_, int64_t(1000));
    VideoFormat format;
    format.kind = kind_;
    format.quality = quality_;
    format.rate_num = mhz_ / common;
    format.rate_den = 1000 / common;
    pixels_.resize(PIXELS);
    return video_->open(format, error);
}

bool Recording::at_wait(int64_t n) {
    if (n < from_ || (to_ >= 0 && n > to_)) return true;
    if (gif_) return gif_frame(n);
    machine::render(pixels_.data());
    return video_->frame(pixels_.data());
}

// The screen as colour indexes for the GIF. While the graphics show alone, only the part of the
// planes that changed since the wait before is turned into indexes again.
bool Recording::gif_frame(int64_t n) {
    Box changed;
    take_display(*seen_, changed);
    const bool graphics_alone = seen_->graphics_on && !seen_->text_shows();
    if (!graphics_alone || !indexed_) {
        uint32_t colours[32];
        colours_.assign(colours, colours + machine::render_indexes(indexes_.data(), colours));
        indexed_ = graphics_alone;
        if (indexed_) changed = WHOLE_SCREEN;
    } else {
        colours_.resize(16);
        machine::palette_rgb(colours_.data());
        const int first = changed.x0 / 8, bytes = changed.x1 / 8 - first + 1;
        if (!changed.empty())
            for (int y = changed.y0; y <= changed.y1; ++y)
                machine::plane_indexes(y * machine::SCREEN_W / 8 + first, bytes, indexes_.data());
    }
    return gif_->frame(centiseconds(n - from_), indexes_.data(), colours_, changed);
}

bool Recording::finish(int64_t waits, std::string& error) {
    // A whole run's recording without a wait shows the screen it leaves, as one frame.
    if (waits == 0 && from_ <= 1) {
        if (!(gif_ ? gif_frame(1) : at_wait(1))) {
            error = failure();
            return false;
        }
        return gif_ ? gif_->finish(0, error) : video_->finish(error);
    }
    if (waits < from_) {
        error = "cannot write " + quoted(path_, 200) + ": the run ended after " +
                std::to_string(waits) + " waits, before wait " + std::to_string(from_) +
                " where it begins";
        return false;
    }
    if (video_) return video_->finish(error);
    // The GIF ends with the last wait it shows: its length is that of its waits exactly.
    const int64_t last = to_ < 0 ? waits : std::min(waits, to_);
    return gif_->finish(centiseconds(last - from_ + 1), error);
}

std::string Recording::failure() const {
    return gif_ ? gif_->failure() : video_ ? video_->failure() : std::string();
}

int64_t Recording::centiseconds(int64_t waits) const {
    return (waits * 100000 * 2 + mhz_) / (2 * mhz_);
}

} // namespace korvax::host
