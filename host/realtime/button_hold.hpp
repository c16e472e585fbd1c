// Mouse buttons as the bus mouse must see them. The program sees a button only through the state
// its mouse interrupt stores at each tick, so a press and release that both arrive between two
// ticks (a tap on a touchpad, a click from a remote desktop) would never be seen. Every host
// that takes buttons from a desktop holds each change here until the ticks have seen it.
#pragma once

#include <cstdint>

namespace korvax::host {

struct Buttons {
    bool left = false, right = false;
    bool operator==(const Buttons&) const = default;
};

// The button states the desktop delivered, in order, and the one the machine shows now. Each
// state the machine shows is kept until a batch of mouse ticks that ran the handler has seen it;
// the next state is shown only before the next batch, so the program's once-a-frame poll, which
// follows a batch, sees every press and every release. Ticks that are given together (all that
// fell due while the host slept) are one batch: the program can tell none of them apart. A host
// on real time therefore gives one batch a wait, as it reports the retrace: two batches between
// two polls would show a press and then its release where the program sees neither.
class ButtonHold {
  public:
    // A button went down or up on the desktop (left: the left button, else the right one).
    void set(bool left, bool down);
    // Both buttons up at once: the window lost the focus and will not hear the releases.
    void release_all();
    // Before a batch of ticks: the state the machine must show for it.
    Buttons before_ticks();
    // After the batch: whether the handler ran for any tick of it. When it did not (no handler
    // is installed, or it is held off), nothing can see the buttons, so whatever was waiting is
    // dropped and the latest state is shown from the next batch on.
    void after_ticks(bool handler_ran);
    // The state the machine shows now.
    Buttons shown() const { return shown_; }
    bool waiting() const { return count_ > 0; }

  private:
    static constexpr int CAPACITY = 16; // eight clicks ahead of the ticks
    Buttons latest() const;
    void push(Buttons b);

    Buttons shown_;
    Buttons queue_[CAPACITY];
    int head_ = 0, count_ = 0;
};

} // namespace korvax::host
