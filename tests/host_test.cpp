// The headless host: virtual time, the input script, stalls, the trace, the command line and
// output files, shown with small programs of the tests' own.
#include "host/common/icon.hpp"
#include "host/common/options.hpp"
#include "host/headless/headless.hpp"
#include "host/headless/input_script.hpp"
#include "host/headless/progress.hpp"
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/keyboard.hpp"
#include "pc98/mouse.hpp"
#include "pc98/palette.hpp"
#include "race/cars.hpp"
#include "support.hpp"
#include "view/track.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace korvax::test {
namespace {

// What the tests' program saw: after each of its waits, the ticks counted and the keys waiting.
struct Seen {
    // Counted before the program's first wait, so it shows which script events came ahead of the
    // program.
    int keys_at_start = 0;
    std::vector<uint16_t> ticks;
    std::vector<int> keys;
    // Filled only by key_reading_program, while ticks and keys are filled only by waiting_program,
    // one entry per wait.
    std::vector<uint16_t> key_words;
};
// The programs append to this and the tests read it after the run, so it must be emptied between
// runs or the counts of two runs add up.
Seen seen;
// For key_reading_program this is a number of keys, not of waits. SetUp does not reset it, so a
// test sets it before each run.
int program_waits = 0;

// Installs the mouse, then waits `program_waits` times (for ever when 0), noting what it sees.
int waiting_program(int) {
    seen.keys_at_start = machine::keys_waiting();
    mouse_install(MOUSE_RATE_CODE);
    // With 0 the loop has no end of its own, and the run stops only if the host ends it, as the
    // frames option does below.
    for (int i = 0; program_waits == 0 || i < program_waits; ++i) {
        // The notes are taken after the wait returns, so entry n - 1 holds the state at the end of
        // wait n.
        wait_vsync(1);
        seen.ticks.push_back(drivers.mouse.tick_count);
        seen.keys.push_back(machine::keys_waiting());
    }
    mouse_remove();
    return 0;
}

// Reads keys without waiting until it has taken `program_waits` of them.
int key_reading_program(int) {
    // The loop never calls wait_vsync, so frame waits cannot bring the script's later keys. It
    // ends only if the host notices the stall and supplies them or stops the run.
    while (int(seen.key_words.size()) < program_waits)
        if (uint16_t k = read_key(); k != 0) seen.key_words.push_back(k);
    return 0;
}

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        seen = Seen{};
    }
    void TearDown() override { reset_program_state(); }
    // Runs a program under the headless host and returns the host's status. An empty script leaves
    // input_path unset, so no input file is written.
    int run(host::ProgramEntry entry, const std::string& script,
            std::function<void(host::Options&)> tweak = {}) {
        host::Options o;
        o.headless = true;
        if (!script.empty()) {
            o.input_path = dir + "/input.txt";
            // The stream is a temporary that closes at the end of this statement, so the script is
            // complete on disk before the host opens it.
            std::ofstream(o.input_path) << script;
        }
        // The tweak comes last, so it can override what was set above; an empty std::function
        // tests false and is skipped.
        if (tweak) tweak(o);
        return host::run_headless(o, entry);
    }
    TempDir temp; // one folder for the whole test, however often it starts again
    // Members are initialised in the order they are declared, so temp must stay above dir for its
    // path to exist here.
    const std::string dir = temp.path;
};

TEST_F(Headless, MouseTicksFollowVirtualTime) {
    struct Case {
        double hz;
        int waits;
    } cases[] = {{56.424, 600}, {60.0, 600}, {30.0, 100}};
    for (const Case& c : cases) {
        // The cases share one test body, so each needs its own fresh start. Without it seen.ticks
        // would keep the last case's entries and the size check would fail.
        SetUp();
        program_waits = c.waits;
        ASSERT_EQ(run(waiting_program, "", [&](host::Options& o) { o.hz = c.hz; }), 0);
        ASSERT_EQ(seen.ticks.size(), size_t(c.waits));
        // The rate becomes a whole number of millihertz, so the expected ticks come from exact
        // integer division. Rounding matters because 56.424 * 1000 may land just beside 56424 in
        // floating point.
        const int64_t mhz = std::llround(c.hz * 1000);
        // The mouse ticks 120 times a second and n waits last n * 1000 / mhz seconds. At 56.424
        // Hz, wait 1 gives 120000 / 56424 = 2 ticks and wait 600 gives 72000000 / 56424 = 1276. At
        // 60 Hz a tick falls exactly on the end of each wait and must be counted.
        for (int n = 1; n <= c.waits; ++n) // every tick with k * mhz <= n * 120000 has fired
            ASSERT_EQ(seen.ticks[size_t(n - 1)], n * 120000 / mhz) << c.hz << " Hz, wait " << n;
        TearDown();
    }
}

