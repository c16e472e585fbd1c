// The picture staged ahead of the retrace: what is left to scale, and what is left to send.
#include "host/picture/staged_picture.hpp"

#include <algorithm>

namespace korvax::host {

StagedPicture::StagedPicture(bool aspect_4_3, Filter filter)
    : aspect_4_3_(aspect_4_3), filter_(filter), copy_(new DisplayCopy) {}

bool StagedPicture::nothing_to_show() {
    take_display(*copy_, changed_);
    return !to_stage() && !whole_unsent_ && unsent_count_ == 0;
}

bool StagedPicture::much_to_stage() const {
    return whole_ || changed_.all().area() * 4 >= int64_t(machine::SCREEN_W) * machine::SCREEN_H;
}

bool StagedPicture::place(int w, int h) {
    const Rect r = picture_rect(w, h, aspect_4_3_, filter_);
    scaler_.set_size(r.w, r.h, filter_);
    if (r == rect_) return false;
    rect_ = r;
    whole_ = true;
    return true;
}

void StagedPicture::add_unsent(const Rect* parts, int count) {
    if (unsent_count_ + count <= Strips::COUNT) {
        std::copy(parts, parts + count, unsent_ + unsent_count_);
        unsent_count_ += count;
        return;
    }
    // Staged twice without a send between (a frame that was never shown): one part holds all.
    int x0 = rect_.w, y0 = rect_.h, x1 = 0, y1 = 0;
    auto hold = [&](const Rect& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + p.w);
        y1 = std::max(y1, p.y + p.h);
    };
    std::for_each(unsent_, unsent_ + unsent_count_, hold);
    std::for_each(parts, parts + count, hold);
    unsent_[0] = Rect{x0, y0, x1 - x0, y1 - y0};
    unsent_count_ = 1;
}

} // namespace korvax::host
