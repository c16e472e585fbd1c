// The headless host's animated GIF, written through its output files.
#pragma once

#include "host/headless/frame_spool.hpp"
#include "host/headless/lzw.hpp"
#include "host/headless/output_file.hpp"
#include "host/picture/display_changes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvax::host {

// An animated, looping GIF built frame by frame on a time base of centiseconds.
class GifRecorder {
  public:
    GifRecorder() = default;
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Begins the GIF in output(), prepared before; or prepares it for `path` first.
    bool open(std::string& error);
    bool open(const std::string& path, std::string& error) {
        return out_.prepare(path, error) && open(error);
    }
    // The screen as it stands at `centiseconds` from the start: indexes into `colours`. Outside
    // `changed` the indexes are those of the call before (the first call takes them all).
    bool frame(int64_t centiseconds, const uint8_t* indexes, const std::vector<uint32_t>& colours,
               const Box& changed);
    // Writes the file whole; it goes in place with the run's other outputs.
    bool finish(int64_t end_centiseconds, std::string& error);
    OutputFile& output() { return out_; }
    // Puts the GIF in place on its own (a run's outputs go in place together).
    bool commit(std::string& error) { return commit_together({&out_}, error); }
    // Why the recording could not be written: the file's name and the system's reason.
    std::string failure() const;

  private:
    struct Picture {
        std::vector<uint8_t> indexes;
        std::vector<uint32_t> colours;
    };
    bool emit(int64_t delay);
    bool spool_frame(int delay, const Box& r);
    Box rectangle_to_write() const;
    size_t palette_of_pending();
    bool write_file();

    OutputFile out_;
    std::string path_;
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
