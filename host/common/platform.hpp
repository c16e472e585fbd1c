// What the hosts need of the system they run on, where POSIX and Windows differ: the clock, the
// process's figures, the terminal, folders, files by their UTF-8 names, and requests to stop.
// platform_posix.cpp and platform_win32.cpp each give all of it; the build takes one.
#pragma once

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
// Ctrl+C, Ctrl+Break and close on Windows. While a StopRequests lives, each one is noted for the
// run to see at its next wait; a second one of a kind ends the process at once. A request the
// process was started to ignore stays ignored, and a file grown past its limit is a write that
// fails with its reason, not the end of the process. All as before when it goes.
class StopRequests {
  public:
    StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    ~StopRequests();
    // `restart`: calls under way go on (the run's writes); without it they give up (the opening
    // of a FIFO that waits for a reader).
    void catch_them(bool restart);

  private:
    struct Saved;
    Saved* saved_;
};

// The request noted since the last StopRequests began: its signal number (Ctrl+C counts as
// SIGINT, Ctrl+Break and closing the console as SIGTERM), 0 while there is none.
int stop_requested();
// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
const char* stop_request_name(int number);

} // namespace korvax::host
