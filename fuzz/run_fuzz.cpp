// Fuzz target: whole runs of the program on virtual time, the fuzzer's bytes turned into input
// events, the race's rules checked after every wait. The first three bytes choose the clock, the
// program argument and the run's length; then four bytes an event: the waits since the one
// before, what it is, and two bytes of what it carries.
#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "machine/machine.hpp"
#include "race_watch.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace korvax;
using host::InputEvent;

namespace {

// Keys of every kind: TAB, characters, editing and cursor keys, function keys, a raw word.
constexpr uint16_t KEYS[] = {0x0F09, 0x1D61, 0x1C0D, 0x001B, 0x3420, 0x0E08, 0x3600, 0x3700,
                             0x3800, 0x3900, 0x3A00, 0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00,
                             0x6200, 0x6B00, 0x0323, 0x2A58, 0x5200, 0x5300};

struct Checker : host::WaitWatcher {
    test::RaceWatch watch{false}; // the soak looks at the picture; here the runs are short
    void after_wait(int64_t wait) override {
        const std::string why = watch.check(test::watched_now());
        if (!why.empty()) {
            std::fprintf(stderr, "broken at wait %lld: %s\n", (long long)wait, why.c_str());
            std::abort();
        }
    }
};

std::vector<InputEvent> events_of(const uint8_t* data, size_t size) {
    std::vector<InputEvent> events;
    int64_t wait = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t gap = data[i], what = data[i + 1], a = data[i + 2], b = data[i + 3];
        wait += gap < 0xC0 ? gap : int64_t(gap - 0xC0) * 64;
        InputEvent e;
        e.wait = wait;
        switch (what % 5) {
        case 0:
            e.kind = InputEvent::Kind::Key;
            e.key_word = KEYS[a % (sizeof KEYS / sizeof KEYS[0])];
            break;
        case 1:
            e.kind = InputEvent::Kind::Key;
            e.key_word = uint16_t(a << 8 | b);
            break;
        case 2:
        case 3:
            e.kind = InputEvent::Kind::Button;
            e.left = what % 5 == 2;
            e.down = a & 1;
            break;
        default: {
            e.kind = InputEvent::Kind::Move;
            const int scale = what & 0x80 ? 8000 : 1; // far enough to pin the pointer and more
            e.dx = int(int8_t(a)) * scale;
            e.dy = int(int8_t(b)) * scale;
            break;
        }
        }
        events.push_back(e);
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    host::Options o;
    o.headless = true;
    o.seed = uint32_t(data[0] | data[1] << 8);
    o.seed_given = true;
    o.program_argc = data[2] & 1 ? 2 : 1;
    o.frames = 500 + 500 * (data[2] >> 1 & 7); // 500 to 4000 waits: the title, then the race
    Checker checker;
    host::run_headless(o, program_main, events_of(data + 3, size - 3), &checker);
    return 0;
}
