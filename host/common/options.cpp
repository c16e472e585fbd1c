// The host's command line: each option is taken here, the first bare word (or everything after a
// lone "--") and the rest go to the program, which only ever counts them.
#include "host/common/options.hpp"

#include "host/common/parse.hpp"

#include <cstring>

namespace korvax::host {

namespace {

bool parse_shot(const std::string& text, bool allow_stall, Shot& shot) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    std::string when = text.substr(0, colon);
    shot.path = text.substr(colon + 1);
    if (allow_stall && when == "stall") {
        shot.wait = -1;
        return true;
    }
    return parse_whole(when, 0, INT64_MAX, shot.wait);
}

// "FILE.gif", or "N-M:FILE.gif" for the waits N to M only.
bool parse_record(const std::string& text, Options& o) {
    o.record_from = 1;
    o.record_to = -1;
    o.record_path = text;
    const auto colon = text.find(':'), dash = text.find('-');
    if (colon == std::string::npos || dash == std::string::npos || dash > colon) return true;
    int64_t from = 0, to = 0;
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

} // namespace

bool parse_window_id(const std::string& text, uint32_t& id) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0') return false;
    uint64_t v = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        int d = *c >= '0' && *c <= '9'          ? *c - '0'
                : hex && *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : hex && *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                                : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    if (v == 0) return false;
    id = uint32_t(v);
    return true;
}

const char* usage_text() {
    return "usage: korvax [options] [--] [program arguments]\n"
           "\n"
           "Any program argument shows the start-up information screen first.\n"
           "\n"
           "  --help              this text\n"
           "  --seed N            the calendar clock reads N seconds (0..4294967295)\n"
           "  --hz F              vertical syncs per second (default 56.424); in a window,\n"
           "                      'display' for the rate the display refreshes at\n"
           "  --frames N          stop when wait N+1 would begin\n"
           "  --stats             on stderr at the end: frames presented and dropped, the\n"
           "                      longest gap, CPU and wake-ups a second\n"
           "\n"
           "in a window:\n"
           "  --scale N           window of 640N x 400N (default: the largest that fits)\n"
           "  --fullscreen        desktop fullscreen, letterboxed\n"
           "  --aspect 4:3        show the picture at the 4:3 shape of its monitors\n"
           "  --filter F          sharp (default): whole factors, blended between;\n"
           "                      nearest: nearest pixel; integer: whole factors, letterboxed\n"
           "\n"
           "as a screensaver module (no input is taken; -root, -window-id and -window too):\n"
           "  --root              draw on the root window, or on $XSCREENSAVER_WINDOW if set\n"
           "  --window-id ID      draw into the existing window ID (decimal or 0x hex)\n"
           "  --window            open a window of our own (the default)\n"
           "\n"
           "headless (virtual time, no window):\n"
           "  --headless          run without a window on virtual time\n"
           "  --input FILE        input script ('-': standard input): lines 'N key NAME',\n"
           "                      'N mouse left|right down|up', 'N mouse move DX DY'\n"
           "  --trace FILE        one JSON line per wait for the vertical sync\n"
           "  --shot N:FILE.png   the screen when wait N begins (N may be 'stall'); repeatable\n"
           "  --planes N:FILE     the four graphics planes when wait N begins; repeatable\n"
           "  --record FILE.gif   an animated GIF of the run; N-M:FILE.gif for waits N to M\n"
           "  --results [json]    run the race to its end and print the classification\n"
           "  --dump-assets DIR   write car_sprites.bin, flag_images.bin, text_font.bin and the\n"
           "                      icon korvax-32.png, -64.png, -128.png, and exit\n"
           "\n"
           "Numbers are decimal digits only (no sign, spaces or 0x); --hz may have a fraction.\n";
}

