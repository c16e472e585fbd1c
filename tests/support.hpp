// What the tests share: reading traces, running korvax headless as its own process, and putting
// the machine and the program's state back to their start.
#pragma once

#include "host/common/options.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvax::test {

// One trace line, parsed; `keys` lists its keys in the order they came.
struct TraceLine {
    std::vector<std::string> keys;
    uint64_t v = 0, rng = 0, pib = 0;
    std::array<std::array<uint32_t, 21>, 26> cars{};
    std::array<uint32_t, 26> order{}, draw{};
    std::array<uint32_t, 2> fin{}, board{}, click{};
    std::array<uint32_t, 3> flag{};
    std::array<uint32_t, 48> pal{};
};

// Parses one line; throws std::runtime_error naming what is wrong.
TraceLine parse_trace_line(const std::string& line);
// Reads a whole trace file (gzip or plain).
std::vector<TraceLine> read_trace(const std::string& path);

struct HeadlessRun {
    int status = -1;
    std::string err; // what korvax wrote on stderr
    std::string out; // and on stdout
    std::vector<TraceLine> trace;
};

// Runs `korvax --headless` with the arguments (and an input script, when not empty) in a fresh
// temporary folder; with `trace` the run's --trace is read back. `dir` gets the folder's path, for
// other outputs named relative to it with the prefix "@/" in `args`.
HeadlessRun run_korvax(std::vector<std::string> args, const std::string& script = "",
                       bool trace = true, std::string* dir = nullptr);

// Command lines (with their scripts) that korvax must refuse before it runs: each exits 2 with one
// short line on stderr, free of control characters, that holds `says`.
struct UsageCase {
    std::vector<std::string> args;
    std::string script, says;
};
void expect_usage_errors(const std::vector<UsageCase>& cases);

// parse_options on `args`, the program's name first.
bool parse_command_line(const std::vector<const char*>& args, host::Options& options,
                        std::string& error);
// Clips are read back with FFmpeg's command-line tools. Why a clip test cannot run here (the
// tools are missing, or this build writes no clips), or "" when it can.
std::string why_no_clips();
// Whether it can. When not, a failure on CI, where ./test installs all they need; the caller then
// skips what needs clips.
bool clips_here();
// What ffprobe says of a clip once it has decoded every frame: of the first video stream
// codec_name, profile, pix_fmt, r_frame_rate, avg_frame_rate, nb_read_frames, color_space and
// color_range; of the file, duration in seconds.
std::map<std::string, std::string> probe_clip(const std::string& path);
// `s` as one word of a shell command.
std::string shell_quote(const std::string& s);
// What a shell command writes on its standard output.
std::string output_of(const std::string& command);

// Runs a bash command line in `dir`; $KORVAX stands for the program. Returns the exit status, or
// 128 + the signal that ended the shell.
int sh(const std::string& dir, const std::string& command);
// Starts korvax with `args` in `dir`, stderr to dir/err; SIGINT ignored in it when asked.
int start_korvax(const std::string& dir, const std::vector<std::string>& args,
                 bool ignore_int = false);
// The exit status (128 + the signal when one ended it) once it has ended, or -1 when it has not
// within `seconds`.
int end_of(int pid, double seconds);
// Waits until a run of korvax has written some of an output that has no name yet: it is under
// way, its signals caught.
void wait_for_the_run(int pid);
// Waits until a run of korvax with a --trace has traced more than `waits` waits.
void wait_for_the_trace_past(int pid, int waits);

// A fresh temporary folder, removed by the caller with remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string& dir);

// A fresh temporary folder that goes with the object, whatever way the test leaves.
struct TempDir {
    std::string path = make_temp_dir();
    TempDir() = default;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { remove_tree(path); }
};
std::string read_file(const std::string& path);
// The names in a folder, sorted, without those that start with a dot.
std::vector<std::string> names_in(const std::string& dir);
// All of them, sorted ("." and ".." aside).
std::vector<std::string> all_names_in(const std::string& dir);

// The path of a file in the tests' data folder.
std::string data_path(const std::string& name);

// The race's generator written out a second time, apart from the one under test.
struct Lcg {
    uint32_t state;
    uint16_t next() {
        state = state * 22695477u + 1u;
        return uint16_t((state >> 16) & 0x7FFF);
    }
};

// Powers the machine on again and puts the program's state back as it was at start, by the
// program's own reset: no list of variables here.
void reset_program_state();

} // namespace korvax::test
