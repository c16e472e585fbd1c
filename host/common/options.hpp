// The host's command line: host options are taken here; whatever follows goes to the program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvax::host {

// The program's entry as a host runs it: the argument count the program is meant to see.
using ProgramEntry = int (*)(int argc);

// How the window scales the picture (see host/scaler.hpp).
enum class Filter {
    sharp,   // the largest whole factor nearest-neighbour, the rest a linear blend
    nearest, // every window pixel shows the picture pixel nearest its centre
    integer, // whole factors only, letterboxed
};

// What --record writes, told by its file's extension: a GIF (also without an extension), an MP4
// (H.264) or a WebM (VP9).
enum class RecordKind { gif, mp4, webm };

struct Shot {
    int64_t wait = 0; // -1: the first stall waiting for a key
    std::string path;
};

// Where the picture goes: a window of our own; as a screensaver's module, a window someone else
// made (the root window, or one named by its id); or, on a Wayland compositor, a layer of its own
// on every output (the overlay, which ends at the first input, or the background).
enum class Target { own_window, root, window_id, overlay, background };

// What --results prints at the end of the race; none when it was not asked for.
enum class ResultsForm { none, text, json };

struct Options {
    bool headless = false;
    Target target = Target::own_window;
    std::string window_id; // as given; the X host reads it (decimal or 0x hex)
    bool help = false;
    bool version = false;
    bool seed_given = false; // false: the clock gives the race
    uint32_t seed = 0;
    bool new_race = false; // --new-race: the clock gives the race, whatever --seed says
    double hz = 56.424;
    bool hz_display = false; // --hz display: the rate the window's display refreshes at
    bool stats = false;
    std::string input_path;
    int64_t frames = -1; // -1: no limit
    std::string trace_path;
    std::vector<Shot> shots;
    std::vector<Shot> plane_dumps;
    std::string record_path;
    int64_t record_from = 1, record_to = -1; // the waits the recording shows; -1: to the end
    RecordKind record_kind = RecordKind::gif;
    int quality = 0;                         // --quality: 1..100, a lossy clip; 0: lossless
    ResultsForm results = ResultsForm::none; // asked for, it implies the headless run
    std::string dump_assets_dir;
    // a picture on a screen (a window, a screensaver module)
    bool aspect_4_3 = false;
    Filter filter = Filter::sharp;
    bool fps = false; // the frames a second, late and dropped, and the CPU, in a corner
    // a window of our own only
    int scale = 0; // 0: the largest that fits
    bool fullscreen = false;
    int program_argc = 1;
};

// Where a host option means something: the part of --help that lists it, and where it is refused.
enum class Scope {
    any,           // every host
    screen,        // a picture on a screen (a window, a module, the layers): refused headless
    window,        // the window of our own: refused headless, in a module and on the layers
    module,        // a screensaver's module
    layers,        // a Wayland compositor's layers
    headless,      // starts a run without a window, or does without one (--dump-assets)
    headless_only, // an input or output of virtual time: refused without --headless
};

// What follows an option on the command line.
enum class Takes {
    nothing,
    value,         // the next argument, whatever it is, but not an empty one
    optional_word, // the next argument unless it is an option (or "--"): then a word the option
                   // knows (--results json), any other word refused
};

// One host option, as the command line takes it and --help (and so the manual page and the README)
// shows it.
struct HostOption {
    const char* name; // "--seed"
    Takes takes;
    const char* value; // how --help shows the value ("N", "[json]"); "" when it takes none
    Scope scope;
    // Its other spelling, or null: "-h", or with one dash ("-root") as a screensaver starts its
    // modules.
    const char* also;
    const char* help; // its lines of --help, '\n' between them
    // The values it takes where they are few or in a range, as every document shows them: words
    // and ranges ("1..16") between '|' ("1..1000|display"); "" for a file, a wait, any number.
    const char* choices;
    const char* wants; // what a refused value should have been: "--seed wants WANTS, not '+5'"
    // Takes the value into `options` (null for an option that takes nothing, and for an optional
    // word that is absent); false when the value is refused, or is not the option's word.
    bool (*take)(const char* value, Options& options);
};

// The host options, in the order --help lists them.
std::span<const HostOption> host_options();

// A key or a button as the program takes it, in short.
struct KeyHelp {
    const char* input; // "TAB", "left button"
    const char* help;  // its lines of --help, '\n' between them
    const char* brief; // a few words, for a line that shows every key at once (the page's)
};

// The keys and buttons, in the order --help lists them.
std::span<const KeyHelp> key_help();

// Parses argv. On a usage error returns false and sets `error` to one line (no newline).
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// A window id as a screensaver writes it: decimal, or hexadecimal after 0x. False if it is not
// one (empty, a sign, other characters, zero, or more than 32 bits).
bool parse_window_id(const std::string& text, uint32_t& id);

// The text of --help, written from host_options(), with the keys after the options.
const char* usage_text();

// What --version says: "korvax VERSION" and a newline.
const char* version_text();

} // namespace korvax::host
