// Leaving at a signal, for the hosts that another program starts and ends (a screensaver's
// module, an idle daemon's overlay): they are ended with SIGTERM many times a day.
#pragma once

#include "host/common/options.hpp"

namespace korvax::host {

// SIGTERM, SIGINT and SIGHUP end the process at once with status 0 from now on (one that came
// since main began ends it now), without going back into the window system's library, which may
// be halfway through a request: the server or compositor frees what the process had. SIGPIPE is
// ignored from main on, so that a write to a server that has gone fails and says so rather than
// ending the process without a word. With --stats the process says its line first, from now on,
// before its run has begun too.
void exit_at_stop_signals(const Options& options);

// Writes the --stats line of the paced run under way, if it asked for one, and ends the process
// at once with `status`: from a signal handler, or wherever the run cannot be gone back to.
[[noreturn]] void exit_at_once(int status);

} // namespace korvax::host
