// The headless host's animated GIF: frames spooled as they come, then the file written whole
// with the palette most frames use as its colour table.
#include "host/headless/gif_writer.hpp"

#include "host/common/parse.hpp"
#include "host/headless/gif_file.hpp"

#include <algorithm>
#include <cstring>

namespace korvax::host {

namespace {

constexpr int W = 640, H = 400;

} // namespace

bool GifRecorder::open(std::string& error) {
    path_ = out_.path();
    if (!out_.begin(error)) return false;
    // The frames wait in a spool: the file's colour table is the palette most frames use,
    // known only at the end.
    if (!spool_.open(error)) {
        error = "cannot write " + quoted(path_, 200) + ": " + error;
        out_.discard();
        return false;
    }
    return true;
}

namespace {

// Whether the indexes inside `box` are the same in both pictures.
bool same_inside(const uint8_t* a, const uint8_t* b, const Box& box) {
    for (int y = box.y0; y <= box.y1; ++y)
        if (std::memcmp(a + y * W + box.x0, b + y * W + box.x0, size_t(box.x1 - box.x0 + 1)) != 0)
            return false;
    return true;
}

void copy_inside(uint8_t* to, const uint8_t* from, const Box& box) {
    for (int y = box.y0; y <= box.y1; ++y)
        std::memcpy(to + y * W + box.x0, from + y * W + box.x0, size_t(box.x1 - box.x0 + 1));
}

} // namespace

bool GifRecorder::frame(int64_t cs, const uint8_t* indexes, const std::vector<uint32_t>& colours,
                        const Box& changed) {
    if (pending_start_ < 0) {
        pending_.indexes.assign(indexes, indexes + size_t(W) * H);
        written_.indexes.assign(size_t(W) * H, 0);
        pending_.colours = colours;
        pending_start_ = cs;
        unwritten_ = WHOLE_SCREEN;
        return true;
    }
    if (pending_.colours == colours && same_inside(pending_.indexes.data(), indexes, changed))
        return true; // nothing changed: the pending frame just lasts longer
    if (cs - pending_start_ >= 2) {
        if (!emit(cs - pending_start_)) return false;
        pending_start_ = cs;
    }
    // Less than 2 cs after the pending frame began: the newer picture takes its slot.
    copy_inside(pending_.indexes.data(), indexes, changed);
    pending_.colours = colours;
    unwritten_.add(changed);
    return true;
}

// The rectangle of the pending picture that differs from the one written before, or all of it
// when the colours changed. An unchanged picture still needs one pixel to carry its delay.
Box GifRecorder::rectangle_to_write() const {
    if (!have_written_ || written_.colours != pending_.colours) return WHOLE_SCREEN;
    Box box;
    if (!unwritten_.empty())
        for (int y = unwritten_.y0; y <= unwritten_.y1; ++y) {
            const int from = y * W + unwritten_.x0;
            int l = 0, r = 0;
            if (differing_span(pending_.indexes.data() + from, written_.indexes.data() + from,
                               unwritten_.x1 - unwritten_.x0 + 1, l, r))
                box.add(unwritten_.x0 + l, y, unwritten_.x0 + r, y);
        }
    return box.empty() ? Box{0, 0, 0, 0} : box;
}

size_t GifRecorder::palette_of_pending() {
    if (palette_ < palettes_.size() && palettes_[palette_] == pending_.colours) return palette_;
    for (palette_ = 0; palette_ < palettes_.size(); ++palette_)
        if (palettes_[palette_] == pending_.colours) return palette_;
    palettes_.push_back(pending_.colours);
    frames_using_.push_back(0);
    return palette_;
}

namespace {

// The delay field holds at most 655.35 s: a picture that stands longer is written again, one
// pixel of it, with the rest of the time. Takes the next delay off `rest`; none is below 2 cs.
int next_delay(int64_t& rest) {
    constexpr int64_t MOST = 65535;
    const int64_t d = rest <= MOST ? rest : rest - MOST >= 2 ? MOST : rest - 2;
    rest -= d;
    return int(d);
}

} // namespace

bool GifRecorder::emit(int64_t delay) {
    // Only the rectangle that changed since the frame written before, unless the colours changed.
    int64_t rest = delay;
    if (!spool_frame(next_delay(rest), rectangle_to_write())) return false;
    while (rest > 0)
        if (!spool_frame(next_delay(rest), Box{0, 0, 0, 0})) return false;
    copy_inside(written_.indexes.data(), pending_.indexes.data(), unwritten_);
    written_.colours = pending_.colours;
    unwritten_ = Box{};
    have_written_ = true;
    return true;
}

// The rectangle `r` of the pending picture, shown for `delay` cs, into the spool.
bool GifRecorder::spool_frame(int delay, const Box& r) {
    SpooledFrame f{};
    f.delay = delay;
    f.x = int16_t(r.x0);
    f.y = int16_t(r.y0);
    f.width = int16_t(r.x1 - r.x0 + 1);
    f.height = int16_t(r.y1 - r.y0 + 1);
    f.palette = int32_t(palette_of_pending());
    ++frames_using_[size_t(f.palette)];
    f.code_size = LzwEncoder::code_size_for(int(pending_.colours.size()));
    return spool_.add(f, pending_.indexes.data() + r.y0 * W + r.x0, W);
}

std::string GifRecorder::failure() const {
    if (spool_.error() == 0) return out_.failure();
    return "cannot write " + quoted(path_, 200) + ": " + std::strerror(spool_.error());
}

// The file from the spool: the palette most frames use as the file's colour table, a frame's
// own table only where its palette differs.
bool GifRecorder::write_file() {
    if (spool_.frames() == 0 || !spool_.rewind()) return false;
    size_t global = 0;
    for (size_t i = 1; i < frames_using_.size(); ++i)
        if (frames_using_[i] > frames_using_[global]) global = i;

    GifFile gif(out_);
    if (!gif.begin(W, H, palettes_[global])) return false;
    for (int64_t n = 0; n < spool_.frames(); ++n) {
        SpooledFrame f{};
        if (!spool_.next(f, packed_)) return false;
        const auto* own = size_t(f.palette) == global ? nullptr : &palettes_[size_t(f.palette)];
        if (!gif.image(f.delay, f.x, f.y, f.width, f.height, own, f.code_size, packed_))
            return false;
    }
    return gif.end();
}

bool GifRecorder::finish(int64_t end_cs, std::string& error) {
    bool ok = true;
    if (pending_start_ >= 0) {
        int64_t delay = end_cs - pending_start_;
        ok = emit(delay < 2 ? 2 : delay);
    }
    ok = ok && write_file();
    if (!ok) {
        error = failure();
        out_.discard();
        return false;
    }
    return out_.complete(error);
}

} // namespace korvax::host
