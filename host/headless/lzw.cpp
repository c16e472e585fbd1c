// LZW for GIF images with a table indexed directly by pixel and string code, and runs of one
// pixel walked through in a step.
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
    // Past the pixels, only codes made since, or pixels of a larger alphabet before, are marked.
    std::fill(run_.begin() + clear_code_, run_.begin() + std::max(clear_code_, next_code_),
              uint16_t(0));
    for (int i = 0; i < alphabet_; ++i) {
        run_[size_t(i)] = 1;
        runs_[size_t(i)].assign(1, uint16_t(i));
    }
    next_code_ = clear_code_ + 2;
    width_ = code_size_ + 1; // one bit more than the pixels need, for the clear and end codes
    limit_ = 1 << width_;
}

// `code` is now the string `string` followed by `index`, after the pixel `last`.
void LzwEncoder::made(int code, int string, int index, int last) {
    const int n = run_[size_t(string)];
    // A string ends with the pixel before: it repeats `index` when it repeats the one before
    // and that is `index`. Being the longest of its kind unknown so far, it goes at the end.
    if (n != 0 && last == index) {
        run_[size_t(code)] = uint16_t(n + 1);
        runs_[size_t(index)].push_back(uint16_t(code));
    }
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

namespace {

// How many of the `n` pixels from `p` on are `index` under `mask`, eight at a time: the lowest
// byte of a word that differs is the first in memory.
int run_length(const uint8_t* p, int n, uint8_t index, uint8_t mask) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bytes in memory order");
    constexpr uint64_t ONES = 0x0101010101010101ull;
    const uint64_t want = ONES * index, keep = ONES * mask;
    int r = 0;
    for (; r + 8 <= n; r += 8) {
        uint64_t w;
        std::memcpy(&w, p + r, 8);
        if (const uint64_t diff = (w ^ want) & keep) return r + __builtin_ctzll(diff) / 8;
    }
    while (r < n && (p[r] & mask) == index) ++r;
    return r;
}

} // namespace

void LzwEncoder::encode(const uint8_t* first_row, int width, int height, int stride, int code_size,
                        std::vector<uint8_t>& packed) {
    packed.clear();
    if (width <= 0 || height <= 0) return;
    if (next_.size() < size_t(MAX_ALPHABET) * TABLE_CODES) {
        next_.assign(size_t(MAX_ALPHABET) * TABLE_CODES, 0);
        run_.assign(TABLE_CODES, 0);
        runs_.resize(MAX_ALPHABET);
    }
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
    int last = string; // the pixel before, with which `string` ends
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = first_row + size_t(y) * size_t(stride);
        for (int x = y == 0 ? 1 : 0; x < width; ++x) {
            const int index = row[x] & mask;
            if (index == last && run_[size_t(string)] != 0) {
                // The string repeats this pixel n times, and the pixels go on repeating it: as
                // far as a string of it is known, the walk through the table is known too.
                const std::vector<uint16_t>& known_runs = runs_[size_t(index)];
                const int n = run_[size_t(string)], longest = int(known_runs.size());
                const int r =
                    run_length(row + x, std::min(width - x, longest - n + 1), uint8_t(index), mask);
                if (n + r <= longest) {
                    string = known_runs[size_t(n + r - 1)];
                    x += r - 1;
                    continue;
                }
                // The longest known, then this pixel finds no string below.
                string = known_runs[size_t(longest - 1)];
                x += longest - n;
            }
            // Indexed by pixel first: the next lookup waits only on the code just found.
            uint16_t& known = next_[size_t(index) * TABLE_CODES + size_t(string)];
            if (known != 0) {
                string = known;
                last = index;
                continue;
            }
            put(string, packed);
            if (next_code_ >= MAX_CODE) {
                put(clear_code_, packed);
                restart_table();
            } else {
                known = uint16_t(next_code_);
                made(next_code_++, string, index, last);
            }
            string = index;
            last = index;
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
