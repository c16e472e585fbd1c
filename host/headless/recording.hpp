// The --record output of a headless run: which waits it shows, and the animated GIF or the video
// clip (MP4, WebM) that shows them.
#pragma once

#include "host/common/options.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvax::host {

class GifRecorder;
class OutputFile;
class VideoRecorder;
struct DisplayCopy;

class Recording {
  public:
    explicit Recording(const Options& options);
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording();

    // The file the recording goes to, to be prepared before open().
    OutputFile& output();
    bool open(std::string& error);
    // As wait `n` begins: its picture, when the recording shows that wait. False when the file
    // cannot be written; failure() says why.
    bool at_wait(int64_t n);
    // The run is over after `waits` waits: the file is written whole, to go in place with the
    // run's other outputs.
    bool finish(int64_t waits, std::string& error);
    std::string failure() const;

  private:
    bool gif_frame(int64_t n);
    int64_t centiseconds(int64_t waits) const;

    const std::string path_;
    const int64_t from_, to_; // to_ -1: to the end of the run
    const RecordKind kind_;
    const int quality_;
    const int64_t mhz_;
    std::unique_ptr<GifRecorder> gif_;
    std::unique_ptr<VideoRecorder> video_;
    // The GIF's picture as colour indexes, and the display as it was when they were made.
    std::vector<uint8_t> indexes_;
    std::vector<uint32_t> colours_;
    std::unique_ptr<DisplayCopy> seen_;
    bool indexed_ = false;         // indexes_ shows the graphics as seen_ holds them
    std::vector<uint32_t> pixels_; // the clip's picture
};

} // namespace korvax::host
