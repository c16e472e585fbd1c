// --results: the race's start and win are read off the program as each wait begins; the
// classification is the board's own line text, taken apart again for JSON.
#include "host/headless/results.hpp"

#include "app/snapshot.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvax::host {

namespace {

// Words of a car in the snapshot, in the order of the car record.
constexpr int FINISHED = 1, STATUS = 15;
constexpr uint16_t STATUS_OUT = 255;

std::string trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string field(const char* line, int from, int count) {
    std::string s(line + from, size_t(count));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

void put_json_string(std::string& out, const std::string& s) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Minutes and seconds to the hundredth, as a race time is given.
std::string race_clock(int64_t frames, double hz) {
    const int64_t cs = std::llround(double(frames) * 100.0 / hz);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", (long long)(cs / 6000),
                  (long long)(cs / 100 % 60), (long long)(cs % 100));
    return text;
}

} // namespace

bool RaceResults::at_wait(int64_t wait) {
    ProgramSnapshot s;
    take_snapshot(s);
    last_wait_ = wait;
    if (!seen_first_) {
        std::memcpy(first_cars_, s.cars, sizeof first_cars_);
        seen_first_ = true;
    }
    // Every car moves or counts down its hold in each race frame; nothing moves before.
    if (start_wait_ == 0 && std::memcmp(first_cars_, s.cars, sizeof first_cars_) != 0)
        start_wait_ = wait;
    if (win_wait_ == 0 && s.race_finished == 1) win_wait_ = wait;
    over_ = true;
    for (const auto& car : s.cars)
        if (car[FINISHED] != 1 && car[STATUS] != STATUS_OUT) over_ = false;
    return over_;
}

std::string RaceResults::text(double hz, uint32_t seed) const {
    std::string out;
    for (uint16_t place = 0; place < SNAPSHOT_CARS; ++place) {
        char line[BOARD_LINE_CHARS + 1];
        board_line_text(place, line);
        out += trimmed(line) + "\n";
    }
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g Hz, seed %lu", hz, (unsigned long)seed);
    if (win_wait_ == 0) {
        out += "no winner yet after " + std::to_string(last_wait_) + " waits\n";
    } else {
        const int64_t frames = win_wait_ - start_wait_ + 1;
        out += "winner's race time " + race_clock(frames, hz) + " (" + std::to_string(frames) +
               " frames at " + rate + ")\n";
    }
    if (win_wait_ != 0 && !over_) out += "the race is not over: some cars are still running\n";
    return out;
}

std::string RaceResults::json(double hz, uint32_t seed) const {
    char number[48];
    std::string out = "{\"seed\":" + std::to_string(seed);
    std::snprintf(number, sizeof number, "%.10g", hz);
    out += std::string(",\"hz\":") + number;
    out += std::string(",\"over\":") + (over_ ? "true" : "false");
    out += ",\"waits\":" + std::to_string(last_wait_);
    out += ",\"classification\":[";
    std::string winner;
    for (uint16_t place = 0; place < SNAPSHOT_CARS; ++place) {
        char line[BOARD_LINE_CHARS + 1];
        board_line_text(place, line);
        // The line's fields: place 1-2, car number 4-5, driver 8-19, laps 22-23, pit stops 25,
        // the mark of a car that is out 27 (counting from 1).
        const std::string shown_place = field(line, 0, 2);
        if (place) out.push_back(',');
        out += "{\"place\":" + (shown_place.empty() ? std::string("null") : shown_place);
        out += ",\"car\":" + field(line, 3, 2) + ",\"driver\":";
        put_json_string(out, field(line, 7, 12));
        out += ",\"laps\":" + field(line, 21, 2) + ",\"pit_stops\":" + field(line, 24, 1);
        out += std::string(",\"out\":") + (line[26] == 'R' ? "true" : "false") + "}";
        if (place == 0) winner = field(line, 3, 2);
    }
    out += "]";
    if (win_wait_ == 0) {
        out += ",\"winner\":null,\"race_frames\":null,\"race_seconds\":null,\"race_time\":null";
    } else {
        const int64_t frames = win_wait_ - start_wait_ + 1;
        std::snprintf(number, sizeof number, "%.2f",
                      double(std::llround(frames * 100.0 / hz)) / 100);
        out += ",\"winner\":" + winner + ",\"race_frames\":" + std::to_string(frames) +
               ",\"race_seconds\":" + number + ",\"race_time\":\"" + race_clock(frames, hz) + "\"";
    }
    out += "}\n";
    return out;
}

} // namespace korvax::host
