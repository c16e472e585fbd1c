// The floor for a program on real time: it only sleeps to the deadlines of a rate (56.424 Hz
// unless given), one wake-up each, until it is ended. The window benchmark measures it beside
// korvax, in the same run.
#include <cstdint>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    const double hz = argc > 1 ? std::atof(argv[1]) : 56.424;
    if (!(hz > 0)) return 2;
    const double period = 1e9 / hz;
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const int64_t start = int64_t(t0.tv_sec) * 1'000'000'000 + t0.tv_nsec;
    for (int64_t k = 1;; ++k) {
        const int64_t t = start + int64_t(double(k) * period);
        timespec due{};
        due.tv_sec = time_t(t / 1'000'000'000);
        due.tv_nsec = long(t % 1'000'000'000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
    }
}
