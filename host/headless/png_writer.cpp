// PNG pictures of the headless host: 8-bit RGB or RGBA, one unfiltered zlib stream (deflate.hpp).
#include "host/headless/png_writer.hpp"

#include "host/common/parse.hpp"
#include "host/headless/deflate.hpp"
#include "host/headless/output_file.hpp"

#include <vector>

namespace korvax::host {

namespace {

// Most significant byte first, as PNG stores its integers: 640 goes out as 00 00 02 80.
void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// The length counts the data alone but the CRC covers type and data, so `start` is taken after the
// length is in. `type` must have four characters; with empty data, as for IEND, the CRC is of the
// type only.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(out.data() + start, out.size() - start));
}

} // namespace

bool write_png(OutputFile& file, const uint32_t* pixels, std::string& error) {
    return write_png(file, 640, 400, false, pixels, error);
}

bool write_png(OutputFile& file, int width, int height, bool alpha, const uint32_t* pixels,
               std::string& error) {
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> raw;
    // Each row has one filter byte before its pixels: 640x400 in RGB takes 400 * (1 + 3 * 640) =
    // 768400 bytes.
    raw.reserve(size_t(height) * (1 + channels * size_t(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            // Shifts give red, green, blue whatever the host's byte order: 0x00FF8000 becomes FF
            // 80 00. Alpha, the pixel's top byte, goes last.
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
            if (alpha) raw.push_back(uint8_t(p >> 24));
        }
    }
    std::vector<uint8_t> packed;
    // Compressed before the file is touched, so a failure here writes nothing to it.
    if (!zlib_stream(raw.data(), raw.size(), packed)) {
        error = "cannot write " + quoted(file.path(), 200) + ": compression failed";
        return false;
    }

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(signature, signature + 8);
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(width));
    put_be32(header, uint32_t(height));
    // The colour type must match `channels`, or readers would misjudge the row length.
    header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0}); // 8-bit RGB or RGBA
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    if (!file.write(out.data(), out.size())) {
        error = file.failure();
        return false;
    }
    return file.complete(error);
}

} // namespace korvax::host
