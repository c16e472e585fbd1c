// The host's command line: one table of the host options takes them and writes --help; the first
// bare word (or everything after a lone "--") and the rest go to the program, which only ever
// counts them.
#include "host/common/options.hpp"

#include "host/common/parse.hpp"

#include <cctype>
#include <cstring>
#include <utility>

namespace korvax::host {

namespace {

// Compares contents, as == on two char pointers would compare addresses. Neither may be null, so
// take_results tests for an absent word before it calls this.
bool is(const char* value, const char* word) {
    return std::strcmp(value, word) == 0;
}

// One function for each bool member named in the table, so that a plain flag needs no function of
// its own. The value goes unread, because take_option passes null for an option that takes
// nothing, and there is nothing to refuse.
template <bool Options::*flag> bool set(const char*, Options& o) {
    o.*flag = true;
    return true;
}

// Copies the value unchecked. take_option has already turned away an empty one, so an empty member
// still means that the option was not given; check_together relies on that for dump_assets_dir.
// Given twice, the later value stands.
template <std::string Options::*text> bool keep(const char* value, Options& o) {
    o.*text = value;
    return true;
}

// Splits "WHEN:PATH" at the first colon, so the path may hold colons itself: "12:a:b.png" is wait
// 12 and path "a:b.png". A missing colon or an empty path is refused.
bool parse_shot(const std::string& text, bool allow_stall, Shot& shot) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    std::string when = text.substr(0, colon);
    shot.path = text.substr(colon + 1);
    // -1 stands for the stall and cannot clash with a numbered wait, whose range begins at 0.
    // Without allow_stall the word goes on to be read as a number.
    if (allow_stall && when == "stall") {
        shot.wait = -1;
        return true;
    }
    return parse_whole(when, 0, INT64_MAX, shot.wait);
}

// What follows the last dot of a path's last part, in lower case; empty when there is none (a dot
// that begins the name, as in ".hidden", begins no extension).
std::string extension_of(const std::string& path) {
    // The dot must lie beyond the first character of the last part. In "out.d/clip" the name
    // begins at 6 and the dot is at 3, so there is no extension; in "a/.hidden" both are at 2,
    // with the same result. "clip." gives an empty one too, as nothing follows its dot.
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= name) return "";
    std::string extension = path.substr(dot + 1);
    // The cast matters for bytes above 0x7F in a path: where char is signed they are negative, and
    // std::tolower is undefined for those.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A shot is a PNG, a plane dump any file; a name that says it is another kind is refused.
bool take_shot(const char* value, bool allow_stall, std::vector<Shot>& shots) {
    // Filled in a local first, so that a refused value adds nothing to the list.
    Shot shot;
    if (!parse_shot(value, allow_stall, shot)) return false;
    const std::string extension = extension_of(shot.path);
    // allow_stall also tells the two callers apart: it is true for --shot, whose file must be a
    // PNG, and false for --planes, whose file may have any extension.
    if (allow_stall && !extension.empty() && extension != "png") return false;
    shots.push_back(shot);
    return true;
}

// A recording's kind by its name; false when the name's extension is that of another kind of file.
bool record_kind_of(const std::string& path, RecordKind& kind) {
    // The empty entry makes a name with no extension a GIF. The names are in lower case because
    // extension_of returns them so: "Run.MP4" matches "mp4".
    static constexpr std::pair<const char*, RecordKind> kinds[] = {{"", RecordKind::gif},
                                                                   {"gif", RecordKind::gif},
                                                                   {"mp4", RecordKind::mp4},
                                                                   {"webm", RecordKind::webm}};
    const std::string extension = extension_of(path);
    for (const auto& [name, k] : kinds)
        if (extension == name) {
            kind = k;
            return true;
        }
    return false;
}

// The waits and the file of --record: "FILE", or "N-M:FILE" for the waits N to M only.
bool take_waits_and_path(const char* value, Options& o) {
    const std::string text = value;
    // Starts from the whole run and the whole text as path. This also wipes the range of an
    // earlier --record, so "--record 3-10:a.gif --record b.gif" records b.gif from wait 1 to the
    // end.
    o.record_from = 1;
    o.record_to = -1;
    o.record_path = text;
    const auto colon = text.find(':'), dash = text.find('-');
    // A range needs a dash before the first colon. "my-clip.gif" has no colon and "a:b-c.gif" has
    // its dash after it, so both are plain paths.
    if (colon == std::string::npos || dash == std::string::npos || dash > colon) return true;
    int64_t from = 0, to = 0;
    // N is read first because it is the lower bound for M: "3-10:" passes, "10-3:" does not. The
    // upper bound leaves room to add one to a wait without overflow.
    if (!parse_whole(std::string_view(text).substr(0, dash), 1, INT64_MAX - 1, from) ||
        !parse_whole(std::string_view(text).substr(dash + 1, colon - dash - 1), from, INT64_MAX - 1,
                     to))
        return text.find_first_not_of("0123456789") != dash; // not a range after all
    if (colon + 1 >= text.size()) return false;
    o.record_from = from;
    o.record_to = to;
    o.record_path = text.substr(colon + 1);
    return true;
}

// The file's extension tells the recording's kind.
bool take_record(const char* value, Options& o) {
    // The path must be settled first, since the kind is read from it: "1-5:run.mp4" leaves
    // "run.mp4", an MP4.
    if (!take_waits_and_path(value, o)) return false;
    return record_kind_of(o.record_path, o.record_kind);
}

// The range begins at 1 because 0 in Options means lossless; check_together reads a quality other
// than 0 as the option having been given.
bool take_quality(const char* value, Options& o) {
    int64_t n = 0;
    if (!parse_whole(value, 1, 100, n)) return false;
    o.quality = int(n);
    return true;
}

// Read as 64 bits, since the upper limit does not fit a signed 32-bit int; within the range the
// cast to uint32_t loses nothing. 0 is a seed like the others, so seed_given has to say whether
// one was given.
bool take_seed(const char* value, Options& o) {
    int64_t n = 0;
    if (!parse_whole(value, 0, 4294967295, n)) return false;
    o.seed = uint32_t(n);
    o.seed_given = true;
    return true;
}

// The flag is written on both paths, so a later rate undoes an earlier "display": "--hz display
// --hz 60" ends with the rate 60. With "display", o.hz keeps the value it had.
bool take_hz(const char* value, Options& o) {
    o.hz_display = is(value, "display");
    return o.hz_display || parse_decimal(value, 1.0, 1000.0, o.hz);
}

// 0 is refused here because in Options it means the largest window that fits.
bool take_scale(const char* value, Options& o) {
    int64_t n = 0;
    if (!parse_whole(value, 1, 16, n)) return false;
    o.scale = int(n);
    return true;
}

bool take_filter(const char* value, Options& o) {
    static constexpr std::pair<const char*, Filter> names[] = {
        {"sharp", Filter::sharp}, {"nearest", Filter::nearest}, {"integer", Filter::integer}};
    for (const auto& [name, filter] : names)
        if (is(value, name)) {
            o.filter = filter;
            return true;
        }
    return false;
}

// Both spellings are checked before the member is written, so a refused value changes nothing.
bool take_aspect(const char* value, Options& o) {
    if (!is(value, "4:3") && !is(value, "1:1")) return false;
    o.aspect_4_3 = is(value, "4:3");
    return true;
}

// The word is optional, so value may be null, which means text. Setting headless here is what lets
// "--results" stand without "--headless", together with the options that need a headless run.
bool take_results(const char* value, Options& o) {
    if (value != nullptr && !is(value, "json") && !is(value, "text")) return false;
    o.results = value != nullptr && is(value, "json") ? ResultsForm::json : ResultsForm::text;
    o.headless = true;
    return true;
}

constexpr Takes NOTHING = Takes::nothing, VALUE = Takes::value;

// name, what follows it and how --help shows it, where it means something, its other spelling, its
// lines of --help, the values it takes, what a refused value should have been, how it is taken.
constexpr HostOption OPTIONS[] = {
    {"--help", NOTHING, "", Scope::any, "-h", "this text", "", "", set<&Options::help>},
    {"--version", NOTHING, "", Scope::any, nullptr, "the version of KORVAX", "", "",
     set<&Options::version>},
    {"--seed", VALUE, "N", Scope::any, nullptr, "the calendar clock reads N seconds, 0..4294967295",
     "0..4294967295", "a whole number 0..4294967295", take_seed},
    {"--new-race", NOTHING, "", Scope::any, nullptr,
     "a new race each time, from the clock, even with --seed\n"
     "(a settings dialog that keeps a race number writes both)",
     "", "", set<&Options::new_race>},
    {"--hz", VALUE, "F", Scope::any, nullptr,
     "vertical syncs per second, 1..1000 (default 56.424); on a\n"
     "screen, 'display' for the rate the display refreshes at",
     "1..1000|display", "a rate 1..1000 such as 56.424, or display", take_hz},
    {"--frames", VALUE, "N", Scope::any, nullptr, "stop when wait N+1 would begin", "",
     "a whole number",
     [](const char* v, Options& o) { return parse_whole(v, 0, INT64_MAX - 1, o.frames); }},
    {"--stats", NOTHING, "", Scope::any, nullptr,
     "on stderr at the end: frames presented and dropped, the\n"
     "longest gap, CPU and wake-ups a second",
     "", "", set<&Options::stats>},

    {"--aspect", VALUE, "A", Scope::screen, nullptr,
     "the picture's shape: 1:1 (default) square pixels; 4:3 the\n"
     "shape of the monitors it was made for",
     "1:1|4:3", "1:1 or 4:3", take_aspect},
    {"--filter", VALUE, "F", Scope::screen, nullptr,
     "sharp (default): whole factors, blended between;\n"
     "nearest: nearest pixel; integer: whole factors, letterboxed",
     "sharp|nearest|integer", "sharp, nearest or integer", take_filter},
    {"--fps", NOTHING, "", Scope::screen, "-fps",
     "in the picture's bottom left corner, once a second: frames\n"
     "a second, late and dropped ones, and CPU",
     "", "", set<&Options::fps>},

    {"--scale", VALUE, "N", Scope::window, nullptr,
     "a window of 640N x 400N, N 1..16 (default: the largest\n"
     "that fits)",
     "1..16", "a whole number 1..16", take_scale},
    {"--fullscreen", NOTHING, "", Scope::window, nullptr, "desktop fullscreen, letterboxed", "", "",
     set<&Options::fullscreen>},

    {"--root", NOTHING, "", Scope::module, "-root",
     "draw on the root window, or on $XSCREENSAVER_WINDOW if set", "", "",
     [](const char*, Options& o) {
         // The options that choose a target overwrite one another, so the last one given decides.
         o.target = Target::root;
         return true;
     }},
    {"--window-id", VALUE, "ID", Scope::module, "-window-id",
     "draw into the existing window ID (decimal or 0x hex)", "", "",
     [](const char* v, Options& o) { // the module checks the id itself
         // Target and id are set together, so that this target comes with the text of its id.
         o.target = Target::window_id;
         o.window_id = v;
         return true;
     }},
    {"--window", NOTHING, "", Scope::module, "-window", "open a window of our own (the default)",
     "", "",
     [](const char*, Options& o) {
         // Though it sets the default, it has work to do: after "--root" it brings the picture
         // back to a window of our own.
         o.target = Target::own_window;
         return true;
     }},

    {"--overlay", NOTHING, "", Scope::layers, nullptr,
     "cover every output until a key, a button or the pointer moves", "", "",
     [](const char*, Options& o) {
         o.target = Target::overlay;
         return true;
     }},
    {"--background", NOTHING, "", Scope::layers, nullptr,
     "draw on every output's background until stopped", "", "",
     [](const char*, Options& o) {
         o.target = Target::background;
         return true;
     }},

    {"--headless", NOTHING, "", Scope::headless, nullptr, "run without a window on virtual time",
     "", "", set<&Options::headless>},
    {"--input", VALUE, "FILE", Scope::headless_only, nullptr,
     "input script ('-': standard input): lines 'N key NAME',\n"
     "'N mouse left|right down|up', 'N mouse move DX DY'",
     "", "", keep<&Options::input_path>},
    {"--trace", VALUE, "FILE", Scope::headless_only, nullptr,
     "one JSON line per wait for the vertical sync", "", "", keep<&Options::trace_path>},
    {"--shot", VALUE, "N:FILE.png", Scope::headless_only, nullptr,
     "the screen when wait N begins (N may be 'stall'); repeatable", "",
     "N:FILE or stall:FILE, the FILE named .png or with no extension",
     [](const char* v, Options& o) { return take_shot(v, true, o.shots); }},
    {"--planes", VALUE, "N:FILE", Scope::headless_only, nullptr,
     "the four graphics planes when wait N begins; repeatable", "", "N:FILE",
     [](const char* v, Options& o) { return take_shot(v, false, o.plane_dumps); }},
    {"--record", VALUE, "FILE", Scope::headless_only, nullptr,
     "an animated GIF of the run (FILE.gif), or a clip of one\n"
     "frame a wait, lossless in RGB: H.264 (FILE.mp4) or VP9\n"
     "(FILE.webm); N-M:FILE for waits N to M only",
     "", "FILE or N-M:FILE (1 <= N <= M), the FILE named .gif, .mp4, .webm or with no extension",
     take_record},
    {"--quality", VALUE, "N", Scope::headless_only, nullptr,
     "a smaller, lossy clip for posting, in the colours every\n"
     "player takes: N 1..100, from the smallest to the finest",
     "1..100", "a whole number 1..100", take_quality},
    {"--results", Takes::optional_word, "[json]", Scope::headless, nullptr,
     "run the race to its end and print the classification: text\n"
     "(the default) under column headings, or json",
     "text|json", "text, json or nothing (program arguments go after --)", take_results},
    {"--dump-assets", VALUE, "DIR", Scope::headless, nullptr,
     "write car_sprites.bin, flag_images.bin, text_font.bin and the\n"
     "icon korvax-N.png for N 16, 24, 32, 48, 64, 128, 256; exit",
     "", "", keep<&Options::dump_assets_dir>},
};

// Matches whole arguments, so "--seed=5" or a shortened name is unknown. The pointer leads into
// the constant table and stays valid; null means no such option.
const HostOption* find_option(const std::string& arg) {
    for (const HostOption& option : OPTIONS)
        if (arg == option.name || (option.also != nullptr && arg == option.also)) return &option;
    return nullptr;
}

// Takes the option at argv[i] and its value, if it has one; i is left at the last argument taken.
bool take_option(const HostOption& option, int argc, char** argv, int& i, Options& o,
                 std::string& error) {
    // Options without a value get null, and i stays where it is.
    if (option.takes == Takes::nothing) return option.take(nullptr, o);
    // The bound is tested before argv[i + 1] is read. A word beginning with '-' is left for the
    // next turn of parse_options, so "--results --stats" is two options.
    if (option.takes == Takes::optional_word && (i + 1 >= argc || argv[i + 1][0] == '-'))
        return option.take(nullptr, o);
    if (i + 1 >= argc) {
        error = std::string("option ") + option.name + " needs a value";
        return false;
    }
    // A required value is taken even when it begins with '-', which lets "--input -" name the
    // standard input.
    const char* value = argv[++i];
    // An empty optional word is let through to its take function, which refuses it like another
    // unknown word.
    if (*value == '\0' && option.takes == Takes::value) {
        error = std::string("option ") + option.name + " needs a value, not an empty one";
        return false;
    }
    // The take functions report just yes or no; the message is put together here from the table's
    // `wants`, so an entry that can refuse a value needs that text filled in.
    if (option.take(value, o)) return true;
    error = std::string(option.name) + " wants " + option.wants + ", not " + quoted(value);
    return false;
}

// The options given that a run's kind refuses, and what gave the run its kind: the first option
// given of each scope, the option that made the run headless, and the one that put the picture
// somewhere other than a window of our own (a module's window, a compositor's layers).
struct Given {
    // Indexed by Scope, so headless_only must remain its last enumerator, or the array would be
    // too short.
    const char* first[int(Scope::headless_only) + 1] = {};
    const char* headless_by = nullptr;
    const char* elsewhere_by = nullptr;

