// LZW for GIF images with a table indexed directly by pixel and string code.
#include "host/headless/lzw.hpp"

#include <algorithm>
#include <cstring>

namespace korvax::host {

int LzwEncoder::code_size_for(int colours) {
    int bits = 1;
    while ((1 << bits) < colours && bits < 8) ++bits;
    return std::max(bits, 2);
}

void LzwEncoder::restart_table() {
    // Only the codes made since the last restart can have entries.
    for (int i = 0; i < alphabet_; ++i)
        std::memset(&next_[size_t(i) * TABLE_CODES], 0, sizeof(uint16_t) * size_t(next_code_));
    next_code_ = clear_code_ + 2;
    width_ = code_size_ + 1; // one bit more than the pixels need, for the clear and end codes
    limit_ = 1 << width_;
}

void LzwEncoder::put(int code, std::vector<uint8_t>& packed) {
    bits_ |= uint32_t(code) << bit_count_;
    bit_count_ += width_;
    while (bit_count_ >= 8) {
        packed.push_back(uint8_t(bits_));
        bits_ >>= 8;
        bit_count_ -= 8;
    }
    // The code just written was the last of its width when the next code to be made no longer
    // fits; from the following code on, the decoder reads one bit more.
    if (next_code_ >= limit_) {
        ++width_;
        limit_ <<= 1;
    }
}

void LzwEncoder::encode(const uint8_t* first_row, int width, int height, int stride, int code_size,
                        std::vector<uint8_t>& packed) {
    packed.clear();
    if (width <= 0 || height <= 0) return;
    if (next_.size() < size_t(MAX_ALPHABET) * TABLE_CODES)
        next_.assign(size_t(MAX_ALPHABET) * TABLE_CODES, 0);
    code_size_ = code_size;
    alphabet_ = 1 << code_size;
    clear_code_ = alphabet_;
    const int end_code = clear_code_ + 1;
    const uint8_t mask = uint8_t(alphabet_ - 1);
    bits_ = 0;
    bit_count_ = 0;
    restart_table();
    put(clear_code_, packed);

    int string = first_row[0] & mask;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = first_row + size_t(y) * size_t(stride);
        for (int x = y == 0 ? 1 : 0; x < width; ++x) {
            const int index = row[x] & mask;
            // Indexed by pixel first: the next lookup waits only on the code just found.
            uint16_t& known = next_[size_t(index) * TABLE_CODES + size_t(string)];
            if (known != 0) {
                string = known;
                continue;
            }
            put(string, packed);
            if (next_code_ >= MAX_CODE) {
                put(clear_code_, packed);
                restart_table();
            } else {
                known = uint16_t(next_code_++);
            }
            string = index;
        }
    }
    put(string, packed);
    put(end_code, packed);
    if (bit_count_ > 0) packed.push_back(uint8_t(bits_));
    bits_ = 0;
    bit_count_ = 0;
    restart_table(); // leaves the table empty for the next image
}

} // namespace korvax::host
