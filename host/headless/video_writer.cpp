// The MP4 and WebM writer on FFmpeg's libraries. The muxer writes into a scratch file of its own
// where it can go back (the MP4's index is moved to the front, the WebM's cues and length filled
// in); the finished file is then copied to the output, so that a pipe or a FIFO takes it as well.
#include "host/headless/video_writer.hpp"

#include "host/common/parse.hpp"
#include "host/common/platform.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace korvax::host {

namespace {

constexpr int W = 640, H = 400;
constexpr int IO_BUFFER = 1 << 16;

// The scratch file the muxer writes and, for the MP4's second pass, reads back.
struct Scratch {
    FILE* file = nullptr; // unnamed: nothing is left of it however the run ends
    int64_t end = 0;
    int error = 0; // errno of the first write or read that failed
};

// A place in the scratch file: the muxer's own, or the reader its second pass opens.
struct ScratchCursor {
    Scratch* scratch;
    int64_t at = 0;
};

int scratch_write(void* opaque, uint8_t* data, int size) {
    auto* c = static_cast<ScratchCursor*>(opaque);
    const int fd = fileno(c->scratch->file);
    for (int done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size_t(size - done), c->at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            c->scratch->error = n < 0 ? errno : EIO;
            return AVERROR(c->scratch->error);
        }
        done += int(n);
        c->at += n;
    }
    c->scratch->end = std::max(c->scratch->end, c->at);
    return size;
}

int scratch_read(void* opaque, uint8_t* data, int size) {
    auto* c = static_cast<ScratchCursor*>(opaque);
    ssize_t n = 0;
    do n = pread(fileno(c->scratch->file), data, size_t(size), c->at);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        c->scratch->error = errno;
        return AVERROR(errno);
    }
    if (n == 0) return AVERROR_EOF;
    c->at += n;
    return int(n);
}

int64_t scratch_seek(void* opaque, int64_t offset, int whence) {
    auto* c = static_cast<ScratchCursor*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return c->scratch->end;
    case SEEK_SET: c->at = offset; break;
    case SEEK_CUR: c->at += offset; break;
    case SEEK_END: c->at = c->scratch->end + offset; break;
    default: return AVERROR(EINVAL);
    }
    return c->at;
}

AVIOContext* open_cursor(ScratchCursor* cursor, bool write) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io =
        avio_alloc_context(buffer, IO_BUFFER, write ? 1 : 0, cursor, write ? nullptr : scratch_read,
                           write ? scratch_write : nullptr, scratch_seek);
    if (io == nullptr) av_free(buffer);
    return io;
}

void close_cursor(AVIOContext*& io) {
    if (io == nullptr) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}

// The muxer opens its output again only to read it back: the MP4's second pass, which moves the
// index in front of the pictures so that a player can start before it has the whole file.
int open_second_pass(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
                     AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(ENOSYS);
    auto* cursor = new ScratchCursor{static_cast<Scratch*>(muxer->opaque)};
    *io = open_cursor(cursor, false);
    if (*io != nullptr) return 0;
    delete cursor;
    return AVERROR(ENOMEM);
}

int close_second_pass(AVFormatContext*, AVIOContext* io) {
    auto* cursor = static_cast<ScratchCursor*>(io->opaque);
    close_cursor(io);
    delete cursor;
    return 0;
}

std::string av_reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// How a kind of clip is encoded: the encoder, the pixels it takes and its settings.
struct Recipe {
    const char* encoder;
    const char* what; // for messages
    AVPixelFormat pixels;
    AVDictionary* settings = nullptr;
};

// One scale for both encoders' constant quality: 100 is step 18 of theirs, where their pictures
// look like what they were given to most eyes (finer steps only make the file larger than the
// lossless one), and 1 their coarsest step.
std::string on_scale(int quality, int coarsest) {
    constexpr int FINEST = 18;
    return std::to_string(FINEST + ((coarsest - FINEST) * (100 - quality) + 49) / 99);
}

