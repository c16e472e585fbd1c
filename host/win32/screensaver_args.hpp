// How Windows starts a screensaver: /s to run, /p HWND to preview inside a window of the settings
// page, /c (with or without an owner window) for its settings, and nothing at all for the
// settings too. The letters in either case, after / or -, the handle after a space or a colon.
// No system calls here, so that the rules can be tested anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvax::host {

struct ScreensaverCall {
    enum class Kind { none, run, preview, settings } kind = Kind::none;
    uint64_t window = 0; // /p's window, /c's owner (0: none)
};

// The call that `args` (the arguments after the program's name) make, when they make one; `kind`
// none when they are the program's own options. `named_scr`: the program's file is a .scr, which
// Windows starts with no argument for its settings. False with a one-line message when they
// start as a call but do not make one (/p without a window, a letter it does not know).
bool screensaver_call(const std::vector<std::string>& args, bool named_scr, ScreensaverCall& call,
                      std::string& error);

} // namespace korvax::host
