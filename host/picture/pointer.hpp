// The desktop's pointer as the bus mouse counts it: what it moves over the picture, in picture
// pixels, so that the program's pointer keeps pace with the desktop's at any scale.
#pragma once

#include "host/picture/geometry.hpp"

namespace korvax::host {

class PicturePointer {
  public:
    // The pointer is at (x, y) of a host whose picture lies in `picture`; with `moved` the
    // machine's mouse moves by what that is from where it was. Returns whether the pointer is
    // over the picture (never while the picture has no place yet).
    bool at(const Rect& picture, int x, int y, bool moved);
    // The pointer came back from elsewhere: no jump from where it left.
    void forget() { known_ = false; }

  private:
    bool known_ = false;
    int x_ = 0, y_ = 0;
};

} // namespace korvax::host
