// PNG pictures of the headless host, written through its output files.
#pragma once

#include <cstdint>
#include <string>

namespace korvax::host {

// A 640x400 picture (0x00RRGGBB pixels) as a PNG file.
bool write_png(const std::string& path, const uint32_t* pixels, std::string& error);
// Any size; with `alpha` the pixels are 0xAARRGGBB and the file keeps their transparency.
bool write_png(const std::string& path, int width, int height, bool alpha, const uint32_t* pixels,
               std::string& error);

} // namespace korvax::host