    // Called after the option has been taken, because it reads what the option did to o. It stores
    // the table's main spelling, so "-root" is reported as "--root".
    void took(const HostOption& option, const Options& o) {
        const char*& f = first[int(option.scope)];
        if (f == nullptr) f = option.name;
        // As this runs after each option, the first time headless is found set, the option just
        // taken set it: with "--results --headless" that is --results.
        if (o.headless && headless_by == nullptr) headless_by = option.name;
        // Follows the last such option, unlike the other two members, because the last target
        // wins: "--root --window" ends with null here.
        if (option.scope == Scope::module || option.scope == Scope::layers)
            elsewhere_by = o.target == Target::own_window ? nullptr : option.name;
    }
    const char* of(Scope scope) const { return first[int(scope)]; }
};

// What no single option can tell: options that cannot go together.
bool check_together(const Options& o, const Given& given, std::string& error) {
    // The checks run in order and the first that fails gives the one error line.
    if (o.headless && o.target != Target::own_window) {
        error = "--headless runs without a window; it cannot go with --root, --window-id, "
                "--overlay or --background";
        return false;
    }
    // A headless run keeps virtual time and has no display whose refresh rate could be asked for.
    if (o.headless && o.hz_display) {
        error = "--hz display needs a window; give --headless a rate such as --hz 60";
        return false;
    }
    // Asked for help, the version or the assets, nothing runs: no option is out of place.
    if (o.help || o.version || !o.dump_assets_dir.empty()) return true;
    // record_kind is gif unless a clip was named, so --quality without --record is refused here
    // too.
    if (o.quality != 0 && o.record_kind == RecordKind::gif) {
        error = "--quality goes with a clip only: --record FILE.mp4 or FILE.webm";
        return false;
    }
    const char *window = given.of(Scope::window), *screen = given.of(Scope::screen);
    // When options of both scopes were given, the one for a window is named. headless_by is set
    // whenever an option turned headless on, so it can be appended below.
    if (o.headless && (window != nullptr || screen != nullptr)) {
        error = window != nullptr ? std::string(window) + " goes with a window only"
                                  : std::string(screen) + " goes with a picture on a screen only";
        error += std::string(", not with ") + given.headless_by;
        return false;
    }
    // Options for a picture on a screen are not refused here: "--root --filter nearest" passes,
    // "--root --scale 2" does not.
    if (window != nullptr && given.elsewhere_by != nullptr) {
        error = std::string(window) + " goes with a window of its own only, not with " +
                given.elsewhere_by;
        return false;
    }
    // Tests the outcome, not the word --headless: "--results --record run.gif" passes because
    // --results turns headless on.
    if (given.of(Scope::headless_only) != nullptr && !o.headless) {
        error = std::string(given.of(Scope::headless_only)) + " goes with --headless only";
        return false;
    }
    // Without a program argument the program never waits for a key: the shot would never come.
    for (const Shot& s : o.shots)
        if (s.wait < 0 && o.program_argc == 1) {
            error = "--shot " + quoted("stall:" + s.path) +
                    " needs a program argument: the program waits for a key only after its "
                    "information screen";
            return false;
        }
    return true;
}

} // namespace

