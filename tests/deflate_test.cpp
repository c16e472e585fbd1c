// The PNG stream of a build without zlib (stored blocks) and the chunks' CRC, read back by zlib.
#include "host/headless/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace korvax::test {
namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 23);
    }
    return v;
}

// Around the 65535-byte limit of a stored block, none at all, and a 640x400 RGB picture's rows.
TEST(StoredDeflate, ZlibReadsBackEveryByte) {
    for (size_t n : {size_t(0), size_t(1), size_t(65534), size_t(65535), size_t(65536),
                     size_t(131071), size_t(400 * (1 + 3 * 640))}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> raw = noise(n, uint32_t(n) + 7);
        std::vector<uint8_t> stream = {0xAA}; // what was there before goes
        host::stored_zlib_stream(raw.data(), raw.size(), stream);
        std::vector<uint8_t> back(n + 1);
        uLongf got = uLongf(back.size());
        ASSERT_EQ(uncompress(back.data(), &got, stream.data(), uLong(stream.size())), Z_OK);
        ASSERT_EQ(got, n);
        back.resize(got);
        EXPECT_EQ(back, raw);
    }
}

TEST(StoredDeflate, TheChunkCrcIsZlibs) {
    for (size_t n : {size_t(0), size_t(3), size_t(17), size_t(100000)}) {
        const std::vector<uint8_t> data = noise(n, 99);
        EXPECT_EQ(host::crc32_of(data.data(), n), uint32_t(crc32(0, data.data(), uInt(n)))) << n;
    }
}

} // namespace
} // namespace korvax::test
