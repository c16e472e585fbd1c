// Output files of the headless host: written beside their final name and moved into place only
// when complete, so a failed run leaves nothing half-written.
#pragma once

#include "host/display_changes.hpp"
#include "host/frame_spool.hpp"
#include "host/lzw.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvax::host {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an uncommitted file is removed

    // Creates the temporary file. On failure returns false with a one-line reason.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    FILE* stream() { return file_; }
    bool write(const void* data, size_t size);
    // Flushes, gives the usual permissions and moves the file to its name.
    bool commit(std::string& error);
    void discard();

  private:
    FILE* file_ = nullptr;
    std::string path_, temp_path_;
    bool failed_ = false;
};

// Writes a whole file at once through an OutputFile.
bool write_file(const std::string& path, const void* data, size_t size, std::string& error);

// A 640x400 picture (0x00RRGGBB pixels) as a PNG file.
bool write_png(const std::string& path, const uint32_t* pixels, std::string& error);
// Any size; with `alpha` the pixels are 0xAARRGGBB and the file keeps their transparency.
bool write_png(const std::string& path, int width, int height, bool alpha, const uint32_t* pixels,
               std::string& error);

// An animated, looping GIF built frame by frame on a time base of centiseconds.
class GifRecorder {
  public:
    GifRecorder() = default;
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;
    ~GifRecorder();

    bool open(const std::string& path, std::string& error);
    // The screen as it stands at `centiseconds` from the start: indexes into `colours`. Outside
    // `changed` the indexes are those of the call before (the first call takes them all).
    bool frame(int64_t centiseconds, const uint8_t* indexes, const std::vector<uint32_t>& colours,
               const Box& changed);
    bool finish(int64_t end_centiseconds, std::string& error);

  private:
    struct Picture {
        std::vector<uint8_t> indexes;
        std::vector<uint32_t> colours;
    };
    bool emit(int delay);
    Box rectangle_to_write() const;
    size_t palette_of_pending();
    bool write_file();

    OutputFile out_;
    void* gif_ = nullptr;
    // The picture to come and the picture the file shows so far; they differ only in `unwritten_`.
    Picture pending_, written_;
    Box unwritten_;
    int64_t pending_start_ = -1;
    bool have_written_ = false;
    FrameSpool spool_;
    // Every palette a frame has used, and how many frames used each.
    std::vector<std::vector<uint32_t>> palettes_;
    std::vector<int64_t> frames_using_;
    size_t palette_ = 0; // the last one found
    std::vector<uint8_t> packed_;
};

} // namespace korvax::host
