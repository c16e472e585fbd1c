// The headless host's clips, read back by FFmpeg's own tools: every wait one frame at the
// machine's rate, every 100th picture the shot of its wait, the lossy files in the plain 4:2:0
// format that players take and close to the screen.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvax::test {
namespace {

constexpr size_t PICTURE = 640 * 400 * 3; // one picture as rgb24

class Clip : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!clips_here()) GTEST_SKIP() << why_no_clips();
    }
    void TearDown() override { remove_tree(dir_); }

    // Runs korvax headless (seed 77) with `args` and the input `script`, and shots of every 100th
    // wait from `first`: `count` of them, s00.png, s01.png and so on.
    void run(std::vector<std::string> args, int64_t first = 0, int count = 0,
             const std::string& script = "") {
        args.insert(args.begin(), {"--seed", "77"});
        for (int k = 0; k < count; ++k)
            args.insert(args.end(),
                        {"--shot", std::to_string(first + 100 * k) + ":@/s" + (k < 10 ? "0" : "") +
                                       std::to_string(k) + ".png"});
        remove_tree(dir_);
        const HeadlessRun r = run_korvax(args, script, false, &dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "a run whose outputs all end stops by itself, saying nothing";
    }

    // A picture file or one frame of a clip (`select` picks it) as rgb24.
    std::string picture(const std::string& name, const std::string& select = "") const {
        return output_of(
            "ffmpeg -v error -i " + shell_quote(path(name)) +
            (select.empty() ? "" : " -vf 'select=" + select + "' -fps_mode passthrough") +
            " -f rawvideo -pix_fmt rgb24 -");
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Each of the shots against the frame of its wait.
    void expect_shots_in(const std::string& clip, int count) const {
        const std::string frames = picture(clip, "not(mod(n\\,100))");
        const std::string shots = picture("s%02d.png");
        ASSERT_EQ(shots.size(), count * PICTURE);
        ASSERT_EQ(frames.size(), count * PICTURE) << clip;
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(frames.compare(k * PICTURE, PICTURE, shots, k * PICTURE, PICTURE), 0)
                << clip << ": frame " << 100 * k << " is not the shot of its wait";
    }

    std::string dir_;
};

off_t size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The duration of `frames` waits at 7053/125 a second.
double seconds_of(int frames) {
    return frames * 125.0 / 7053.0;
}

void expect_pace(std::map<std::string, std::string> said, int frames) {
    EXPECT_EQ(said["nb_read_frames"], std::to_string(frames)) << "none dropped or doubled";
    EXPECT_EQ(said["r_frame_rate"], "7053/125");
    EXPECT_EQ(said["avg_frame_rate"], "7053/125");
    // The files give their lengths in whole milliseconds.
    EXPECT_NEAR(std::atof(said["duration"].c_str()), seconds_of(frames), 0.0011);
}

TEST_F(Clip, TheMp4IsEveryWaitOfAMinuteExactlyAndSmallerThanItsGif) {
    run({"--record", "14000-17385:@/clip.mp4"}, 14000, 34);
    std::map<std::string, std::string> said = probe_clip(path("clip.mp4"));
    EXPECT_EQ(said["codec_name"], "h264");
    EXPECT_EQ(said["pix_fmt"], "gbrp");
    EXPECT_EQ(said["color_space"], "gbr");
    expect_pace(said, 3386);
    EXPECT_EQ(said["duration"], "60.010000");
    expect_shots_in("clip.mp4", 34);

    // The index (moov) before the pictures (mdat), so that a page can start playing before it
    // has the whole file.
    const std::string file = read_file(path("clip.mp4"));
    std::vector<std::string> boxes;
    for (size_t at = 0; at + 8 <= file.size() && boxes.size() < 10;) {
        const uint32_t size = uint32_t(uint8_t(file[at])) << 24 | uint8_t(file[at + 1]) << 16 |
                              uint8_t(file[at + 2]) << 8 | uint8_t(file[at + 3]);
        boxes.push_back(file.substr(at + 4, 4));
        if (size < 8) break;
        at += size;
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));

    const off_t mp4 = size_of(path("clip.mp4"));
    run({"--record", "14000-17385:@/clip.gif"});
    EXPECT_LT(mp4, size_of(path("clip.gif")));
}

