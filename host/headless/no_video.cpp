// The clip writer of a build made without FFmpeg's libraries: it says so before the run begins.
#include "host/common/parse.hpp"
#include "host/headless/video_writer.hpp"

namespace korvax::host {

struct VideoRecorder::Encoder {};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::open(const VideoFormat&, std::string& error) {
    path_ = out_.path();
    error = failure();
    return false;
}

bool VideoRecorder::frame(const uint32_t*) {
    return false;
}

bool VideoRecorder::finish(std::string& error) {
    error = failure();
    return false;
}

std::string VideoRecorder::failure() const {
    return "cannot write " + quoted(path_, 200) +
           ": this build has no video (FFmpeg's libraries were missing when it was built)";
}

} // namespace korvax::host
