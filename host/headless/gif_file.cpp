// GIF89a blocks byte by byte: little-endian words, colour tables padded to a power of two, image
// data in sub-blocks of at most 255 bytes.
#include "host/headless/gif_file.hpp"

#include <algorithm>

namespace korvax::host {

void GifFile::put_word(int v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

int GifFile::put_table(const std::vector<uint32_t>& colours) {
    int bits = 1;
    while ((size_t(1) << bits) < colours.size() && bits < 8) ++bits;
    for (size_t i = 0; i < (size_t(1) << bits); ++i) {
        const uint32_t c = i < colours.size() ? colours[i] : 0;
        bytes_.insert(bytes_.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return bits - 1;
}

bool GifFile::flush() {
    const bool ok = out_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
    return ok;
}

bool GifFile::begin(int width, int height, const std::vector<uint32_t>& colours) {
    static const char header[] = "GIF89a";
    bytes_.assign(header, header + 6);
    put_word(width);
    put_word(height);
    // The flags (a table, 8 bits of colour resolution, its size) come before the table itself.
    const size_t flags = bytes_.size();
    bytes_.insert(bytes_.end(), {0, 0, 0}); // flags, background colour 0, no aspect ratio
    bytes_[flags] = uint8_t(0x80 | 7 << 4 | put_table(colours));
    static const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                   'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    bytes_.insert(bytes_.end(), loop, loop + sizeof loop);
    return flush();
}

bool GifFile::image(int delay, int x, int y, int width, int height,
                    const std::vector<uint32_t>* colours, int code_size,
                    const std::vector<uint8_t>& packed) {
    // The graphic control block: left in place (disposal 1), the delay, no transparent colour.
    bytes_.insert(bytes_.end(),
                  {0x21, 0xF9, 4, 1 << 2, uint8_t(delay), uint8_t(delay >> 8), 0xFF, 0});
    bytes_.push_back(0x2C);
    put_word(x);
    put_word(y);
    put_word(width);
    put_word(height);
    const size_t flags = bytes_.size();
    bytes_.push_back(0);
    if (colours != nullptr) bytes_[flags] = uint8_t(0x80 | put_table(*colours));
    bytes_.push_back(uint8_t(code_size));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        bytes_.push_back(uint8_t(n));
        bytes_.insert(bytes_.end(), packed.begin() + std::ptrdiff_t(at),
                      packed.begin() + std::ptrdiff_t(at + n));
    }
    bytes_.push_back(0);
    return flush();
}

bool GifFile::end() {
    bytes_.assign(1, 0x3B);
    return flush();
}

} // namespace korvax::host
