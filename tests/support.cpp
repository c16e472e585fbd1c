// What the tests share: trace reading, headless runs in a process of their own, state resets.
#include "support.hpp"

#include "app/program.hpp"
#include "host/common/options.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "pc98/text.hpp"
#include "race/cars.hpp"
#include "race/random.hpp"
#include "view/track.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace korvax::test {

namespace {

// A cursor over one trace line, for just the JSON that traces hold: no whitespace, escapes, signs
// or fractions. Each step consumes what it matched and throws std::runtime_error on anything else.
// It keeps a reference, so the string must outlive it.
struct Reader {
    const std::string& s;
    size_t i = 0;
    void expect(char c) {
        if (i >= s.size() || s[i] != c)
            throw std::runtime_error(std::string("expected '") + c + "' at " + std::to_string(i));
        ++i;
    }
    // Takes a quoted name and the colon behind it, leaving the cursor on the value. The name ends
    // at the next quote, whatever stands before it.
    std::string key() {
        expect('"');
        size_t end = s.find('"', i);
        if (end == std::string::npos) throw std::runtime_error("unterminated key");
        std::string k = s.substr(i, end - i);
        i = end + 1;
        expect(':');
        return k;
    }
    // Demands one digit up front, so a missing value throws instead of reading as 0. Values past
    // 64 bits wrap.
    uint64_t number() {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            throw std::runtime_error("expected a number at " + std::to_string(i));
        uint64_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + uint64_t(s[i++] - '0');
        return v;
    }
    // Accepts exactly N numbers: a shorter list fails at the expected comma, a longer one at the
    // closing bracket. Each number is cut to 32 bits.
    template <size_t N> void list(std::array<uint32_t, N>& out) {
        expect('[');
        for (size_t k = 0; k < N; ++k) {
            if (k) expect(',');
            out[k] = uint32_t(number());
        }
        expect(']');
    }
};

} // namespace

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote closes
// the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Takes the keys in any order and notes them in t.keys as they came, so a test can check which
// were present. A key that is absent leaves its field as TraceLine initialises it; an unknown one
// throws, so a new trace field needs a branch here.
TraceLine parse_trace_line(const std::string& line) {
    TraceLine t;
    Reader r{line};
    r.expect('{');
    for (bool first = true; r.i < line.size() && line[r.i] != '}'; first = false) {
        if (!first) r.expect(',');
        std::string k = r.key();
        t.keys.push_back(k);
        if (k == "v")
            t.v = r.number();
        else if (k == "rng")
            t.rng = r.number();
        else if (k == "pib")
            t.pib = r.number();
        else if (k == "cars") {
            // The one nested value: 26 inner lists, each as long as an element of t.cars.
            r.expect('[');
            for (size_t c = 0; c < 26; ++c) {
                if (c) r.expect(',');
                r.list(t.cars[c]);
            }
            r.expect(']');
        } else if (k == "order")
            r.list(t.order);
        else if (k == "draw")
            r.list(t.draw);
        else if (k == "fin")
            r.list(t.fin);
        else if (k == "flag")
            r.list(t.flag);
        else if (k == "board")
            r.list(t.board);
        else if (k == "pal")
            r.list(t.pal);
        else if (k == "click")
            r.list(t.click);
        else
            throw std::runtime_error("unknown key " + k);
    }
    // The loop also stops at the end of the text, so this is what rejects a line cut off before
    // its brace.
    r.expect('}');
    if (r.i != line.size()) throw std::runtime_error("text after the line's end");
    return t;
}

// Gives one entry per non-empty line, in file order; with a line per wait, wait w is at index w -
// 1.
std::vector<TraceLine> read_trace(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb"); // reads plain files as they are
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    std::string text;
    char buf[1 << 16];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    gzclose(f);
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(parse_trace_line(line));
    return lines;
}

// Creates a fresh directory under TMPDIR, or under /tmp when that is unset or empty. The caller
// has to remove it.
std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvax-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return name.data();
}