bool parse_options(int argc, char** argv, Options& o, std::string& error) {
    int i = 1;
    // The options that mean something only on virtual time; the first one given, for the message.
    const char* headless_only = nullptr;
    auto value_of = [&](const char* name, const char*& value) {
        if (i + 1 >= argc) {
            error = std::string("option ") + name + " needs a value";
            return false;
        }
        value = argv[++i];
        if (*value == '\0') {
            error = std::string("option ") + name + " needs a value, not an empty one";
            return false;
        }
        return true;
    };
    auto bad = [&](const char* name, const char* wants, const char* value) {
        error = std::string(name) + " wants " + wants + ", not " + quoted(value);
        return false;
    };
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        const char* v = nullptr;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.empty() || arg[0] != '-') break;
        // A screensaver starts its modules with one dash or two.
        if (arg == "-root" || arg == "-window" || arg == "-window-id") arg = "-" + arg;
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--fullscreen") {
            o.fullscreen = true;
        } else if (arg == "--root") {
            o.target = Target::root;
        } else if (arg == "--window") {
            o.target = Target::own_window;
        } else if (arg == "--window-id") {
            if (!value_of("--window-id", v)) return false;
            o.target = Target::window_id;
            o.window_id = v;
        } else if (arg == "--seed") {
            int64_t n = 0;
            if (!value_of("--seed", v)) return false;
            if (!parse_whole(v, 0, 4294967295, n))
                return bad("--seed", "a whole number 0..4294967295", v);
            o.seed = uint32_t(n);
            o.seed_given = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--hz") {
            if (!value_of("--hz", v)) return false;
            if (std::strcmp(v, "display") == 0) {
                o.hz_display = true;
                continue;
            }
            o.hz_display = false;
            if (!parse_decimal(v, 1.0, 1000.0, o.hz))
                return bad("--hz", "a rate from 1 to 1000 such as 56.424", v);
        } else if (arg == "--input") {
            if (!value_of("--input", v)) return false;
            o.input_path = v;
            headless_only = headless_only ? headless_only : "--input";
        } else if (arg == "--frames") {
            if (!value_of("--frames", v)) return false;
            if (!parse_whole(v, 0, INT64_MAX - 1, o.frames))
                return bad("--frames", "a whole number", v);
        } else if (arg == "--trace") {
            if (!value_of("--trace", v)) return false;
            o.trace_path = v;
            headless_only = headless_only ? headless_only : "--trace";
        } else if (arg == "--shot" || arg == "--planes") {
            bool shot = arg == "--shot";
            if (!value_of(arg.c_str(), v)) return false;
            Shot s;
            if (!parse_shot(v, shot, s))
                return bad(arg.c_str(), shot ? "N:FILE or stall:FILE" : "N:FILE", v);
            (shot ? o.shots : o.plane_dumps).push_back(s);
            headless_only = headless_only ? headless_only : shot ? "--shot" : "--planes";
        } else if (arg == "--record") {
            if (!value_of("--record", v)) return false;
            if (!parse_record(v, o))
                return bad("--record", "FILE.gif or N-M:FILE.gif (1 <= N <= M)", v);
            headless_only = headless_only ? headless_only : "--record";
        } else if (arg == "--results") {
            o.results = "text";
            o.headless = true;
            if (i + 1 < argc &&
                (std::strcmp(argv[i + 1], "json") == 0 || std::strcmp(argv[i + 1], "text") == 0))
                o.results = argv[++i];
        } else if (arg == "--dump-assets") {
            if (!value_of("--dump-assets", v)) return false;
            o.dump_assets_dir = v;
        } else if (arg == "--scale") {
            int64_t n = 0;
            if (!value_of("--scale", v)) return false;
            if (!parse_whole(v, 1, 16, n)) return bad("--scale", "a whole number 1..16", v);
            o.scale = int(n);
        } else if (arg == "--filter") {
            if (!value_of("--filter", v)) return false;
            if (std::strcmp(v, "sharp") == 0) {
                o.filter = Filter::sharp;
            } else if (std::strcmp(v, "nearest") == 0) {
                o.filter = Filter::nearest;
            } else if (std::strcmp(v, "integer") == 0) {
                o.filter = Filter::integer;
            } else {
                return bad("--filter", "sharp, nearest or integer", v);
            }
        } else if (arg == "--aspect") {
            if (!value_of("--aspect", v)) return false;
            if (std::strcmp(v, "4:3") == 0) {
                o.aspect_4_3 = true;
            } else if (std::strcmp(v, "1:1") == 0) {
                o.aspect_4_3 = false;
            } else {
                return bad("--aspect", "4:3 or 1:1", v);
            }
        } else {
            error = "unknown option " + quoted(arg) + " (see --help)";
            return false;
        }
    }
    if (o.headless && o.target != Target::own_window) {
        error = "--headless runs without a window; it cannot go with --root or --window-id";
        return false;
    }
    if (o.headless && o.hz_display) {
        error = "--hz display needs a window; give --headless a rate such as --hz 60";
        return false;
    }
    if (headless_only != nullptr && !o.headless && !o.help && o.dump_assets_dir.empty()) {
        error = std::string(headless_only) + " goes with --headless only";
        return false;
    }
    o.program_argc = 1 + (argc - i);
    return true;
}

} // namespace korvax::host
