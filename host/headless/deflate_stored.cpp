// Stored deflate blocks in a zlib wrapper, the Adler-32 that ends it, and the CRC-32 of PNG chunks.
#include "host/headless/deflate.hpp"

#include <algorithm>
#include <array>

namespace korvax::host {

namespace {

constexpr size_t LONGEST_BLOCK = 65535;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> CRC_TABLE = make_crc_table();

uint32_t adler32_of(const uint8_t* data, size_t size) {
    constexpr uint32_t MOD = 65521;
    uint32_t a = 1, b = 0;
    while (size > 0) {
        // 5552 bytes is the most that can be summed before b could pass 2^32.
        const size_t n = std::min<size_t>(size, 5552);
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= MOD;
        b %= MOD;
        data += n;
        size -= n;
    }
    return b << 16 | a;
}

} // namespace

uint32_t crc32_of(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = CRC_TABLE[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void stored_zlib_stream(const uint8_t* raw, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(size + size / LONGEST_BLOCK * 5 + 11);
    out.insert(out.end(), {0x78, 0x01}); // deflate, 32 KiB window, no dictionary, fastest
    size_t at = 0;
    do {
        const size_t n = std::min(LONGEST_BLOCK, size - at);
        const bool last = at + n == size;
        // The block's header byte (BFINAL, BTYPE 00), then LEN and its complement.
        out.insert(out.end(), {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n),
                               uint8_t(~n >> 8)});
        out.insert(out.end(), raw + at, raw + at + n);
        at += n;
    } while (at < size);
    const uint32_t check = adler32_of(raw, size);
    out.insert(out.end(),
               {uint8_t(check >> 24), uint8_t(check >> 16), uint8_t(check >> 8), uint8_t(check)});
}

} // namespace korvax::host
