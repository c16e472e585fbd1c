// The Windows hosts: the process's arguments and standard streams, the window of its own, and
// the screensaver as Windows runs one (full screen, a preview, its settings).
#pragma once

#include "host/common/options.hpp"
#include "host/win32/screensaver_args.hpp"

#include <string>
#include <vector>

namespace korvax::host {

// The arguments as UTF-8. The standard streams are made ready first: bytes go through as they
// are (no \r before each \n), and a program started from a console without its streams
// redirected writes to that console.
std::vector<std::string> windows_arguments(int argc, wchar_t** argv);

// Whether the program's own file is named .scr (Windows opens its settings with no argument).
bool started_as_scr();

// The window of its own, on real time. Returns the exit status.
int run_window(const Options& options, ProgramEntry entry);

// The screensaver: /s, /p or /c. Returns the exit status.
int run_screensaver(const ScreensaverCall& call, ProgramEntry entry);

} // namespace korvax::host
