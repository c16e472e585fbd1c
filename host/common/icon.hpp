// The program's icon: a car of its own sprite sheet, in the race's colours, on a clear ground.
#pragma once

#include <cstdint>
#include <vector>

namespace korvax::host {

// The sizes the icon is made in: the 32-pixel-wide car drawn 1, 2 and 4 times over.
constexpr int ICON_SIZES[] = {32, 64, 128};

// A size x size icon (size a multiple of 32), 0xAARRGGBB row after row; colour 0 is clear.
std::vector<uint32_t> icon_pixels(int size);

} // namespace korvax::host
