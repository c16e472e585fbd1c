// The blocks of an animated GIF89a file, in the order they go into it: the screen and its colour
// table, the loop, each image with its delay, the end. The image data comes compressed already.
#pragma once

#include "host/headless/output_file.hpp"

#include <cstdint>
#include <vector>

namespace korvax::host {

class GifFile {
  public:
    explicit GifFile(OutputFile& out) : out_(out) {}

    // The header, a `width` x `height` screen with `colours` (0x00RRGGBB) as the file's table,
    // and the application block that loops the animation forever.
    bool begin(int width, int height, const std::vector<uint32_t>& colours);
    // One image shown for `delay` cs and left in place: its rectangle, its own colour table
    // (nullptr: the file's), the minimum code size and the LZW bytes, cut here into sub-blocks.
    bool image(int delay, int x, int y, int width, int height, const std::vector<uint32_t>* colours,
               int code_size, const std::vector<uint8_t>& packed);
    // The trailer.
    bool end();

  private:
    void put_word(int v);
    // A table of 2^n entries, the smallest that holds the colours; returns n - 1 for the flags.
    int put_table(const std::vector<uint32_t>& colours);
    bool flush();

    OutputFile& out_;
    std::vector<uint8_t> bytes_;
};

} // namespace korvax::host