TEST_F(Clip, TheWebmIsEveryWaitExactly) {
    // libvpx takes some 20 ms a picture without loss: ten seconds of the race, not a minute.
    run({"--record", "14000-14599:@/clip.webm"}, 14000, 6);
    std::map<std::string, std::string> said = probe_clip(path("clip.webm"));
    EXPECT_EQ(said["codec_name"], "vp9");
    EXPECT_EQ(said["pix_fmt"], "gbrp");
    expect_pace(said, 600);
    expect_shots_in("clip.webm", 6);
}

TEST_F(Clip, TheLossyWebmOfAMinuteKeepsThePaceInThePlainFormat) {
    // The lossy file is made in a third of the time: the whole minute, as for the MP4.
    run({"--quality", "1", "--record", "14000-17385:@/clip.webm"});
    std::map<std::string, std::string> said = probe_clip(path("clip.webm"));
    EXPECT_EQ(said["profile"], "Profile 0");
    EXPECT_EQ(said["pix_fmt"], "yuv420p");
    EXPECT_EQ(said["color_space"], "bt709");
    EXPECT_EQ(said["color_range"], "tv");
    expect_pace(said, 3386);
    EXPECT_EQ(said["duration"], "60.010000");
}

TEST_F(Clip, ALossyFileIsSmallerTheLowerItsQualityAndStillLooksLikeTheScreen) {
    struct Case {
        const char* clip;
        const char* quality; // "" for none: lossless
        double most_error;   // mean over all the picture's bytes
    } cases[] = {
        {"lossless.mp4", "", 0}, {"q100.mp4", "100", 1},   {"q50.mp4", "50", 3},
        {"q1.mp4", "1", 30},     {"lossless.webm", "", 0}, {"q100.webm", "100", 1},
        {"q50.webm", "50", 3},   {"q1.webm", "1", 30},
    };
    off_t smaller_than = 0;
    for (const Case& c : cases) {
        // The standings board from wait 1901 to 2000: a wide grey ground and lines of text.
        std::vector<std::string> args = {"--record", std::string("1901-2000:@/") + c.clip, "--shot",
                                         "2000:@/board.png"};
        const bool lossy = *c.quality != '\0';
        if (lossy) args.insert(args.end(), {"--quality", c.quality});
        run(args, 0, 0, "300 key TAB\n");
        std::map<std::string, std::string> said = probe_clip(path(c.clip));
        if (lossy) {
            EXPECT_EQ(said["pix_fmt"], "yuv420p") << c.clip;
            EXPECT_EQ(said["profile"], std::strstr(c.clip, "mp4") ? "High" : "Profile 0");
            EXPECT_LT(size_of(path(c.clip)), smaller_than) << c.clip;
        }
        smaller_than = size_of(path(c.clip));
        // The frame of wait 2000 against its shot: the mean error, and the mean of each colour,
        // which a wrong matrix or range of the YUV colours moves.
        const std::string frame = picture(c.clip, "eq(n\\,99)"), shot = picture("board.png");
        ASSERT_EQ(frame.size(), PICTURE) << c.clip;
        ASSERT_EQ(shot.size(), PICTURE);
        double error = 0, drift[3] = {};
        for (size_t i = 0; i < PICTURE; ++i) {
            const int d = int(uint8_t(frame[i])) - int(uint8_t(shot[i]));
            error += std::abs(d);
            drift[i % 3] += d;
        }
        EXPECT_LE(error / PICTURE, c.most_error) << c.clip;
        for (double colour : drift)
            EXPECT_LE(std::abs(colour) / (PICTURE / 3), 1 + c.most_error / 3) << c.clip;
    }
}

} // namespace
} // namespace korvax::test
