// Holding each button change until the mouse ticks have seen it.
#include "host/realtime/button_hold.hpp"

namespace korvax::host {

Buttons ButtonHold::latest() const {
    return count_ > 0 ? queue_[(head_ + count_ - 1) % CAPACITY] : shown_;
}

void ButtonHold::push(Buttons b) {
    if (b == latest()) return;
    if (count_ == CAPACITY) {
        // So many changes ahead of the ticks that the oldest are lost rather than the latest: the
        // buttons end as the desktop left them.
        queue_[(head_ + count_ - 1) % CAPACITY] = b;
        if (count_ > 1 && queue_[(head_ + count_ - 2) % CAPACITY] == b) --count_;
        return;
    }
    queue_[(head_ + count_) % CAPACITY] = b;
    ++count_;
}

void ButtonHold::set(bool left, bool down) {
    Buttons b = latest();
    (left ? b.left : b.right) = down;
    push(b);
}

void ButtonHold::release_all() {
    push(Buttons{});
}

Buttons ButtonHold::before_ticks() {
    // The state shown before has been seen by the batch before (or the handler did not run
    // and the queue was dropped): the next one is shown now.
    if (count_ > 0) {
        shown_ = queue_[head_];
        head_ = (head_ + 1) % CAPACITY;
        --count_;
    }
    return shown_;
}

void ButtonHold::after_ticks(bool handler_ran) {
    if (handler_ran || count_ == 0) return;
    shown_ = latest();
    head_ = count_ = 0;
}

} // namespace korvax::host
