// The system seam on POSIX: clock_gettime, getrusage, signals, mkdir and tmpfile.
#include "host/common/platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvax::host {

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ProcessUsage process_usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    ProcessUsage p;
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

namespace {

volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int number) {
    stop_signal = number;
}

constexpr size_t COUNT = 4;
constexpr int NUMBERS[COUNT] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

} // namespace

struct StopRequests::Saved {
    struct sigaction old[COUNT];
};

StopRequests::StopRequests() : saved_(new Saved) {
    stop_signal = 0;
    for (size_t i = 0; i < COUNT; ++i) sigaction(NUMBERS[i], nullptr, &saved_->old[i]);
}

StopRequests::~StopRequests() {
    for (size_t i = 0; i < COUNT; ++i) sigaction(NUMBERS[i], &saved_->old[i], nullptr);
    delete saved_;
}

void StopRequests::catch_them(bool restart) {
    for (size_t i = 0; i < COUNT; ++i) {
        struct sigaction a {};
        sigemptyset(&a.sa_mask);
        if (NUMBERS[i] == SIGXFSZ) {
            a.sa_handler = SIG_IGN;
        } else {
            if (saved_->old[i].sa_handler == SIG_IGN) continue;
            a.sa_handler = note_stop_signal;
            a.sa_flags = SA_RESETHAND | (restart ? SA_RESTART : 0);
        }
        sigaction(NUMBERS[i], &a, nullptr);
    }
}

int stop_requested() {
    return stop_signal;
}

const char* stop_request_name(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

} // namespace korvax::host
