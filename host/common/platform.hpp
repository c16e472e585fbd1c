// What the hosts need of the system they run on, where POSIX and Windows differ: the clock, the
// process's figures, the terminal, folders, files by their UTF-8 names, and requests to stop.
// platform_posix.cpp and platform_win32.cpp each give all of it; the build takes one.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvax::host {

// A monotonic clock in ns.
int64_t monotonic_ns();

// The CPU every thread of the process has used, and how many times it gave the CPU up to wait
// (-1 where the system does not count them).
struct ProcessUsage {
    int64_t cpu_ns = 0;
    long wakeups = 0;
};
ProcessUsage process_usage();

// Whether the standard error goes to a terminal (a progress line may then write over itself).
bool stderr_is_terminal();

// Makes the folder `path` unless it is there; false with the system's reason.
bool make_folder(const std::string& path, std::string& reason);

// Opens a file by its name (UTF-8) for reading bytes; nullptr with errno set.
std::FILE* open_for_reading(const std::string& path);

// A temporary file without a name that goes when it is closed; nullptr with errno set.
std::FILE* temporary_file();

// Requests to stop that come from outside: SIGINT, SIGTERM and SIGHUP on POSIX, the console's
// Ctrl+C, Ctrl+Break and close on Windows. main's first call catches them: from then on each is
// noted for the host to act on at its next wait, and a second one ends the process at once (on
// POSIX removing first the temporary files noted below, and saying so). A request the process
// was started to ignore stays ignored; a closed pipe or a file grown past its limit is a write
// that fails with its reason, not the end of the process.
void install_stop_requests();

// From now on a request (or one already noted) ends the process at once: with `status`, or
// with 128 + its number when `status` is negative; with `saying`, stderr gets "korvax: stopped by
// SIGTERM <saying>" first. For a run that has not begun, and for the hosts that others start and
// end (a screensaver's module), which leave at once with status 0.
void stop_at_once(int status, const char* saying = nullptr);
// From now on a request is noted again, for the host to act on.
void stop_when_asked();

// Holds the requests back in this thread while it lives; one that comes meanwhile acts when it
// ends. For what must not be cut in two (a commit of several files, a segment shared with the X
// server until it is marked for removal), and around making threads that should never take them.
class HeldStopRequests {
  public:
    HeldStopRequests();
    HeldStopRequests(const HeldStopRequests&) = delete;
    HeldStopRequests& operator=(const HeldStopRequests&) = delete;
    ~HeldStopRequests();

  private:
    alignas(8) unsigned char before_[128];
};

#ifndef _WIN32
// Runs `name`, one of this program's own companions, in place of this process with the same
// arguments: the one found beside this program's file, or else in its folder of installed parts.
// A request to stop that came before, or comes meanwhile, is handed on to it. Returns only when
// it cannot be run: status 1, with one line said.
int run_companion(const char* name, char** argv);
// The noted signal as a flag, for a sleep that it should cut short.
const volatile std::sig_atomic_t* stop_request_flag();
// A temporary file that a stop at once removes: `name` in the folder open as `folder_fd`.
// Returns a key for forget_temporary(), or -1 when the name is too long to keep.
int note_temporary(int folder_fd, const char* name);
void forget_temporary(int key);
#endif

// The first request noted: its signal number (Ctrl+C counts as SIGINT, Ctrl+Break as SIGTERM,
// closing the console as SIGHUP), 0 while there is none.
int stop_requested();
// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
const char* stop_request_name(int number);

} // namespace korvax::host