TEST_F(Headless, EventsTakeEffectAtTheEndOfTheirWait) {
    program_waits = 6;
    ASSERT_EQ(run(waiting_program, "0 key a\n3 key b\n3 key c\n"), 0);
    EXPECT_EQ(seen.keys_at_start, 1) << "events at 0 come before the program starts";
    // The program never takes a key, so the count only grows. Entry 2 belongs to wait 3, where b
    // and c arrive together and join the a that was there from the start.
    EXPECT_EQ(seen.keys, (std::vector<int>{1, 1, 3, 3, 3, 3}));
}

TEST_F(Headless, TheKeyBufferHoldsSixteenKeys) {
    std::string script;
    // Twenty keys, a to t, come before the program starts, four more than the buffer holds. The
    // test checks how many remain, not which.
    for (int i = 0; i < 20; ++i) script += "0 key " + std::string(1, char('a' + i)) + "\n";
    program_waits = 1;
    ASSERT_EQ(run(waiting_program, script), 0);
    EXPECT_EQ(seen.keys_at_start, 16);
}

TEST_F(Headless, AStallBringsTheNextKeyAtOnce) {
    program_waits = 3; // three keys, read without a single wait
    // The mouse event stands first in the script but has the latest time, and the keys must still
    // come in order of theirs. The program never waits, so waits 500, 7000 and 8000 are reached
    // only through stalls.
    ASSERT_EQ(run(key_reading_program,
                  "9000 mouse left down\n500 key x\n7000 key RETURN\n8000 key 0x3A00\n"),
              0);
    // The low byte of a key word is its character, 0x78 for x and 0x0D for RETURN. The key
    // scripted as the raw word 0x3A00 reaches the program as 0x3A05, with its high byte kept.
    EXPECT_EQ(seen.key_words, (std::vector<uint16_t>{0x2A78, 0x1C0D, 0x3A05}));
}

TEST_F(Headless, AStallWithNoKeyLeftEndsTheRun) {
    // The program wants two keys and the script has one, so the second read stalls with nothing
    // left to bring.
    program_waits = 2;
    ::testing::internal::CaptureStderr();
    int status = run(key_reading_program, "5 key q\n", [&](host::Options& o) {
        // The wait number -1 asks for a shot at the stall instead of at a numbered wait.
        o.shots.push_back({-1, dir + "/stall.png"});
    });
    // The capture ends before the first check, so messages from failed checks go to the real
    // stderr.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen.key_words.size(), 1u);
    EXPECT_NE(err.find("waits for a key"), std::string::npos) << err;
    // One newline means the stall is reported once, although the program keeps polling for a key.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    struct stat st {};
    EXPECT_EQ(stat((dir + "/stall.png").c_str(), &st), 0) << "the stall shot is written";
}

TEST_F(Headless, FramesStopsBeforeTheNextWait) {
    // The program would wait for ever, so the frames limit alone ends this run.
    program_waits = 0;
    ASSERT_EQ(run(waiting_program, "",
                  [&](host::Options& o) {
                      o.frames = 25;
                      o.trace_path = dir + "/trace.jsonl";
                  }),
              0);
    EXPECT_EQ(seen.ticks.size(), 25u) << "wait 25 runs whole; the run stops as wait 26 would begin";
    auto trace = read_trace(dir + "/trace.jsonl");
    // The trace has one record per wait that ran, numbered from 1, so wait 26 leaves none.
    ASSERT_EQ(trace.size(), 25u);
    EXPECT_EQ(trace.front().v, 1u);
    EXPECT_EQ(trace.back().v, 25u);
    // Vectors compare in order, so this fixes the order of the fields in a record as well as their
    // names.
    EXPECT_EQ(trace[0].keys, (std::vector<std::string>{"v", "rng", "cars", "order", "draw", "fin",
                                                       "pib", "flag", "board", "pal", "click"}));
}