// A view of the static table, valid for as long as the program runs.
std::span<const HostOption> host_options() {
    return OPTIONS;
}

// The size test asks for a digit after the prefix. A bare "0x" is therefore read as decimal and
// fails at its 'x'. id is written on success only.
bool parse_window_id(const std::string& text, uint32_t& id) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0') return false;
    uint64_t v = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        // Letters count as digits only after the prefix, so "1f" is refused while "0x1f" is 31.
        int d = *c >= '0' && *c <= '9'          ? *c - '0'
                : hex && *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : hex && *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                                : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        // Tested after each digit, so v is at most 32 bits wide before the next multiplication and
        // the 64-bit sum cannot wrap, however long the text is.
        if (v > 0xFFFFFFFFu) return false;
    }
    if (v == 0) return false;
    id = uint32_t(v);
    return true;
}

// Expects o to hold its defaults, since it writes just what the options change. On failure o may
// be partly filled in, by the options that came before the refused one.
bool parse_options(int argc, char** argv, Options& o, std::string& error) {
    int i = 1;
    Given given;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // The "--" itself is stepped over and not counted as a program argument; a bare word,
        // below, is.
        if (arg == "--") {
            ++i;
            break;
        }
        // An empty argument counts as a bare word; the test for it comes before arg[0] is looked
        // at.
        if (arg.empty() || arg[0] != '-') break;
        const HostOption* option = find_option(arg);
        if (option == nullptr) {
            error = "unknown option " + quoted(arg) + " (see --help)";
            return false;
        }
        // Leaves i at the option's value if it took one, and the loop's own step then moves past
        // it.
        if (!take_option(*option, argc, argv, i, o, error)) return false;
        given.took(*option, o);
    }
    // The 1 is for the program's name. For "korvax --seed 5 -- a b", argc is 6 and i is 4, which
    // gives 1 + 2 = 3. It must be set before check_together, which uses it to judge a stall shot.
    o.program_argc = 1 + (argc - i);
    // Clears the flag alone; the seed's value stays in o.
    if (o.new_race) o.seed_given = false; // whichever came first
    return check_together(o, given, error);
}

} // namespace korvax::host
