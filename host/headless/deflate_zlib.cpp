// The PNG stream through zlib's deflate, at its default level.
#include "host/headless/deflate.hpp"

#include <zlib.h>

namespace korvax::host {

bool zlib_stream(const uint8_t* raw, size_t size, std::vector<uint8_t>& out) {
    uLongf packed_size = compressBound(uLong(size));
    out.resize(packed_size);
    if (compress2(out.data(), &packed_size, raw, uLong(size), 6) != Z_OK) return false;
    out.resize(packed_size);
    return true;
}

} // namespace korvax::host