// The progress line on a clock of the test's own.
std::chrono::steady_clock::time_point progress_now;
// Handed to ProgressLine as its clock, so time moves only when the test changes progress_now and
// the result does not depend on the machine's speed.
std::chrono::steady_clock::time_point progress_clock() {
    return progress_now;
}

TEST(ProgressLine, ShowsTheLeadersLapsOnlyOnceTheRunHasLastedASecond) {
    using namespace std::chrono_literals;
    reset_program_state();
    // The leader is deliberately not car 0: a line that took its laps from car 0 would show 11
    // instead of 12.
    race.running_order[0] = 7; // car 7 leads on lap 12, car 0 is a lap behind
    race.cars[7].laps = 12;
    race.cars[0].laps = 11;
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into memory, but text and size are brought up to date only by fflush or
    // fclose, so one of them comes before each look at the text.
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    {
        progress_now = {};
        // The line lives in an inner block because its end writes a last wipe to out, which must
        // still be open then. The clock is set to zero before the line is made.
        host::ProgressLine line(true, progress_clock, out);
        int64_t wait = 0;
        // The calls run from 0 to 990 ms in steps of 10 ms, 100 calls that bring wait to 6400. The
        // clock then stands at exactly one second, and the call after the loop is the first that
        // may print.
        for (; progress_now < std::chrono::steady_clock::time_point(1s); progress_now += 10ms)
            line.at_wait(wait += 64, 0, 1);
        // Nothing has been shown yet, so clearing must write nothing either, not even the wipe
        // sequence.
        line.clear();
        std::fflush(out);
        EXPECT_EQ(std::string(text, size), "") << "a run that ends within its first second";
        line.at_wait(wait += 64, 1, 2);
        std::fflush(out);
        EXPECT_EQ(std::string(text, size), "\rkorvax: wait " + std::to_string(wait) +
                                               ", leader's laps 12/53, outputs written 1/2\x1b[K");
    }
    std::fclose(out);
    // The shown text also ends in the erase sequence, but with a digit before it. The carriage
    // return in these four characters is what tells the final wipe apart.
    EXPECT_EQ(std::string(text, size).substr(size - 4), "\r\x1b[K") << "wiped as the run ends";
    // The buffer of open_memstream belongs to the caller and may be freed only once the stream is
    // closed.
    std::free(text);
    reset_program_state();
}

TEST(HostOptions, HostOptionsAreTakenAndTheRestCounted) {
    struct Case {
        std::vector<const char*> args;
        // The count includes the program's name, so 1 means no arguments of its own. The host's
        // options, their values and the "--" are not counted.
        int program_argc;
    } cases[] = {
        {{"korvax", "--headless"}, 1},
        {{"korvax", "--headless", "x"}, 2},
        {{"korvax", "--headless", "--", "x"}, 2},
        {{"korvax", "--headless", "--", "--seed"}, 2},
        {{"korvax", "x", "--headless", "y"}, 4},
        {{"korvax", "--seed", "7", "--headless", "--"}, 1},
    };
    // Taking options ends at the first argument of the program or at "--". In "x --headless y" the
    // option comes after x, so it goes to the program and the count is 4.
    for (auto& c : cases) {
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
        EXPECT_EQ(o.program_argc, c.program_argc) << c.args.back();
    }
}

TEST(HostOptions, ResultsTakesAFormOrNothingAndLeavesOptionsAndProgramArgumentsBe) {
    using host::ResultsForm;
    struct Case {
        std::vector<const char*> args;
        // The form is optional. A bare --results means text, even after an earlier "--results
        // json", and a following word that is an option, such as --seed, is not taken as the form.
        ResultsForm form;
        int program_argc;
    } cases[] = {
        {{"korvax"}, ResultsForm::none, 1},
        {{"korvax", "--results"}, ResultsForm::text, 1},
        {{"korvax", "--results", "json"}, ResultsForm::json, 1},
        {{"korvax", "--results", "json", "--results"}, ResultsForm::text, 1},
        {{"korvax", "--results", "text", "--", "json"}, ResultsForm::text, 2},
        {{"korvax", "--results", "--seed", "5"}, ResultsForm::text, 1},
        {{"korvax", "--results", "json", "--", "x"}, ResultsForm::json, 2},
    };
    for (auto& c : cases) {
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
        EXPECT_EQ(o.results, c.form) << c.args.back();
        // Asking for results turns on headless by itself; no row names --headless.
        EXPECT_EQ(o.headless, c.form != ResultsForm::none) << c.args.back();
        EXPECT_EQ(o.program_argc, c.program_argc) << c.args.back();
    }
}

