// --results: the race's start and win are read off the program as each wait begins; the
// classification is the board's own line text, taken apart for the text's columns and for JSON.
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

std::string field(const char* line, int from, int count) {
    std::string s(line + from, size_t(count));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// One line of the board taken apart: its fields sit at place 1-2, car number 4-5, driver 8-19,
// laps 22-23, pit stops 25 and the mark of a car that is out 27 (counting from 1).
struct Standing {
    std::string place; // empty for a car out before it was classified
    std::string car, driver, laps, pit_stops;
    bool out = false;
};

Standing standing(uint16_t place) {
    char line[BOARD_LINE_CHARS + 1];
    board_line_text(place, line);
    return {field(line, 0, 2),  field(line, 3, 2),  field(line, 7, 12),
            field(line, 21, 2), field(line, 24, 1), line[26] == 'R'};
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
    std::string out = "place  car  driver        laps  pit stops\n";
    for (uint16_t place = 0; place < SNAPSHOT_CARS; ++place) {
        const Standing s = standing(place);
        char line[80];
        std::snprintf(line, sizeof line, "%5s  %3s  %-12s  %4s  %9s%s", s.place.c_str(),
                      s.car.c_str(), s.driver.c_str(), s.laps.c_str(), s.pit_stops.c_str(),
                      s.out ? "  out" : "");
        out += line;
        out += "\n";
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
        const Standing s = standing(place);
        if (place) out.push_back(',');
        out += "{\"place\":" + (s.place.empty() ? std::string("null") : s.place);
        out += ",\"car\":" + s.car + ",\"driver\":";
        put_json_string(out, s.driver);
        out += ",\"laps\":" + s.laps + ",\"pit_stops\":" + s.pit_stops;
        out += std::string(",\"out\":") + (s.out ? "true" : "false") + "}";
        if (place == 0) winner = s.car;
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
