// The headless host's outputs: what they may be (a device, a FIFO, a symbolic link, standard
// output), and what is left when the disk is full or a signal stops the run: every output whole,
// or nothing.
#include "support.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvax::test {
namespace {

// Runs the headless program in fresh temporary directories, through shell commands or as a child
// process that gets signals, and judges it from outside: exit status, text on standard error,
// bytes written, and the exact names left behind. Runs that should match share one seed, so their
// outputs can be compared byte for byte with a reference run's. Kinds are read with lstat, so a
// symbolic link counts as a link, whatever it points to. GIFs are decoded with giflib and their
// delays summed, which ties a recording's length to the number of waits run.
mode_t kind_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A GIF that the library reads whole, ending in its trailer; its frames' delays added up.
int64_t gif_total_delay(const std::string& path, int* frames = nullptr) {
    const std::string bytes = read_file(path);
    // The size test also guards back(), which is undefined on an empty string. 14 bytes are a
    // 6-byte signature, a 7-byte screen descriptor and the trailer. Looking at the last byte also
    // catches anything written after the trailer.
    if (bytes.size() < 14 || bytes.back() != 0x3B) return -1;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return -1;
    // Stays -1 unless the whole file decodes; `frames` is then left untouched as well.
    int64_t total = -1;
    if (DGifSlurp(gif) == GIF_OK) {
        total = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            // A frame without a graphics control block counts as delay 0 and so fails the check
            // below.
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            // Delays are in hundredths of a second. One frame under 2 sinks the sum: with at most
            // 65535 a frame, it would take over 15000 later frames to climb back above zero.
            if (gcb.DelayTime < 2) total = -1000000000;
            total += gcb.DelayTime;
        }
        if (frames) *frames = gif->ImageCount;
    }
    DGifCloseFile(gif, &error);
    return total;
}

// The shell expands $KORVAX. The fixed seed matters: several tests expect two separate runs of
// this command to write identical bytes.
const std::string RUN = "$KORVAX --headless --seed 5 --frames 300";

