// PNG pictures of the headless host, written through its output files.
#pragma once

#include "host/headless/output_file.hpp"

#include <cstdint>
#include <string>

namespace korvax::host {

// A 640x400 picture (0x00RRGGBB pixels) as a PNG file, into an output begun and then completed.
bool write_png(OutputFile& file, const uint32_t* pixels, std::string& error);
// Any size; with `alpha` the pixels are 0xAARRGGBB and the file keeps their transparency.
bool write_png(OutputFile& file, int width, int height, bool alpha, const uint32_t* pixels,
               std::string& error);

} // namespace korvax::host