TEST(HostOptions, HelpListsEveryOptionOfTheTableAndEachIsTaken) {
    const std::string help = host::usage_text();
    for (const host::HostOption& option : host::host_options()) {
        SCOPED_TRACE(option.name);
        // The value is the placeholder shown in the help. It is an empty string, not null, when
        // the option has none, since its first character is read here.
        const std::string value = *option.value ? std::string(" ") + option.value : "";
        std::string shown = std::string("\n  ") + option.name + value;
        if (option.also != nullptr) shown += std::string(", ") + option.also + value;
        // The name column is 21 characters wide, and the limit is 22 because shown begins with a
        // newline. A longer entry puts its description on the next line.
        EXPECT_NE(help.find(shown + (shown.size() <= 22 ? " " : "\n")), std::string::npos) << help;
        // Alone, an option that takes a value asks for it; any other is taken, in either spelling.
        for (const char* spelling : {option.name, option.also}) {
            if (spelling == nullptr) continue;
            host::Options o;
            std::string error;
            const bool taken = parse_command_line({"korvax", spelling}, o, error);
            // Only options that must have a value are refused alone; one whose value is optional
            // is taken.
            EXPECT_EQ(taken, option.takes != host::Takes::value) << spelling << ": " << error;
            if (!taken) {
                // The message gives the option's main name, even when the other spelling was
                // typed.
                EXPECT_EQ(error, std::string("option ") + option.name + " needs a value");
            }
        }
        // Nothing else spells it: no one-dash form it does not list.
        host::Options o;
        std::string error;
        // Adding 1 to the name skips its first dash, turning "--fps" into "-fps". The check is
        // left out where the table lists that very form as the second spelling.
        if (option.also == nullptr || std::string(option.also) != option.name + 1) {
            EXPECT_FALSE(parse_command_line({"korvax", option.name + 1}, o, error));
        }
    }
}

TEST(HostOptions, ScreensaverTargetsInEitherSpelling) {
    using host::Target;
    struct Case {
        std::vector<const char*> args;
        Target target;
        // The id stays as typed in the options, in decimal or hex; turning it into a number is the
        // work of parse_window_id.
        const char* window_id;
        bool fps = false;
    } cases[] = {
        {{"korvax"}, Target::own_window, ""},
        {{"korvax", "-root"}, Target::root, ""},
        {{"korvax", "--root", "--hz", "90"}, Target::root, ""},
        {{"korvax", "-window-id", "0x1a00007"}, Target::window_id, "0x1a00007"},
        {{"korvax", "--window-id", "4194311"}, Target::window_id, "4194311"},
        {{"korvax", "--root", "-window"}, Target::own_window, ""},
        {{"korvax", "--overlay"}, Target::overlay, ""},
        {{"korvax", "--overlay", "--background"}, Target::background, ""},
        {{"korvax", "-root", "-fps"}, Target::root, "", true},
        {{"korvax", "--fps", "-window-id", "0x1a00007"}, Target::window_id, "0x1a00007", true},
    };
    for (auto& c : cases) {
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
        // The last target given wins: "--root -window" ends as own_window, and "--overlay
        // --background" as background.
        EXPECT_EQ(o.target, c.target) << c.args.back();
        EXPECT_EQ(o.window_id, c.window_id) << c.args.back();
        EXPECT_EQ(o.fps, c.fps) << c.args.back();
        EXPECT_EQ(o.program_argc, 1) << c.args.back();
    }
}