Recipe recipe_for(const VideoFormat& f) {
    const bool lossless = f.quality == 0;
    Recipe r{};
    if (f.kind == RecordKind::mp4) {
        // The RGB flavour of x264 takes the screen's bytes as they are; at quantiser 0 it keeps
        // them exactly.
        r = lossless ? Recipe{"libx264rgb", "H.264 (libx264rgb)", AV_PIX_FMT_BGR0}
                     : Recipe{"libx264", "H.264 (libx264)", AV_PIX_FMT_YUV420P};
        av_dict_set(&r.settings, lossless ? "qp" : "crf",
                    lossless ? "0" : on_scale(f.quality, 51).c_str(), 0);
        // Without loss, the race's few moving cars on a still ground come out smaller and sooner
        // at "fast" than at "medium", and "veryslow" saves some 5% for three times the time.
        av_dict_set(&r.settings, "preset", lossless ? "fast" : "medium", 0);
    } else {
        r = {"libvpx-vp9", "VP9 (libvpx)", lossless ? AV_PIX_FMT_GBRP : AV_PIX_FMT_YUV420P};
        av_dict_set(&r.settings, lossless ? "lossless" : "crf",
                    lossless ? "1" : on_scale(f.quality, 63).c_str(), 0);
        // libvpx is slow at this: speed 4 takes a third of the time of its default, 1, for a
        // file some 3% larger; a picture 640 wide has room for two tiles only, so rows in
        // parallel too.
        av_dict_set(&r.settings, "row-mt", "1", 0);
        av_dict_set(&r.settings, "deadline", "good", 0);
        av_dict_set(&r.settings, "cpu-used", "4", 0);
    }
    return r;
}

} // namespace

struct VideoRecorder::Encoder {
    Scratch scratch;
    ScratchCursor cursor{&scratch};
    AVFormatContext* muxer = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* convert = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int64_t frames = 0;
    std::string what;   // the encoder, for messages
    std::string reason; // why the clip could not be made; empty while all is well

    ~Encoder() {
        if (muxer != nullptr) {
            close_cursor(muxer->pb);
            avformat_free_context(muxer);
        }
        avcodec_free_context(&codec);
        sws_freeContext(convert);
        av_frame_free(&picture);
        av_packet_free(&packet);
        if (scratch.file != nullptr) std::fclose(scratch.file);
    }

    bool fail(const std::string& why) {
        if (reason.empty()) reason = scratch.error != 0 ? std::strerror(scratch.error) : why;
        return false;
    }
    bool fail(const std::string& doing, int code) { return fail(doing + ": " + av_reason(code)); }

    bool start(const VideoFormat& f);
    bool open_codec(const VideoFormat& f, Recipe& recipe);
    bool make_picture(const VideoFormat& f, AVPixelFormat pixels);
    bool encode(const AVFrame* frame);
    bool end();
};