TEST(Outputs, WhatIsNoRegularFileIsWrittenStraightAndStaysWhatItIs) {
    TempDir dir;
    ASSERT_EQ(sh(dir.path, RUN + " --trace plain.jsonl --record plain.gif"), 0);
    const std::string trace = read_file(dir.path + "/plain.jsonl");
    // Without a floor on the size, two empty traces would compare equal and every case below would
    // pass.
    ASSERT_GT(trace.size(), 1000u);
    struct Case {
        const char* what;
        std::string command, result;
        // The kind the name `at` must still have afterwards. A link replaced by a finished file
        // would show up as S_IFREG here, even with the right bytes. A null `at` skips the check.
        mode_t stays;
        const char* at;
    } cases[] = {
        {"a symbolic link to a file",
         "echo old > real.jsonl && ln -s real.jsonl link && " + RUN + " --trace link", "real.jsonl",
         S_IFLNK, "link"},
        {"a link to a link to a file still to be made",
         "mkdir d && ln -s new.jsonl d/inner && ln -s d/inner outer && " + RUN + " --trace outer",
         "d/new.jsonl", S_IFLNK, "outer"},
        {"a FIFO",
         "mkfifo fifo && { timeout 20 cat fifo > got & } && timeout 20 " + RUN +
             " --trace fifo && wait",
         "got", S_IFIFO, "fifo"},
        {"standard output", RUN + " --trace - > got", "got", 0, nullptr},
        {"standard output through a link to it",
         "ln -s /proc/self/fd/1 out && " + RUN + " --trace out | cat > got", "got", S_IFLNK, "out"},
    };
    // The FIFO case starts its reader first, because opening a FIFO for writing blocks until
    // someone reads; its closing `wait` lets `got` fill up before it is compared, and the timeouts
    // bound a hang.
    for (const Case& c : cases) {
        TempDir d;
        ASSERT_EQ(sh(d.path, c.command), 0) << c.what;
        EXPECT_EQ(read_file(d.path + "/" + c.result), trace) << c.what;
        if (c.at) {
            EXPECT_EQ(kind_of(d.path + "/" + c.at), c.stays) << c.what;
        }
        for (const std::string& name : names_in(d.path))
            EXPECT_EQ(name.find(".part"), std::string::npos) << c.what << ": " << name;
    }
    // A GIF down a pipe, and a device that stays one (making one takes root).
    TempDir d;
    EXPECT_EQ(sh(d.path, RUN + " --record - | cat > got.gif"), 0);
    EXPECT_EQ(read_file(d.path + "/got.gif"), read_file(dir.path + "/plain.gif"));
    // Device 1,3 is Linux's null device. Where mknod is refused, these checks are skipped and do
    // not fail.
    if (mknod((d.path + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(sh(d.path, RUN + " --trace null --record null2 --shot 5:null3"), 0);
        EXPECT_EQ(kind_of(d.path + "/null"), mode_t(S_IFCHR));
    }
}

// `ulimit -f 64` counts blocks of 512 bytes or 1 KiB, depending on the shell. Crossing it raises
// SIGXFSZ, which kills a process by default, so status 1 with a message shows that the write's
// error was reported instead.
TEST(Outputs, AFullDiskOrAFileTooLargeIsStatusOneWithItsReasonAndLeavesNothing) {
    // A full device of the test's own where it may make one, so that no fault can touch the
    // machine's; without root, the machine's cannot be replaced anyway.
    const bool root = geteuid() == 0;
    // Either way the directory gets a name `full` on which each write fails for lack of space.
    const std::string full = root ? "mknod full c 1 7 && " : "ln -s /dev/full full && ";
    struct Case {
        std::string command, says;
    };
    std::vector<Case> cases = {
        {"ulimit -f 64; " + RUN + " --trace t.jsonl --record r.gif", "File too large"},
        {"ulimit -f 64; $KORVAX --headless --seed 5 --frames 3000 --trace t.jsonl",
         "File too large"}, // while the run goes, not at its end
        {"ulimit -f 64; $KORVAX --headless --seed 5 --frames 3000 --record r.gif",
         "File too large"},
        {"ulimit -f 64; " + RUN + " --planes 5:p.bin", "File too large"},
        {full + RUN + " --trace full", "No space left on device"},
        {full + RUN + " --record full --trace t.jsonl", "No space left on device"},
    };
    if (clips_here()) {
        cases.push_back({"ulimit -f 64; $KORVAX --headless --seed 5 --frames 3000 --record r.mp4",
                         "File too large"}); // the clip's own scratch file, while the run goes
        // 30 waits: the WebM encoder takes seconds for the 300 of the others, and the full
        // device refuses the file whatever its length.
        cases.push_back({full + "ln -s full full.webm && $KORVAX --headless --seed 5 --frames 30 "
                                "--record full.webm",
                         "No space left on device"});
    }
    for (const Case& c : cases) {
        TempDir d;
        // The redirection binds to the last command of the line only, so each case must end with
        // the run itself.
        EXPECT_EQ(sh(d.path, c.command + " 2> err"), 1) << c.command;
        const std::string err = read_file(d.path + "/err");
        EXPECT_NE(err.find(c.says), std::string::npos) << c.command << ": " << err;
        // The C++ runtime prints this word when an exception goes uncaught; the failure has to be
        // reported, not crashed on.
        EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
        std::vector<std::string> left = names_in(d.path);
        // The command put these names there itself, so they are not leftovers; removing an absent
        // one does nothing. What remains must be `err` alone: a `t.jsonl` beside a failed
        // `--record full` counts as a failure too.
        for (const char* device : {"full", "full.webm"})
            left.erase(std::remove(left.begin(), left.end(), device), left.end());
        EXPECT_EQ(left, std::vector<std::string>{"err"}) << c.command;
    }
}

TEST(Outputs, EveryPathIsCheckedBeforeTheRun) {
    struct Case {
        std::string args, says;
        // 1 for a path that cannot be written, 2 for options that clash with each other. In the
        // last case `sub/../link` leads to `t.jsonl`, so the clash must be found through the link
        // although that file does not exist yet.
        int status;
    } cases[] = {
        {"--record sub --trace t.jsonl", "cannot write 'sub': Is a directory", 1},
        {"--shot 5:sub --trace t.jsonl", "cannot write 'sub': Is a directory", 1},
        {"--planes 9:nowhere/p.bin --trace t.jsonl", "No such file or directory", 1},
        {"--trace t.gif --record t.gif", "--trace 't.gif' and --record 't.gif'", 2},
        {"--trace t.png --shot 5:./t.png", "name the same file", 2},
        {"--shot 5:a.png --shot 9:a.png", "name the same file", 2},
        {"--input in.txt --trace in.txt", "--input 'in.txt' and --trace", 2},
        {"--trace - --record -", "name the same file", 2},
        {"--trace t.jsonl --record sub/../link", "name the same file", 2},
    };
    for (const Case& c : cases) {
        TempDir d;
        // A run that would take hours: the check has to come first.
        const int status = sh(d.path, "mkdir sub && touch in.txt && ln -s t.jsonl link && "
                                      "timeout 20 $KORVAX --headless --frames 1000000000 " +
                                          c.args + " 2> err");
        // If the check came late, `timeout` would end the run with 124, which matches neither
        // status.
        EXPECT_EQ(status, c.status) << c.args;
        const std::string err = read_file(d.path + "/err");
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
        // The exact listing shows that the good path of a refused pair was not created either.
        EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"err", "in.txt", "link", "sub"}))
            << c.args;
    }
}

