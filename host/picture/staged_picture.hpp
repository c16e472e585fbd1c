// The picture of a host on real time on its way from the machine's display to the host's pixels,
// in two steps: what the program drew is scaled into the pixels (staged) while the retrace is
// still ahead, and at the retrace only sent on. Nothing but the send then lies between the
// retrace and the screen.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/picture/scaler.hpp"

#include <memory>

namespace korvax::host {

class StagedPicture {
  public:
    StagedPicture(bool aspect_4_3, Filter filter);

    // Takes in what the program drew since the last look; true when nothing waits to be staged
    // or sent.
    bool nothing_to_show();
    // Whether something waits to be staged.
    bool to_stage() const { return whole_ || !changed_.all().empty(); }
    // Whether staging it is much work: all of the picture, or a large part of it. A host stages
    // that ahead of the retrace even if it must first wait for its pixels to be free.
    bool much_to_stage() const;

    // The whole area is drawn again at the next stage (exposed, resized, another target).
    void redraw() { whole_ = true; }
    // From now on every part scaled has this box over it (none: null).
    void show(const FpsOverlay* overlay) { picture_.show(overlay); }
    // The box's lines were taken again: it is staged again, with the picture under it.
    void fps_changed() { changed_.add(FpsOverlay::picture_part(rect_.w, rect_.h)); }
    bool whole_to_stage() const { return whole_; }
    // The picture's place in a w x h area, taken now; where it moved, the whole area is drawn
    // again. Returns whether it moved.
    bool place(int w, int h);
    const Rect& rect() const { return rect_; }

    // Brings the picture up to date and scales what changed since the last stage, through
    // write(part) for each part (relative to rect()), which calls scale(). `one_box`: all of it
    // as one part.
    template <class Write> void stage(bool one_box, Write write) {
        Box boxes[Strips::COUNT];
        int count = 1;
        if (one_box && !whole_) {
            boxes[0] = changed_.all();
            changed_ = Strips{};
        } else {
            count = boxes_to_send(*copy_, changed_, whole_, boxes);
        }
        if (whole_) { // what was staged before lies in it, and may lie elsewhere now
            whole_unsent_ = true;
            unsent_count_ = 0;
        }
        whole_ = false;
        Rect parts[Strips::COUNT];
        add_unsent(parts, picture_.update_parts(*copy_, scaler_, boxes, count, parts, write));
    }
    // `part` of the picture, relative to rect(), into the host's pixels: `origin` is the pixel
    // of rect()'s top left corner, `pitch` the row length; `alpha` is ORed into every pixel.
    void scale(uint32_t* origin, int pitch, const Rect& part, uint32_t alpha) {
        picture_.scale(scaler_, origin, pitch, part, alpha);
    }
    // The whole picture as 0x00RRGGBB pixels, for a host that scales it itself.
    const uint32_t* rgb() { return picture_.rgb(); }

    // What was staged and waits to be sent: the whole area (the picture and around it), or the
    // parts of the picture in `parts` (relative to rect()), whose count is returned.
    bool whole_unsent() const { return whole_unsent_; }
    int unsent(const Rect*& parts) const {
        parts = unsent_;
        return unsent_count_;
    }
    // It has been sent.
    void sent() {
        whole_unsent_ = false;
        unsent_count_ = 0;
    }

  private:
    void add_unsent(const Rect* parts, int count);

    bool aspect_4_3_;
    Filter filter_;
    std::unique_ptr<DisplayCopy> copy_;
    Strips changed_;
    bool whole_ = true, whole_unsent_ = false;
    Rect rect_{0, 0, machine::SCREEN_W, machine::SCREEN_H};
    Scaler scaler_;
    FramePicture picture_;
    Rect unsent_[Strips::COUNT];
    int unsent_count_ = 0;
};

} // namespace korvax::host