bool VideoRecorder::Encoder::open_codec(const VideoFormat& f, Recipe& recipe) {
    what = recipe.what;
    const AVCodec* found = avcodec_find_encoder_by_name(recipe.encoder);
    if (found == nullptr)
        return fail(std::string("this system's libavcodec has no ") + recipe.encoder + " encoder");
    codec = avcodec_alloc_context3(found);
    if (codec == nullptr) return fail("out of memory");
    codec->width = W;
    codec->height = H;
    codec->pix_fmt = recipe.pixels;
    codec->sample_aspect_ratio = AVRational{1, 1};
    // One tick of the time base is one wait: every wait is one frame, none dropped or doubled.
    codec->time_base = AVRational{int(f.rate_den), int(f.rate_num)};
    codec->framerate = AVRational{int(f.rate_num), int(f.rate_den)};
    codec->bit_rate = 0;     // constant quality, no bit rate to meet
    codec->thread_count = 0; // as many as the machine has cores
    if (f.quality == 0) {
        codec->colorspace = AVCOL_SPC_RGB;
        codec->color_range = AVCOL_RANGE_JPEG;
    } else { // the screen's sRGB colours in the matrix and range players assume for video
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_IEC61966_2_1;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(codec, found, &recipe.settings);
    av_dict_free(&recipe.settings);
    if (r < 0) return fail(what + " would not start", r);
    return true;
}

bool VideoRecorder::Encoder::make_picture(const VideoFormat& f, AVPixelFormat pixels) {
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (picture == nullptr || packet == nullptr) return fail("out of memory");
    picture->format = pixels;
    picture->width = W;
    picture->height = H;
    picture->colorspace = codec->colorspace;
    picture->color_range = codec->color_range;
    if (av_frame_get_buffer(picture, 0) < 0) return fail("out of memory");
    // The screen's 0x00RRGGBB words; the same size, so nothing is scaled, only rearranged (and,
    // for the lossy files, turned into YUV).
    convert = sws_getContext(W, H, AV_PIX_FMT_0RGB32, W, H, pixels,
                             SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                             nullptr);
    if (convert == nullptr) return fail("no conversion to the encoder's pixels");
    if (f.quality != 0) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(convert, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool VideoRecorder::Encoder::start(const VideoFormat& f) {
    scratch.file = temporary_file();
    if (scratch.file == nullptr)
        return fail(std::string("no room for it: ") + std::strerror(errno));
    const char* container = f.kind == RecordKind::mp4 ? "mp4" : "webm";
    if (avformat_alloc_output_context2(&muxer, nullptr, container, nullptr) < 0 || muxer == nullptr)
        return fail(std::string("this system's libavformat cannot write ") + container);
    muxer->pb = open_cursor(&cursor, true);
    if (muxer->pb == nullptr) return fail("out of memory");
    // The same run makes the same file, byte for byte: no random track numbers, no versions.
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    muxer->opaque = &scratch;
    muxer->io_open = open_second_pass;
    muxer->io_close2 = close_second_pass;

    Recipe recipe = recipe_for(f);
    if (!open_codec(f, recipe) || !make_picture(f, recipe.pixels)) return false;
    stream = avformat_new_stream(muxer, nullptr);
    if (stream == nullptr) return fail("out of memory");
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    int r = avcodec_parameters_from_context(stream->codecpar, codec);
    if (r < 0) return fail("the stream", r);
    AVDictionary* options = nullptr;
    if (f.kind == RecordKind::mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(muxer, &options);
    av_dict_free(&options);
    return r >= 0 || fail("the file's header", r);
}

// Sends a frame (none: the end) and writes every packet the encoder has ready.
bool VideoRecorder::Encoder::encode(const AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return fail(what, r);
    for (;;) {
        r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return fail(what, r);
        packet->duration = 1; // one wait
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        r = av_interleaved_write_frame(muxer, packet);
        if (r >= 0) r = muxer->pb->error; // a write that failed as the buffer went out
        if (r < 0) return fail("writing", r);
    }
}

bool VideoRecorder::Encoder::end() {
    if (!encode(nullptr)) return false;
    const int r = av_write_trailer(muxer);
    if (r < 0) return fail("the file's index", r);
    avio_flush(muxer->pb);
    return muxer->pb->error == 0 || fail("writing", muxer->pb->error);
}

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::open(const VideoFormat& format, std::string& error) {
    path_ = out_.path();
    av_log_set_level(AV_LOG_QUIET); // the libraries' own chatter; failures are told here
    encoder_ = std::make_unique<Encoder>();
    if (!out_.begin(error)) return false;
    if (!encoder_->start(format)) {
        error = failure();
        out_.discard();
        return false;
    }
    return true;
}

bool VideoRecorder::frame(const uint32_t* pixels) {
    Encoder& e = *encoder_;
    if (av_frame_make_writable(e.picture) < 0) return e.fail("out of memory");
    const uint8_t* rows[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int stride[1] = {W * 4};
    sws_scale(e.convert, rows, stride, 0, H, e.picture->data, e.picture->linesize);
    e.picture->pts = e.frames++;
    return e.encode(e.picture);
}

bool VideoRecorder::finish(std::string& error) {
    Encoder& e = *encoder_;
    bool ok = e.end();
    // The finished file, from the scratch file to the output.
    std::vector<uint8_t> chunk(1 << 20);
    for (int64_t at = 0; ok && at < e.scratch.end;) {
        const ssize_t n =
            pread(fileno(e.scratch.file), chunk.data(),
                  size_t(std::min<int64_t>(e.scratch.end - at, int64_t(chunk.size()))), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e.scratch.error = n < 0 ? errno : EIO;
            ok = e.fail("reading it back");
        } else {
            ok = out_.write(chunk.data(), size_t(n));
            at += n;
        }
    }
    if (!ok) {
        error = failure();
        out_.discard();
        return false;
    }
    return out_.complete(error);
}

std::string VideoRecorder::failure() const {
    if (encoder_ == nullptr || encoder_->reason.empty()) return out_.failure();
    return "cannot write " + quoted(path_, 200) + ": " + encoder_->reason;
}

} // namespace korvax::host
