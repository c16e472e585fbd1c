// The GIF recording's own pieces: its LZW against the GIF library's encoder, byte for byte, and
// its delays.
#include "host/headless/gif_writer.hpp"
#include "host/headless/lzw.hpp"
#include "support.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvax::test {
namespace {

int append_to(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), size_t(size));
    return size;
}

// The library's image data for `pixels` (code size byte, sub-blocks, end block).
std::string library_image_data(const std::vector<uint8_t>& pixels, int width, int height,
                               int colours) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_to, &error);
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    const size_t data = out.size() + 10; // the code size byte follows the image descriptor
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        EXPECT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
    }
    GifFreeMapObject(map);
    const std::string all = out;
    EGifCloseFile(gif, &error);
    return all.substr(data);
}

std::string own_image_data(const std::vector<uint8_t>& pixels, int width, int height, int colours,
                           host::LzwEncoder& lzw) {
    const int code_size = host::LzwEncoder::code_size_for(colours);
    std::vector<uint8_t> packed;
    // The rows as a window of a wider picture, as the recorder hands them over.
    std::vector<uint8_t> wide(size_t(width + 7) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        std::memcpy(&wide[size_t(y) * (width + 7) + 3], &pixels[size_t(y) * width], size_t(width));
    lzw.encode(&wide[3], width, height, width + 7, code_size, packed);
    std::string out(1, char(code_size));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(char(n));
        out.append(reinterpret_cast<const char*>(packed.data() + at), n);
    }
    out.push_back('\0');
    return out;
}

TEST(GifLzw, GivesTheLibrarysBytes) {
    struct Case {
        const char* what;
        int width, height, colours;
        int kind; // 0 random, 1 one colour, 2 runs, 3 stripes, 4 runs of any length and colour
    } cases[] = {
        {"one pixel", 1, 1, 16, 0},
        {"two colours, the smallest code size", 37, 5, 2, 0},
        {"random pixels fill the table and clear it more than once", 640, 400, 16, 0},
        {"one colour: long strings, the widest codes", 640, 400, 16, 1},
        {"runs of a race picture", 136, 391, 16, 2},
        {"the text screen's colours", 640, 16, 32, 3},
        {"256 colours", 300, 200, 256, 0},
        // Runs across rows, runs longer than any string known, the table cleared inside a run,
        // and fewer colours than the image before.
        {"runs of any length and colour", 640, 400, 16, 4},
        {"runs of two colours", 97, 300, 2, 4},
    };
    host::LzwEncoder lzw; // one encoder for every case: nothing carries over between images
    Lcg rng{12345};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.width) * c.height);
        uint8_t run_colour = 0;
        size_t run_left = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (c.kind == 4 && run_left-- == 0) {
                run_colour = uint8_t(rng.next() % c.colours);
                run_left = rng.next() % (rng.next() % 8 == 0 ? 3000 : 40);
            }
            switch (c.kind) {
            case 0: pixels[i] = uint8_t(rng.next() % c.colours); break;
            case 1: pixels[i] = 5; break;
            case 2: pixels[i] = (rng.next() % 40 == 0) ? uint8_t(rng.next() % 16) : 0; break;
            case 4: pixels[i] = run_colour; break;
            default: pixels[i] = uint8_t((i / 3) % c.colours); break;
            }
        }
        const std::string own = own_image_data(pixels, c.width, c.height, c.colours, lzw);
        const std::string library = library_image_data(pixels, c.width, c.height, c.colours);
        size_t first = 0;
        while (first < own.size() && first < library.size() && own[first] == library[first])
            ++first;
        EXPECT_TRUE(own == library) << c.what << ": " << own.size() << " bytes against "
                                    << library.size() << ", first difference at " << first;
    }
}

std::vector<uint32_t> colours_of(const ColorMapObject* map) {
    std::vector<uint32_t> colours;
    for (int i = 0; i < map->ColorCount; ++i)
        colours.push_back(uint32_t(map->Colors[i].Red) << 16 | map->Colors[i].Green << 8 |
                          map->Colors[i].Blue);
    return colours;
}

