// The variable-length LZW of a GIF image's data, written out by the recorder itself: the
// library's encoder looks every pixel up in a hash table, which made it the recording's slowest
// part. The codes are the same: the longest string already known, a clear code when the table
// is full, and a code one bit wider as soon as the next code to be made would not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvax::host {

class LzwEncoder {
  public:
    // The minimum code size a GIF image with `colours` table entries carries (at least 2).
    static int code_size_for(int colours);

    // Compresses `height` rows of `width` indexes, `stride` apart, as one image's data with
    // minimum code size `code_size`. `packed` gets the code bytes, not yet cut into sub-blocks.
    void encode(const uint8_t* first_row, int width, int height, int stride, int code_size,
                std::vector<uint8_t>& packed);

  private:
    static constexpr int MAX_CODE = 4095;
    static constexpr int MAX_ALPHABET = 256;
    static constexpr size_t TABLE_CODES = MAX_CODE + 1;

    void put(int code, std::vector<uint8_t>& packed);
    void restart_table();
    void made(int code, int string, int index, int last);

    // next_[index * TABLE_CODES + code]: the code of that string followed by that index, 0 for
    // none (no string code is ever 0). Empty between images.
    std::vector<uint16_t> next_;
    // Strings of one index repeated, the background's and most of a car's: run_[code] is how
    // many times the string of that code repeats its one index (0: it is not such a string),
    // and runs_[index][n - 1] the code of n times that index. A string of n times an index is
    // known only once n - 1 times it is, so runs_[index] holds every length up to the longest
    // known, and a run of pixels can be taken as far as that in one step.
    std::vector<uint16_t> run_;
    std::vector<std::vector<uint16_t>> runs_;
    int code_size_ = 0, alphabet_ = 0, clear_code_ = 0, next_code_ = 0, width_ = 0, limit_ = 0;
    uint32_t bits_ = 0;
    int bit_count_ = 0;
};

} // namespace korvax::host
