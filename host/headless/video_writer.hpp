// Clips of a headless run as MP4 (H.264) or WebM (VP9), through FFmpeg's libraries: one frame a
// wait at the run's own rate, lossless in RGB unless a smaller, lossy file is asked for.
#pragma once

#include "host/common/options.hpp"
#include "host/headless/output_file.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace korvax::host {

struct VideoFormat {
    RecordKind kind = RecordKind::mp4; // or webm
    // 0: lossless, in RGB, so that every decoded frame is the screen exactly. 1..100: lossy, in
    // the 4:2:0 colours every player and site takes; 100 the finest, 1 the smallest file.
    int quality = 0;
    // Frames a second as a fraction in lowest terms: 7053/125 for 56.424.
    int64_t rate_num = 7053, rate_den = 125;
};

class VideoRecorder {
  public:
    VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;
    ~VideoRecorder();

    // Begins the clip in output(), prepared before; or prepares it for `path` first.
    bool open(const VideoFormat& format, std::string& error);
    bool open(const std::string& path, const VideoFormat& format, std::string& error) {
        return out_.prepare(path, error) && open(format, error);
    }
    // The next frame: one wait's screen, 640x400 pixels of 0x00RRGGBB, shown for one wait.
    bool frame(const uint32_t* pixels);
    // Encodes what the encoder still holds and writes the file whole; it goes in place with
    // commit().
    bool finish(std::string& error);
    OutputFile& output() { return out_; }
    // Puts the clip in place on its own (a run's outputs go in place together).
    bool commit(std::string& error) { return commit_together({&out_}, error); }
    // Why the clip could not be written: the file's name and the reason.
    std::string failure() const;

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    OutputFile out_;
    std::string path_;
};

} // namespace korvax::host