TEST(GifColours, TheFilesTableIsThePaletteMostFramesUse) {
    // The title fades in and out, step by step, then the race shows in its one palette.
    std::string dir;
    HeadlessRun r = run_korvax({"--seed", "1234", "--frames", "1500", "--record", "@/run.gif"}, "",
                               false, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int error = 0;
    GifFileType* gif = DGifOpenFileName((dir + "/run.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_NE(gif->SColorMap, nullptr);
    const std::vector<uint32_t> global = colours_of(gif->SColorMap);
    std::vector<std::pair<std::vector<uint32_t>, int>> uses;
    int own_tables = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const ColorMapObject* map = gif->SavedImages[i].ImageDesc.ColorMap;
        if (map != nullptr) {
            ++own_tables;
            EXPECT_NE(colours_of(map), global) << "frame " << i << " repeats the file's table";
        }
        const std::vector<uint32_t> colours = map ? colours_of(map) : global;
        auto it = std::find_if(uses.begin(), uses.end(),
                               [&](const auto& u) { return u.first == colours; });
        if (it == uses.end())
            uses.push_back({colours, 1});
        else
            ++it->second;
    }
    for (const auto& u : uses)
        EXPECT_LE(u.second, gif->ImageCount - own_tables) << "a palette used more than the file's";
    EXPECT_GT(own_tables, 10) << "the fade steps carry their own";
    EXPECT_LT(own_tables, gif->ImageCount / 4);
    DGifCloseFile(gif, &error);
    remove_tree(dir);
}

// The delays of a GIF's frames, in order; empty when the library cannot read it.
std::vector<int> gif_delays(const std::string& path) {
    std::vector<int> delays;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return delays;
    if (DGifSlurp(gif) == GIF_OK)
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            delays.push_back(gcb.DelayTime);
        }
    DGifCloseFile(gif, &error);
    return delays;
}

int total_delay(const std::string& path, int& frames) {
    const std::vector<int> delays = gif_delays(path);
    frames = int(delays.size());
    return delays.empty() ? -1 : std::accumulate(delays.begin(), delays.end(), 0);
}

TEST(GifDelays, APictureStandingLongerThanOneDelayIsSplitIntoDelaysOfTwoOrMore) {
    // A delay holds at most 65535 cs; players take one below 2 cs for a default of their own.
    TempDir dir;
    std::vector<uint8_t> first(640 * 400, 0), second = first;
    second[0] = 1;
    const std::vector<uint32_t> colours = {0x000000, 0xFFFFFF};
    for (int stands : {65535, 65536, 65537, 131070, 131071, 131072}) {
        SCOPED_TRACE(stands);
        const std::string path = dir.path + "/still.gif";
        std::string error;
        {
            host::GifRecorder gif;
            ASSERT_TRUE(gif.open(path, error)) << error;
            ASSERT_TRUE(gif.frame(0, first.data(), colours, host::WHOLE_SCREEN));
            ASSERT_TRUE(gif.frame(stands, second.data(), colours, host::Box{0, 0, 0, 0}));
            ASSERT_TRUE(gif.finish(stands + 2, error)) << error;
            ASSERT_TRUE(gif.commit(error)) << error;
        }
        const std::vector<int> delays = gif_delays(path);
        ASSERT_GE(delays.size(), 2u);
        EXPECT_EQ(std::accumulate(delays.begin(), delays.end() - 1, 0), stands);
        EXPECT_EQ(delays.back(), 2);
        EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 2);
    }
}