// A FIFO cannot be rewound, while an MP4 is commonly completed by going back to earlier bytes, so
// equality with the plain file is worth its own test.
TEST(Outputs, AClipGoesDownAFifoAsIntoAFile) {
    if (!clips_here()) GTEST_SKIP() << why_no_clips();
    TempDir d;
    ASSERT_EQ(sh(d.path, RUN +
                             " --record plain.mp4 && mkfifo fifo.mp4 && "
                             "{ timeout 20 cat fifo.mp4 > got & } && timeout 20 " +
                             RUN + " --record fifo.mp4 && wait"),
              0);
    EXPECT_GT(read_file(d.path + "/plain.mp4").size(), 10000u);
    EXPECT_EQ(read_file(d.path + "/got"), read_file(d.path + "/plain.mp4"));
    EXPECT_EQ(kind_of(d.path + "/fifo.mp4"), mode_t(S_IFIFO));
}

TEST(Outputs, ARunWithoutAWaitRecordsItsScreenAsOneFrame) {
    TempDir d;
    ASSERT_EQ(sh(d.path, "$KORVAX --headless --frames 0 --record r.gif 2> err"), 0)
        << read_file(d.path + "/err");
    int frames = 0;
    // 2 is the shortest delay gif_total_delay accepts, here for the single frame.
    EXPECT_EQ(gif_total_delay(d.path + "/r.gif", &frames), 2);
    EXPECT_EQ(frames, 1);
}

// The limit of 10 waits sets the boundary: a picture asked for at wait 10 is taken, one at 11 is
// not.
TEST(Outputs, AShotTheRunNeverReachedIsNamedAndStatusOne) {
    struct Case {
        std::string args, says;
        int status;
    } cases[] = {
        {"--shot 999:x.png", "before --shot '999:x.png'", 1},
        {"--planes 11:x.bin", "before --planes '11:x.bin'", 1},
        {"--shot 10:x.png", "", 0}, // wait 10 begins: taken
    };
    for (const Case& c : cases) {
        TempDir d;
        EXPECT_EQ(
            sh(d.path, "$KORVAX --headless --frames 10 --trace t.jsonl " + c.args + " 2> err"),
            c.status)
            << c.args;
        const std::string err = read_file(d.path + "/err");
        if (c.status == 0) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"err", "t.jsonl", "x.png"}));
            continue;
        }
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("ended at wait 10"), std::string::npos) << err;
        // Unlike a failed write, a missed picture costs only the status: the trace is kept.
        EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"err", "t.jsonl"})) << c.args;
    }
}

