// Reading /s, /p HWND and /c[:HWND] as Windows writes them.
#include "host/win32/screensaver_args.hpp"

#include "host/common/parse.hpp"

namespace korvax::host {

namespace {

// "/x", "-X", "/x:123": the letter, lower case, and what follows a colon (`rest`); 0 when the
// argument is no such word.
char call_letter(const std::string& arg, std::string& rest, bool& colon) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return 0;
    // A third character other than a colon makes it an ordinary word, so "-root" is not taken for
    // a call.
    if (arg.size() > 2 && arg[2] != ':') return 0;
    colon = arg.size() > 2;
    rest = colon ? arg.substr(3) : std::string();
    const char c = arg[1];
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

bool screensaver_call(const std::vector<std::string>& args, bool named_scr, ScreensaverCall& call,
                      std::string& error) {
    // Reset first, so every early return, failures included, leaves kind none and window 0.
    call = ScreensaverCall{};
    if (args.empty()) {
        if (named_scr) call.kind = ScreensaverCall::Kind::settings;
        return true;
    }
    std::string handle;
    bool colon = false;
    const char letter = call_letter(args[0], handle, colon);
    if (letter == 0) return true;
    using Kind = ScreensaverCall::Kind;
    const Kind kind = letter == 's'   ? Kind::run
                      : letter == 'p' ? Kind::preview
                      : letter == 'c' ? Kind::settings
                                      : Kind::none;
    if (kind == Kind::none) {
        if (args[0][0] == '-') return true; // -root, -w and the like are the program's
        error = "unknown screensaver argument " + quoted(args[0]) + " (/s, /p HWND or /c)";
        return false;
    }
    // `next` counts the arguments used up: "/p 123" takes two, "/p:123" one. Whatever remains
    // after that is an error.
    size_t next = 1;
    if (!colon && kind != Kind::run && args.size() > 1) handle = args[next++];
    // /s refuses even a bare colon, and "/s 5" fails because `next` is still 1 of 2.
    if (next < args.size() || (kind == Kind::run && colon)) {
        error = "screensaver argument " + quoted(args[0]) + " takes " +
                (kind == Kind::run ? "nothing after it" : "one window handle after it");
        return false;
    }
    int64_t window = 0;
    // Only the preview can't do without a window; "/c" and "/c:" both go on with window 0, meaning
    // no owner.
    if (kind == Kind::preview && handle.empty()) {
        error = "/p needs the handle of the window to show the preview in";
        return false;
    }
    // The range starts at 1 because 0 already stands for no window.
    if (!handle.empty() && !parse_whole(handle, 1, INT64_MAX, window)) {
        error = quoted(args[0]) + " wants a window handle (decimal digits), not " + quoted(handle);
        return false;
    }
    // Filled in only after every check has passed, so a caller never sees a half-read call.
    call.kind = kind;
    call.window = uint64_t(window);
    return true;
}

} // namespace korvax::host
