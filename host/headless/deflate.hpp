// The compressed stream and the checksum inside a PNG file. The build takes zlib's deflate where
// it has zlib (deflate_zlib.cpp); elsewhere (Windows) the stream is made of stored blocks, which
// every PNG reader takes and which decode to the same pixels (deflate_stored.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvax::host {

// `size` bytes from `raw` as one zlib stream, in place of what `out` held. False when it could
// not be made.
bool zlib_stream(const uint8_t* raw, size_t size, std::vector<uint8_t>& out);

// The same stream in stored blocks, uncompressed: no library needed.
void stored_zlib_stream(const uint8_t* raw, size_t size, std::vector<uint8_t>& out);

// The CRC-32 of a PNG chunk (ISO 3309, as zlib's crc32).
uint32_t crc32_of(const uint8_t* data, size_t size);

} // namespace korvax::host