TEST(Outputs, AGifOfAPictureThatStandsLongerThanADelayHoldsKeepsItsTime) {
    TempDir d;
    // One wait a second; the board is complete some 150 s after TAB and then stands for some 800 s.
    std::ofstream(d.path + "/in.txt") << "300 key TAB\n";
    ASSERT_EQ(sh(d.path, "$KORVAX --headless --hz 1 --seed 5 --input in.txt --frames 1300 "
                         "--record r.gif"),
              0);
    // 1300 waits at 1 Hz are 1300 s, or 130000 hundredths. A GIF delay has 16 bits and ends at
    // 655.35 s, so the long still picture needs more than one frame to keep its time.
    EXPECT_EQ(gif_total_delay(d.path + "/r.gif"), 130000);
}

TEST(Outputs, ASignalStopsTheRunWithEveryOutputWholeAndInPlace) {
    // The frame limit is out of reach, so only a signal ends these runs. The clip case below
    // replaces the last element, so the recording's name must stay last.
    const std::vector<std::string> args = {"--headless", "--seed",     "5",
                                           "--frames",   "1000000000", "--trace",
                                           "t.jsonl",    "--record",   "r.gif"};
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        TempDir d;
        pid_t pid = start_korvax(d.path, args);
        // The signal must land in a run already under way; sent earlier, it could find no wait to
        // report.
        wait_for_the_trace_past(pid, 0);
        kill(pid, c.signal);
        // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP. The files are read only once the
        // process has ended.
        ASSERT_EQ(end_of(pid, 20), 128 + c.signal) << c.name;
        const std::string err = read_file(d.path + "/err");
        const std::string said = std::string("korvax: stopped by ") + c.name + " at wait ";
        // rfind from position 0 tests for a prefix, so nothing may be printed before this message.
        ASSERT_EQ(err.rfind(said, 0), 0u) << err;
        // The reported wait is the yardstick for both outputs. The GIF formula below is n * 100000
        // / 56424 rounded to the nearest integer: for n = 100, 177.23 gives 177 hundredths.
        const long long n = std::atoll(err.c_str() + said.size());
        EXPECT_GT(n, 0);
        const std::vector<TraceLine> trace = read_trace(d.path + "/t.jsonl");
        ASSERT_EQ(int64_t(trace.size()), n) << "one whole line a wait, up to the last";
        EXPECT_EQ(int64_t(trace.back().v), n);
        // The delays add up to the run's time (a last frame shorter than 2 cs is given 2).
        EXPECT_NEAR(gif_total_delay(d.path + "/r.gif"), (n * 100000 * 2 + 56424) / (2 * 56424), 1);
        EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"err", "r.gif", "t.jsonl"}));
    }
    // A clip ends with the last whole wait too.
    if (clips_here()) {
        TempDir d;
        std::vector<std::string> clip = args;
        clip.back() = "r.mp4";
        pid_t pid = start_korvax(d.path, clip);
        wait_for_the_trace_past(pid, 0); // not a clip's header, which comes first
        kill(pid, SIGTERM);
        ASSERT_EQ(end_of(pid, 20), 128 + SIGTERM);
        const std::string err = read_file(d.path + "/err");
        // Takes the last word of the message as the number; without a space, npos + 1 wraps to 0
        // and the text is parsed from its start.
        const long long n = std::atoll(err.c_str() + err.rfind(' ') + 1);
        EXPECT_GT(n, 0) << err;
        std::map<std::string, std::string> said = probe_clip(d.path + "/r.mp4");
        EXPECT_EQ(said["nb_read_frames"], std::to_string(n));
        // 7053 / 125 is 56.424, the same rate as in the GIF's formula: 100 waits last about 1.772
        // s.
        EXPECT_NEAR(std::atof(said["duration"].c_str()), n * 125 / 7053.0, 0.0011); // in whole ms
        EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"err", "r.mp4", "t.jsonl"}));
    }
    // Started in the background, a job has SIGINT ignored: it stays so.
    TempDir d;
    pid_t pid = start_korvax(d.path, args, true);
    wait_for_the_run(pid);
    kill(pid, SIGINT);
    // -1 here means the process was still running when the half second was up.
    EXPECT_EQ(end_of(pid, 0.5), -1) << "went on";
    // SIGTERM must still work with SIGINT ignored, and it also keeps the child from outliving the
    // test.
    kill(pid, SIGTERM);
    EXPECT_EQ(end_of(pid, 20), 128 + SIGTERM);
}

} // namespace
} // namespace korvax::test
