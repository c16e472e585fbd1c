// The soak: whole runs one after another in this process, driven by a seeded random input script
// (keys of every kind, clicks, held buttons, motion), the race's rules checked after every wait.
//   korvax_soak [--waits N] [--seed S]
// Exits 0 when all held, 1 at the first broken rule (with the run and the wait to replay it).
#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "machine/machine.hpp"
#include "race_watch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace korvax;
using host::InputEvent;

namespace {

struct Tally {
    int64_t waits = 0, runs = 0, finished_races = 0, race_waits = 0;
    int64_t keys_tab = 0, keys_ignored = 0, keys_ending = 0, clicks = 0, held = 0, moves = 0;
};

// Keys that end the race view (they give a character) and keys it ignores (they give none).
constexpr uint16_t ENDING_KEYS[] = {0x1D61, 0x1C0D, 0x001B, 0x3420, 0x0E08, 0x3600,
                                    0x3900, 0x3A00, 0x3E00, 0x3F00, 0x0323, 0x2A58};
constexpr uint16_t IGNORED_KEYS[] = {0x6200, 0x6300, 0x6400, 0x6500, 0x6600,
                                     0x6700, 0x6800, 0x6900, 0x6A00, 0x6B00};

InputEvent key(int64_t wait, uint16_t word) {
    InputEvent e;
    e.wait = wait;
    e.kind = InputEvent::Kind::Key;
    e.key_word = word;
    return e;
}

InputEvent button(int64_t wait, bool left, bool down) {
    InputEvent e;
    e.wait = wait;
    e.kind = InputEvent::Kind::Button;
    e.left = left;
    e.down = down;
    return e;
}

// A script for one run of up to `waits` waits. Events that end the program are rare, so that a
// run mostly lasts long enough to see the race through to its finish.
std::vector<InputEvent> random_script(std::mt19937_64& g, int64_t waits, bool argument,
                                      Tally& tally) {
    std::vector<InputEvent> events;
    if (argument) events.push_back(key(0, 0x1D61)); // the information screen's key
    std::geometric_distribution<int64_t> gap(1.0 / 250);
    // TAB, keys without a character, raw key words, motion, left clicks, held left buttons, right
    // clicks, ending keys, both buttons, held right buttons: right in the race view ends it.
    std::discrete_distribution<int> kind({20, 20, 5, 20, 15, 8, 0.05, 0.05, 0.02, 0.02});
    for (int64_t t = 0;;) {
        t += 1 + gap(g);
        if (t > waits) break;
        const int kind_now = kind(g);
        switch (kind_now) {
        case 0: events.push_back(key(t, 0x0F09)), ++tally.keys_tab; break;
        case 1: events.push_back(key(t, IGNORED_KEYS[g() % 10])), ++tally.keys_ignored; break;
        case 2: // a raw key word without a character
            events.push_back(key(t, uint16_t(g() & 0xFF00))), ++tally.keys_ignored;
            break;
        case 3: {
            InputEvent e;
            e.wait = t;
            e.kind = InputEvent::Kind::Move;
            const int reach = g() % 4 == 0 ? 1000000 : 300;
            e.dx = int(int64_t(g() % uint64_t(2 * reach + 1)) - reach);
            e.dy = int(int64_t(g() % uint64_t(2 * reach + 1)) - reach);
            events.push_back(e);
            ++tally.moves;
            break;
        }
        case 4: // a click: pressed for a wait or a few
            events.push_back(button(t, true, true));
            events.push_back(button(t + 1 + int64_t(g() % 3), true, false));
            ++tally.clicks;
            break;
        case 5:
        case 9: { // held long enough to repeat
            const bool left = kind_now == 5;
            events.push_back(button(t, left, true));
            events.push_back(button(t + 30 + int64_t(g() % 600), left, false));
            ++tally.held;
            break;
        }
        case 6: // a right click: back to the race from the board, the end in the race view
            events.push_back(button(t, false, true));
            events.push_back(button(t + 1, false, false));
            ++tally.clicks;
            break;
        case 7: events.push_back(key(t, ENDING_KEYS[g() % 12])), ++tally.keys_ending; break;
        case 8: // both buttons at once
            events.push_back(button(t, true, true));
            events.push_back(button(t, false, true));
            events.push_back(button(t + 2, true, false));
            events.push_back(button(t + 2, false, false));
            ++tally.clicks;
            break;
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.wait < b.wait; });
    return events;
}

struct Checker : host::WaitWatcher {
    test::RaceWatch watch;
    std::string broken;
    int64_t at = 0, waits = 0, race_waits = 0;
    void after_wait(int64_t wait) override {
        waits = wait;
        broken = watch.check(test::watched_now());
        race_waits += watch.racing();
        if (!broken.empty()) {
            at = wait;
            throw machine::Stop{};
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    int64_t total = 10000000;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--waits") == 0)
            total = std::strtoll(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::mt19937_64 g(seed);
    Tally tally;
    int64_t events = 0;
    while (tally.waits < total) {
        host::Options o;
        o.headless = true;
        o.seed = uint32_t(g());
        o.seed_given = true;
        o.frames = std::min<int64_t>(total - tally.waits, 400000);
        o.program_argc = g() % 10 == 0 ? 2 : 1;
        std::vector<InputEvent> script = random_script(g, o.frames, o.program_argc > 1, tally);
        events += int64_t(script.size());
        Checker checker;
        int status = host::run_headless(o, program_main, std::move(script), &checker);
        ++tally.runs;
        tally.waits += checker.waits;
        tally.race_waits += checker.race_waits;
        tally.finished_races += race.race_finished != 0;
        if (!checker.broken.empty() || status != 0) {
            std::printf("soak seed %llu, run %lld (clock %u): at wait %lld: %s (status %d)\n",
                        (unsigned long long)seed, (long long)tally.runs, o.seed,
                        (long long)checker.at, checker.broken.c_str(), status);
            return 1;
        }
    }
    std::printf("soak seed %llu: %lld waits (%lld after the title) in %lld runs, %lld races "
                "finished; %lld events: %lld TAB, %lld keys without a character, %lld ending "
                "keys, %lld clicks, %lld held buttons, %lld moves; every rule held\n",
                (unsigned long long)seed, (long long)tally.waits, (long long)tally.race_waits,
                (long long)tally.runs, (long long)tally.finished_races, (long long)events,
                (long long)tally.keys_tab, (long long)tally.keys_ignored,
                (long long)tally.keys_ending, (long long)tally.clicks, (long long)tally.held,
                (long long)tally.moves);
    return 0;
}