// An empty name is a no-op, so a directory that was never made can be passed. A failed removal is
// only reported on stderr and does not fail the test.
void remove_tree(const std::string& dir) {
    if (dir.empty()) return;
    std::string command = "rm -rf " + shell_quote(dir);
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// A file that cannot be opened gives an empty string, not an exception, so a test that needs the
// file should check the size.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// A directory that cannot be opened gives an empty list; the polling functions below rely on this
// when a process has gone. Sorted, because readdir promises no order.
std::vector<std::string> names(const std::string& dir, bool dotted) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && (dotted || name[0] != '.')) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> names_in(const std::string& dir) {
    return names(dir, false);
}

std::vector<std::string> all_names_in(const std::string& dir) {
    return names(dir, true);
}

// Runs a bash command in dir, with the program's path in the shell variable KORVAX. Returns the
// exit status, or 128 plus the signal number as shells do: 130 for SIGINT.
int sh(const std::string& dir, const std::string& command) {
    const std::string line = "cd '" + dir + "' && KORVAX='" + KORVAX_BINARY + "' && " + command;
    pid_t pid = fork();
    if (pid == 0) {
        execlp("bash", "bash", "-c", line.c_str(), (char*)nullptr);
        // Reached only when exec fails. _exit, not exit, keeps the forked copy of the test process
        // from running its exit handlers and flushing its buffered output a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the program and returns at once with its pid, which end_of can then reap. Its stderr goes
// to the file err in dir.
int start_korvax(const std::string& dir, const std::vector<std::string>& args, bool ignore_int) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, 2);
        // The stop signals as a terminal gives them, whatever the tests were started with.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        // An ignored signal stays ignored across exec, so the program starts with SIGINT ignored.
        // This must follow the loop, which would set it back to the default.
        if (ignore_int) signal(SIGINT, SIG_IGN);
        std::vector<char*> argv{const_cast<char*>(KORVAX_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KORVAX_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

// Polls for the child's end and gives its status coded as in sh, or -1 when the time runs out,
// with the child still running. A successful call reaps the pid, so a second one for it can only
// time out.
int end_of(int pid, double seconds) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Returns once the process holds open a regular file that has data but no name left (link count
// 0), taken as the sign that the run is under way. If the process ends first, no such file turns
// up and the failure comes after the full minute.
void wait_for_the_run(int pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 6000; ++i) { // a minute: a sanitized build on a busy machine is slow
        for (const std::string& fd : names_in(fds)) {
            struct stat st {};
            if (stat((fds + "/" + fd).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_nlink == 0 && st.st_size > 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the run did not begin";
}

// Finds the trace by its content, among all regular files the process has open, named or not. Only
// finished lines count and there must be more than waits of them: for 10, eleven newlines.
void wait_for_the_trace_past(int pid, int waits) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& fd : names_in(fds)) {
            struct stat st {};
            if (stat((fds + "/" + fd).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Opening through /proc gives a separate file position, so reading here does not move
            // the one the program writes at.
            const std::string text = read_file(fds + "/" + fd);
            if (text.rfind("{\"v\":", 0) == 0 &&
                std::count(text.begin(), text.end(), '\n') > waits)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the run did not trace " << waits << " waits";
}

std::string data_path(const std::string& name) {
    return std::string(KORVAX_TEST_DATA) + "/" + name;
}

// Runs the program to its end through the shell, with its files in a new temporary directory.
// Given dir_out, the directory is kept and the caller must remove it; otherwise it is gone on
// return.
HeadlessRun run_korvax(std::vector<std::string> args, const std::string& script, bool trace,
                       std::string* dir_out) {
    std::string dir = make_temp_dir();
    // Puts the directory in place of @, at the start or after a colon: with /tmp/d,
    // 229:@/title.bin becomes 229:/tmp/d/title.bin.
    for (auto& a : args)
        if (a.rfind("@/", 0) == 0)
            a = dir + a.substr(1);
        else if (auto at = a.find(":@/"); at != std::string::npos)
            a = a.substr(0, at + 1) + dir + a.substr(at + 2);
    std::string command = shell_quote(KORVAX_BINARY) + " --headless";
    if (!script.empty()) {
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before the program starts.
        std::ofstream(dir + "/input.txt") << script;
        command += " --input " + shell_quote(dir + "/input.txt");
    }
    if (trace) command += " --trace " + shell_quote(dir + "/trace.jsonl");
    for (const auto& a : args) {
        command += ' ';
        command += shell_quote(a);
    }
    command += " >" + shell_quote(dir + "/stdout.txt") + " 2>" + shell_quote(dir + "/stderr.txt");
    HeadlessRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = read_file(dir + "/stderr.txt");
    run.out = read_file(dir + "/stdout.txt");
    // After a failed run the trace stays empty, so tests must assert the status before they index
    // it.
    if (trace && run.status == 0) run.trace = read_trace(dir + "/trace.jsonl");
    if (dir_out)
        *dir_out = dir;
    else
        remove_tree(dir);
    return run;
}

// An empty answer means clips can be tested; otherwise it is the reason they cannot.
std::string why_no_clips() {
#ifndef KORVAX_CLIPS
    return "this build writes no clips";
#else
    if (std::system("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null") != 0)
        return "FFmpeg's tools (ffmpeg, ffprobe) are not installed";
    return "";
#endif
}

// Elsewhere a missing tool just gives false, so the caller can skip; with CI set to true it is
// also a failure, so clip tests cannot drop out there unnoticed.
bool clips_here() {
    const std::string why = why_no_clips();
    const char* ci = std::getenv("CI");
    if (!why.empty() && ci != nullptr && std::strcmp(ci, "true") == 0) ADD_FAILURE() << why;
    return why.empty();
}

// Maps each name ffprobe prints to its value, split at the first equals sign. The -count_frames
// option makes it decode the stream, so nb_read_frames is a real count. If ffprobe prints nothing,
// the map is empty.
std::map<std::string, std::string> probe_clip(const std::string& path) {
    const std::string lines = output_of(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,pix_fmt,r_frame_rate,avg_frame_rate,nb_read_frames,color_space,"
        "color_range:format=duration -of default=noprint_wrappers=1 " +
        shell_quote(path));
    std::map<std::string, std::string> said;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            said[line.substr(0, eq)] = line.substr(eq + 1);
    return said;
}

// Collects stdout only; the exit status is dropped, and a command that cannot be started gives an
// empty string.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void reset_program_state() {
    machine::attach_host(nullptr);
    machine::reset();
    reset_program();
}

// args starts with the program's name, as argv does, but has no null pointer at its end.
bool parse_command_line(const std::vector<const char*>& args, host::Options& options,
                        std::string& error) {
    return host::parse_options(int(args.size()), const_cast<char**>(args.data()), options, error);
}

// Each case must exit with status 2 and print a single short line containing c.says, free of
// control characters.
void expect_usage_errors(const std::vector<UsageCase>& cases) {
    for (const UsageCase& c : cases) {
        // A value taken by mistake must fail at once, not run the race with no end: the program
        // is started with --frames 1 ahead of the case's arguments, and not at all when its
        // command line, read here first, would run more than a few waits.
        std::vector<std::string> args = {"--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv = {"korvax", "--headless"};
        if (!c.script.empty()) argv.insert(argv.end(), {"--input", "input.txt"});
        for (const std::string& a : args) argv.push_back(a.c_str());
        host::Options o;
        std::string error;
        // Negative frames mean a run without end. A command line wrongly taken with 0 to 5 frames
        // still goes on to the run, where the status check fails it.
        if (parse_command_line(argv, o, error) && (o.frames < 0 || o.frames > 5)) {
            ADD_FAILURE() << "taken, to run " << (o.frames < 0 ? "without end" : "long")
                          << "; should say: " << c.says;
            continue;
        }
        HeadlessRun r = run_korvax(args, c.script, false);
        const std::string shown = r.err.substr(0, 300);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown;
        EXPECT_LT(r.err.size(), 400u) << shown;
        // Leaves out the last character, the line's own newline; the empty case is guarded because
        // end() - 1 would be invalid there.
        EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end() - (r.err.empty() ? 0 : 1), [](char ch) {
            return (unsigned char)ch < 0x20 || ch == 0x7F;
        })) << shown;
    }
}

} // namespace korvax::test
