// The program's icon: a car of its own sprite sheet, in the race's colours, on a clear ground.
#pragma once

#include <cstdint>
#include <vector>

namespace korvax::host {

// The sizes the icon is made in, for the icon themes' usual folders.
constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// A size x size icon, 0xAARRGGBB row after row; colour 0 is clear.
std::vector<uint32_t> icon_pixels(int size);

} // namespace korvax::host
