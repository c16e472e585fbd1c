// The PNG stream where the build has no zlib: stored blocks.
#include "host/headless/deflate.hpp"

namespace korvax::host {

bool zlib_stream(const uint8_t* raw, size_t size, std::vector<uint8_t>& out) {
    stored_zlib_stream(raw, size, out);
    return true;
}

} // namespace korvax::host