TEST(HostOptions, WindowIdsInDecimalOrHex) {
    struct Case {
        const char* text;
        bool ok;
        // The accepted range is 1 to 4294967295, the whole of 32 bits without zero. The id is
        // compared only for rows that parse.
        uint32_t id;
    } cases[] = {
        {"4194311", true, 4194311},
        {"0x400007", true, 0x400007},
        {"0XABCDEF", true, 0xABCDEF},
        {"4294967295", true, ~0u},
        {"0xffffffff", true, ~0u},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"0", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {"12abc", false, 0},
        {"0x12g", false, 0},
        {" 12", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        // The whole text must be the number, so signs, leading spaces, trailing letters and a bare
        // "0x" are refused.
        EXPECT_EQ(host::parse_window_id(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

TEST(HostCommandLine, BadInputGetsOneLineAndStatusTwo) {
    expect_usage_errors({
        {{"--frobnicate"}, "", "unknown option '--frobnicate'"},
        {{"--seed", "4294967296"}, "", "--seed"},
        {{"--frames"}, "", "needs a value"},
        {{"--shot", "12"}, "", "--shot"},
        {{"--window-id"}, "", "needs a value"},
        {{"--root"}, "", "cannot go with --root"},
        {{"--overlay"}, "", "--overlay or --background"},
        {{}, "# fine\n10 key a\n\n20 key NOSUCHKEY\n", "input.txt:4:"},
        {{}, "10 mouse middle down\n", "input.txt:1:"},
        {{}, "ten key a\n", "input.txt:1:"},
    });
}

TEST(HostCommandLine, HelpListsTheOptionsAndRunsNothing) {
    std::string dir;
    // The "@" stands for the run's own folder, returned through dir. The test that asks for the
    // folder also removes it.
    HeadlessRun r = run_korvax({"--help", "--trace", "@/never.jsonl"}, "", false, &dir);
    EXPECT_EQ(r.status, 0);
    // Help ends the run before the trace is written, even though --trace was given as well.
    EXPECT_EQ(read_file(dir + "/never.jsonl"), "");
    remove_tree(dir);
}

TEST(HostCommandLine, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
    std::string dir;
    // The shot goes to a folder that does not exist, while the GIF's path is usable. The failed
    // shot must make the run take back the GIF too.
    HeadlessRun r =
        run_korvax({"--frames", "10", "--shot", "5:@/missing/shot.png", "--record", "@/run.gif"},
                   "", true, &dir);
    // A failed output gives status 1, apart from the 2 that bad input gets.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing/shot.png"), std::string::npos) << r.err;
    // Only what the test harness put there may remain: no trace, no GIF, no partial files.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
    remove_tree(dir);
}

TEST(HostRecord, TheGifLoopsAndKeepsThePace) {
    std::string dir;
    HeadlessRun r = run_korvax(
        {"--seed", "1234", "--frames", "700", "--record", "@/run.gif", "--planes", "700:@/p.bin"},
        "", true, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = dir + "/run.gif";
    EXPECT_EQ(read_file(path).substr(0, 6), "GIF89a");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The GIF gets the permissions of an ordinarily created file: with a umask of 022 this is
    // 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    int total = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        // Delays are in hundredths of a second. Many viewers slow down frames with a delay below
        // 2, which would spoil the pace.
        EXPECT_GE(gcb.DelayTime, 2) << "frame " << i;
        total += gcb.DelayTime;
    }
    // Looping is stored in an application extension. The library keeps extensions found before an
    // image with that image and those after the last image with the file, so both places are
    // searched.
    bool loops = false;
    for (int i = 0; i < gif->ExtensionBlockCount; ++i)
        loops |= gif->ExtensionBlocks[i].Function == APPLICATION_EXT_FUNC_CODE;
    for (int i = 0; !loops && i < gif->ImageCount; ++i)
        for (int j = 0; j < gif->SavedImages[i].ExtensionBlockCount; ++j)
            loops |= gif->SavedImages[i].ExtensionBlocks[j].Function == APPLICATION_EXT_FUNC_CODE;
    EXPECT_TRUE(loops);
    EXPECT_GT(gif->ImageCount, 40) << "the fades show step by step, but no two frames within 2 cs";
    // 700 waits at 56.424 Hz last 12.41 s: the delays add up to the run's time, rounding carried.
    EXPECT_NEAR(total, 1241, 1);

    // Frames carry only what changed: laid one over the other they end in the last wait's screen.
    std::vector<uint32_t> canvas(640 * 400, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        // A frame's own colour map goes before the file's shared one, as the GIF format has it.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const GifColorType& c = map->Colors[image.RasterBits[y * d.Width + x]];
                // A frame covers only its own rectangle, so Top and Left move its pixels to their
                // place. Pixels outside it keep what earlier frames drew.
                canvas[(d.Top + y) * 640 + d.Left + x] =
                    uint32_t(c.Red << 16 | c.Green << 8 | c.Blue);
            }
    }
    const std::string planes = read_file(dir + "/p.bin");
    // Four planes of one bit per pixel, each 80 bytes a row for 400 rows.
    ASSERT_EQ(planes.size(), 4u * 32000);
    const auto& pal = r.trace.back().pal;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            int index = 0;
            // Plane p gives bit p of the colour index, and the highest bit of a byte is the
            // leftmost pixel. For x = 9, y = 1 the byte is 81 within each plane and the mask 0x40;
            // set in planes 0 and 2, it gives index 5.
            for (int p = 0; p < 4; ++p)
                if (uint8_t(planes[size_t(p * 32000 + y * 80 + x / 8)]) & (0x80 >> (x % 8)))
                    index |= 1 << p;
            // The palette holds blue, green and red in that order, each from 0 to 15. Multiplying
            // by 17 stretches that to 0 to 255, since 15 * 17 = 255.
            uint32_t want = pal[size_t(3 * index + 2)] * 17 << 16 |
                            pal[size_t(3 * index + 1)] * 17 << 8 | pal[size_t(3 * index)] * 17;
            ASSERT_EQ(canvas[size_t(y * 640 + x)], want) << x << "," << y;
        }
    DGifCloseFile(gif, &error);
    remove_tree(dir);
}

} // namespace
} // namespace korvax::test

namespace korvax::test {
namespace {

using namespace std::string_literals;

TEST(HostAssets, DumpedAsTheProgramHoldsThem) {
    std::string dir;
    HeadlessRun r = run_korvax({"--dump-assets", "@/assets"}, "", false, &dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sheet = read_file(dir + "/assets/car_sprites.bin");
    const std::string signs = read_file(dir + "/assets/flag_images.bin");
    const std::string font = read_file(dir + "/assets/text_font.bin");
    const std::string icon = read_file(dir + "/assets/korvax-64.png");
    // The files are in memory by now, so the folder can go before the checks that might end the
    // test early.
    remove_tree(dir);
    // A 64x64 PNG of 8-bit RGBA.
    EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n"s);
    // Offset 12 skips the 8-byte signature and the chunk's 4-byte length. The s suffix keeps the
    // zero bytes, where a plain C string would end at the first one.
    EXPECT_EQ(icon.substr(12, 14), "IHDR\0\0\0\x40\0\0\0\x40\x08\x06"s);
    ASSERT_EQ(sheet, std::string(reinterpret_cast<const char*>(car_sprites), CAR_SHEET_BYTES));
    // The file holds two images back to back, the running one first and the finished one after it.
    ASSERT_EQ(signs.size(), 2u * FLAG_IMAGE_BYTES);
    EXPECT_EQ(signs.substr(0, FLAG_IMAGE_BYTES),
              std::string(reinterpret_cast<const char*>(flag_image_running), FLAG_IMAGE_BYTES));
    EXPECT_EQ(signs.substr(FLAG_IMAGE_BYTES),
              std::string(reinterpret_cast<const char*>(flag_image_finished), FLAG_IMAGE_BYTES));
    // Each of the 128 codes has 8 bytes, so the glyph of code c starts at c * 8, for example 520
    // for 65.
    ASSERT_EQ(font.size(), 128u * 8);
    EXPECT_EQ(font.substr(65 * 8, 8), "\x38\x44\x82\x82\xFE\x82\x82\x00"s) << "capital A";
    EXPECT_EQ(font.substr(0, 33 * 8), std::string(33 * 8, '\0')) << "codes 0..32 are blank";
    EXPECT_EQ(font.substr(123 * 8), std::string(5 * 8, '\0')) << "codes 123..127 are blank";
}

TEST(HostAssets, TheIconIsTheCarOnAClearGround) {
    const std::vector<uint32_t> small = host::icon_pixels(32), large = host::icon_pixels(64);
    ASSERT_EQ(small.size(), 32u * 32);
    ASSERT_EQ(large.size(), 64u * 64);
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t p = small[size_t(y) * 32 + size_t(x)];
            // At this size a pixel is either fully clear or fully opaque; partial cover comes only
            // from sizes that need averaging.
            EXPECT_TRUE(p >> 24 == 0 || p >> 24 == 0xFF);
            opaque += p >> 24 == 0xFF;
            // One pixel of each 2 by 2 block is compared, the lower left: x = 3, y = 5 looks at
            // row 11, column 6.
            EXPECT_EQ(large[size_t(2 * y + 1) * 64 + size_t(2 * x)], p) << "drawn twice over";
            // Car image 0's colour index through the race palette, or clear for colour 0.
            int c = 0;
            // The car fills rows 2 to 29. Each row has 16 bytes, 4 for each plane in turn, so x =
            // 9, y = 3 in plane 2 is byte 16 + 8 + 1 = 25 with mask 0x40. The row test comes first
            // because y - 2 would wrap round for the top two rows.
            for (int plane = 0; plane < 4; ++plane)
                if (y >= 2 && y < 30 &&
                    (car_sprites[size_t(y - 2) * 16 + 4 * size_t(plane) + size_t(x / 8)] &
                     (0x80 >> (x % 8))))
                    c |= 1 << plane;
            const uint8_t* bgr = palettes + PALETTE_RACE * PALETTE_BYTES + 3 * c;
            // Colour 0 becomes 0 with no alpha, while a drawn black would be 0xFF000000, so the
            // two stay distinct.
            uint32_t want = c == 0 ? 0
                                   : 0xFF000000u | uint32_t(bgr[2] * 17) << 16 |
                                         uint32_t(bgr[1] * 17) << 8 | uint32_t(bgr[0] * 17);
            EXPECT_EQ(p, want) << x << "," << y;
        }
    // If the car's image were blank, both sides of the comparison above would agree on clear
    // pixels; this count rules that out.
    EXPECT_GT(opaque, 300);
    EXPECT_EQ(small[0], 0u) << "the corners are clear";

    for (int size : host::ICON_SIZES) {
        const std::vector<uint32_t> icon = host::icon_pixels(size);
        ASSERT_EQ(icon.size(), size_t(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint32_t want = 0;
                if (size % 32 == 0) {
                    // Whole multiples of 32 only repeat pixels: at size 64, row 5 comes from row 5
                    // * 32 / 64 = 2.
                    want = small[size_t(y * 32 / size) * 32 + size_t(x * 32 / size)];
                } else {
                    // The 32-pixel icon drawn `size` times over, averaged back down in blocks of
                    // 32 by 32: the icon pixel's cover of the car worked out the long way.
                    int64_t drawn = 0, sum[3] = {};
                    for (int by = y * 32; by < y * 32 + 32; ++by)
                        for (int bx = x * 32; bx < x * 32 + 32; ++bx) {
                            // The enlarged picture is size * 32 pixels wide. At size 48, icon
                            // column 1 covers bx 32 to 63, of which 32 to 47 fall in small column
                            // 0 and 48 to 63 in column 1.
                            const uint32_t p = small[size_t(by / size) * 32 + size_t(bx / size)];
                            // Clear pixels add to neither the count nor the sums; otherwise their
                            // zeros would darken the car's edges.
                            if (p == 0) continue;
                            ++drawn;
                            for (int k = 0; k < 3; ++k) sum[k] += p >> (16 - 8 * k) & 0xFF;
                        }
                    if (drawn != 0) {
                        // Alpha is the drawn share of the block's 1024 samples, rounded to
                        // nearest: 512 drawn gives (130560 + 512) / 1024 = 128.
                        want = uint32_t((drawn * 255 + 512) / 1024) << 24;
                        // Colour is averaged over the drawn samples alone, and adding drawn / 2
                        // rounds to nearest. With 512 drawn, half of them red 255 and half red 0,
                        // this gives (65280 + 256) / 512 = 128.
                        for (int k = 0; k < 3; ++k)
                            want |= uint32_t((sum[k] + drawn / 2) / drawn) << (16 - 8 * k);
                    }
                }
                ASSERT_EQ(icon[size_t(y) * size + size_t(x)], want)
                    << size << ": " << x << "," << y;
            }
    }
}

} // namespace
} // namespace korvax::test
