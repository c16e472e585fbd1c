// The system seam on POSIX: clock_gettime, getrusage, the stop signals, mkdir and tmpfile.
#include "host/common/platform.hpp"
#include "host/common/companion.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvax::host {

// Answers the host's questions about time, CPU use and files with direct system calls, and turns
// stop signals into either a noted number or an immediate exit. The handler and the ordinary
// functions share the first signal, the at-once settings and the table of temporary files. Code
// that changes the table or turns on the at-once mode holds the signals back in its thread
// meanwhile. install_stop_requests() has to run before any of this catches a signal.
int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ProcessUsage process_usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    ProcessUsage p;
    // User and system time are summed, seconds and microseconds apart, in 64 bits.
    p.cpu_ns = (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
               (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
    p.wakeups = u.ru_nvcsw;
    return p;
}

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool make_folder(const std::string& path, std::string& reason) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    reason = std::strerror(errno);
    return false;
}

std::FILE* open_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

std::FILE* temporary_file() {
    return std::tmpfile();
}

// ---- the stop signals: noted, or the end at once with nothing but calls that are safe in a
// handler (unlinkat, write, _exit) ----

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the first signal and never cleared, so any later one counts as the second.
volatile std::sig_atomic_t first_signal = 0;
volatile std::sig_atomic_t at_once = 0;
volatile std::sig_atomic_t at_once_status = 0;
// Only the pointer is kept: the text must stay alive as long as a stop may print it.
const char* volatile at_once_saying = nullptr;

struct Temporary {
    int folder_fd = -1; // -1: a free slot
    char name[40] = {};
};
// Changed only while the signals are held back, so the handler never sees it halfway; never
// destroyed, so that a signal while the process exits (its statics destroyed) still finds it.
std::vector<Temporary>& temporaries = *new std::vector<Temporary>;

void say(const char* text) {
    // write() may take only part of the text, so the rest is tried again; an error drops it.
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

[[noreturn]] void end_now(int number, bool second) {
    for (const Temporary& t : temporaries)
        if (t.folder_fd >= 0) unlinkat(t.folder_fd, t.name, 0);
    if (second) {
        say("korvax: stopped at once by a second ");
        say(stop_request_name(number));
        say("\n");
        // Ended by the signal itself, so that a shell or a script sees how it ended.
        signal(number, SIG_DFL);
        // The signal is blocked while its own handler runs, so raise() would only leave it pending
        // without this.
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(number);
        // Reached only if the raised signal did not end the process; SIGINT (2) then gives 130.
        _exit(128 + number);
    }
    if (at_once_saying != nullptr) {
        say("korvax: stopped by ");
        say(stop_request_name(number));
        say(" ");
        say(at_once_saying);
        say("\n");
    }
    _exit(at_once_status >= 0 ? at_once_status : 128 + number);
}

void on_stop_signal(int number) {
    const int saved = errno;
    // Tested before the noted signal, so that in at-once mode the chosen status applies, not the
    // second-signal ending.
    if (at_once) end_now(number, false);
    if (first_signal != 0) end_now(number, true);
    first_signal = number;
    errno = saved;
}

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : STOP_SIGNALS) sigaddset(&set, s);
    return set;
}

} // namespace

void install_stop_requests() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction a {};
    a.sa_handler = on_stop_signal;
    a.sa_mask = stop_set(); // one handler at a time, whichever signal came
    a.sa_flags = SA_RESTART;
    for (int s : STOP_SIGNALS) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(s, &a, nullptr);
    }
    // Held back by the program that ran this one in its place (see run_companion): what came
    // meanwhile is noted now.
    const sigset_t set = stop_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int run_companion(const char* name, char** argv) {
    // Pending across the exec until the companion is ready for them; one noted already is
    // raised again to wait the same way.
    const sigset_t set = stop_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    if (first_signal != 0) raise(first_signal);
    return exec_companion(name, argv);
}

int stop_requested() {
    return first_signal;
}

const volatile std::sig_atomic_t* stop_request_flag() {
    return &first_signal;
}

const char* stop_request_name(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void stop_at_once(int status, const char* saying) {
    // No signal can reach this thread's handler between the settings below and the check of one
    // already noted.
    HeldStopRequests held;
    at_once_status = status;
    at_once_saying = saying;
    at_once = 1;
    if (first_signal != 0) end_now(first_signal, false);
}

void stop_when_asked() {
    at_once = 0;
}

static_assert(sizeof(sigset_t) <= 128, "the held mask fits");

HeldStopRequests::HeldStopRequests() {
    const sigset_t set = stop_set();
    // The thread's previous mask goes into before_, so holds may nest: the inner one puts back a
    // mask that still blocks, and only the outermost lets signals through again.
    pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(before_));
}

HeldStopRequests::~HeldStopRequests() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(before_), nullptr);
}

int note_temporary(int folder_fd, const char* name) {
    // The terminator needs a place too: 39 characters fit, 40 do not.
    if (std::strlen(name) >= sizeof Temporary::name) return -1;
    HeldStopRequests held;
    // The first free slot is used again, so the table grows only to the largest number of files
    // noted at one time.
    size_t key = 0;
    while (key < temporaries.size() && temporaries[key].folder_fd >= 0) ++key;
    if (key == temporaries.size()) temporaries.emplace_back();
    std::strcpy(temporaries[key].name, name);
    // Filling folder_fd is what puts the slot in use. The descriptor is not duplicated, so it must
    // stay open until forget_temporary().
    temporaries[key].folder_fd = folder_fd;
    return int(key);
}

void forget_temporary(int key) {
    // The -1 of a name too long to keep may be passed here and does nothing.
    if (key < 0 || size_t(key) >= temporaries.size()) return;
    HeldStopRequests held;
    // The slot is freed but not erased, since erasing would shift the keys of the others.
    temporaries[size_t(key)].folder_fd = -1;
}

} // namespace korvax::host