TEST(GifClip, ShowsItsWaitsAndEndsTheRun) {
    // No --frames: the run ends once the clip is complete, and says nothing of going on.
    std::string dir;
    HeadlessRun r =
        run_korvax({"--seed", "77", "--record", "14000-17385:@/clip.gif"}, "", false, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    int frames = 0;
    // Waits 14000 to 17385 are 3386 waits of 1/56.424 s: 60.01 s.
    EXPECT_NEAR(total_delay(dir + "/clip.gif", frames), 6001, 1);
    EXPECT_GT(frames, 1000);

    // Common tools take it apart frame by frame.
    if (std::system("command -v gifsicle >/dev/null 2>&1") != 0) {
        remove_tree(dir);
        GTEST_SKIP() << "gifsicle is not installed";
    }
    // It decodes every frame and lays it over the ones before; what it writes back is cut to
    // one pixel, as writing 1303 whole frames is seconds of work that shows nothing more.
    const std::string unoptimize = "gifsicle -U --crop 0,0+1x1 '" + dir + "/clip.gif' -o '" + dir +
                                   "/whole.gif' 2>'" + dir + "/gifsicle.txt'";
    EXPECT_EQ(std::system(unoptimize.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/gifsicle.txt"), "");
    int whole_frames = 0;
    EXPECT_EQ(total_delay(dir + "/whole.gif", whole_frames),
              total_delay(dir + "/clip.gif", frames));
    EXPECT_EQ(whole_frames, frames);
    remove_tree(dir);
}

TEST(GifClip, AWholeRunSaysOnceThatItGoesOn) {
    HeadlessRun r = run_korvax({"--seed", "77", "--record", "/dev/null/never.gif"}, "", false);
    EXPECT_EQ(r.status, 1);
    r = run_korvax({"--seed", "77"}, "600 key q\n", false);
    EXPECT_EQ(r.err, "") << "no outputs, nothing to say";
    std::string dir;
    r = run_korvax({"--seed", "77", "--record", "@/run.gif"}, "600 key q\n", false, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "korvax: no --frames: the run goes on until it is stopped or the program "
                     "ends\n");
    int frames = 0;
    EXPECT_NEAR(total_delay(dir + "/run.gif", frames), 600 * 100 / 56.424, 1);
    remove_tree(dir);
}

TEST(GifClip, ARangeMustMakeSense) {
    struct Case {
        const char* value;
        bool good;
    } cases[] = {{"0-5:@/a.gif", false}, {"9-5:@/a.gif", false}, {"5-9:", false},
                 {"1-x:@/a.gif", false}, {"5-5:@/a.gif", true},  {"@/a-b.gif", true}};
    for (const Case& c : cases) {
        std::string dir;
        HeadlessRun r = run_korvax({"--frames", "10", "--record", c.value}, "", false, &dir);
        EXPECT_EQ(r.status, c.good ? 0 : 2) << c.value << ": " << r.err;
        if (!c.good) {
            EXPECT_NE(r.err.find("--record wants"), std::string::npos) << r.err;
        }
        remove_tree(dir);
    }
    // A clip that the run never reaches is an error, and no file.
    std::string dir;
    HeadlessRun r = run_korvax({"--frames", "10", "--record", "20-30:@/late.gif"}, "", false, &dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("before wait 20"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/late.gif"), "");
    remove_tree(dir);
}

TEST(LongRun, ShowsItsProgressOnATerminalAndWipesItAtTheEnd) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    // The line shows only after the first second. Rather than a run long enough to outlast it
    // (seconds of work, more on a faster machine), the run is held there: its planes of wait
    // 70000, after the race, go into a pipe that is read only 1.1 s after they begin to come.
    const std::string dir = make_temp_dir();
    const std::string pipe = dir + "/planes.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string command = std::string("script -qfec '") + KORVAX_BINARY +
                                " --headless --seed 77 --frames 70100 --planes 70000:" + pipe +
                                " --planes 70100:" + dir + "/p.bin' " + dir +
                                "/tty.txt >/dev/null 2>&1";
    std::FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    // Not blocking: a run that never opens the pipe fails the test rather than hanging it.
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pollfd ready{fd, POLLIN, 0};
    ASSERT_GT(poll(&ready, 1, 30000), 0) << "the run never wrote to the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    size_t piped = 0;
    char buffer[65536];
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 30000) > 0;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break; // the run has closed its end
        if (n > 0) piped += size_t(n);
    }
    close(fd);
    ASSERT_EQ(pclose(run), 0);
    EXPECT_EQ(piped, 4u * 32000);
    const std::string tty = read_file(dir + "/tty.txt");
    const size_t first = tty.find("\rkorvax: wait ");
    ASSERT_NE(first, std::string::npos) << tty;
    EXPECT_NE(tty.find("leader's laps 53/53, outputs written 1/2\x1b[K"), std::string::npos);
    const size_t wiped = tty.rfind("\r\x1b[K");
    ASSERT_NE(wiped, std::string::npos);
    EXPECT_GT(wiped, tty.rfind("\rkorvax: wait ")) << "the last line drawn is wiped";
    EXPECT_EQ(tty.find("until it is stopped"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/p.bin").size(), 4u * 32000);
    remove_tree(dir);
}

} // namespace
} // namespace korvax::test
