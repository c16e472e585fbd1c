// What ends the overlay, as an idle daemon expects of the program it starts: the user is back at
// the first key, button or turn of the wheel, or once the pointer has moved more than a few
// points from where it first stood on the surface (a nudged desk is not a user).
#pragma once

#include <cmath>

namespace korvax::host {

class Activity {
  public:
    // How far the pointer may drift, in the surface's points, in either direction.
    static constexpr double POINTER_SLACK = 10;

    void pressed() { ended_ = true; }
    // The pointer came onto a surface at x, y: the place it is measured from while it stays.
    void pointer_entered(double x, double y) {
        anchored_ = true;
        x0_ = x;
        y0_ = y;
    }
    void pointer_left() { anchored_ = false; }
    void pointer_moved(double x, double y) {
        if (!anchored_) {
            pointer_entered(x, y);
            return;
        }
        if (std::fabs(x - x0_) > POINTER_SLACK || std::fabs(y - y0_) > POINTER_SLACK) ended_ = true;
    }
    bool ended() const { return ended_; }

  private:
    bool ended_ = false, anchored_ = false;
    double x0_ = 0, y0_ = 0;
};

} // namespace korvax::host
