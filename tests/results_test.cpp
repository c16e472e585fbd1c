// --results: the classification it prints is what the standings board shows once the race is
// over, line for line, and the JSON says the same.
#include "machine/machine.hpp"
#include "pc98/drivers.hpp"
#include "pc98/graphics.hpp"
#include "pc98/text.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int colour_in(const std::string& planes, int x, int y) {
    int c = 0;
    for (int p = 0; p < 4; ++p)
        if (uint8_t(planes[size_t(p) * 32000 + size_t(y) * 80 + size_t(x) / 8]) & (0x80 >> (x % 8)))
            c |= 1 << p;
    return c;
}

// The board line of `place` as the program's own drivers draw it with `text`, read back from
// the machine's planes.
std::string drawn_line(int place, const std::string& text, uint8_t ink) {
    reset_program_state();
    set_font(drivers.text_context, text_font);
    clear_graphics(0);
    const uint16_t y = uint16_t(82 + 10 * place);
    fill_box(32, y, uint16_t(32 + 8 * text.size()), uint16_t(y + 8), 14);
    draw_text(32, uint16_t(y + 1), ink, text.c_str());
    std::string planes;
    for (int p = 0; p < 4; ++p)
        planes.append(reinterpret_cast<const char*>(machine::plane(p)), 32000);
    reset_program_state();
    return planes;
}

// A car's line of the text, read by the columns of the headings above it: each number ends where
// its heading does, the driver starts where its heading does. Empty when a field strays from its
// column.
struct Row {
    std::string place, car, driver, laps, pit_stops;
    bool out = false;
};
const std::string HEADINGS = "place  car  driver        laps  pit stops";

std::string trimmed(std::string s) {
    s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool read_row(const std::string& line, Row& row) {
    auto column = [&](const char* heading, size_t width, bool number) {
        const size_t at = HEADINGS.find(heading);
        const std::string text = line.substr(std::min(at, line.size()), width);
        const bool alone = at == 0 || (at <= line.size() && line[at - 1] == ' ');
        const bool aligned =
            number ? text.size() == width && (text.back() != ' ' || trimmed(text).empty())
                   : text.empty() || text[0] != ' ';
        return alone && aligned ? trimmed(text) : "?";
    };
    row = {column("place", 5, true), column("car", 3, true), column("driver", 12, false),
           column("laps", 4, true), column("pit stops", 9, true)};
    const std::string rest = line.substr(std::min(line.size(), HEADINGS.size()));
    row.out = rest == "  out";
    const bool strays = (row.place + row.car + row.driver + row.laps + row.pit_stops).find('?') !=
                        std::string::npos;
    return !strays && (rest.empty() || row.out);
}

// The row as the board writes its line: place, car, driver, laps, pit stops, the R of a car out.
std::string board_line(const Row& row) {
    char line[40];
    std::snprintf(line, sizeof line, "%2s %2s  %-12s  %2s %1s %c", row.place.c_str(),
                  row.car.c_str(), row.driver.c_str(), row.laps.c_str(), row.pit_stops.c_str(),
                  row.out ? 'R' : ' ');
    return line;
}

bool same_line(const std::string& a, const std::string& b, int place) {
    for (int y = 82 + 10 * place; y <= 90 + 10 * place; ++y)
        for (int x = 32; x <= 248; ++x)
            if (colour_in(a, x, y) != colour_in(b, x, y)) return false;
    return true;
}

TEST(Results, AreTheBoardAtTheEndOfTheRace) {
    for (const char* seed : {"1234", "99"}) {
        HeadlessRun text = run_korvax({"--seed", seed, "--results"}, "", false);
        ASSERT_EQ(text.status, 0) << text.err;
        const std::vector<std::string> lines = lines_of(text.out);
        ASSERT_EQ(lines.size(), 28u) << text.out;
        EXPECT_EQ(lines[0], HEADINGS);
        std::vector<Row> rows(26);
        for (size_t place = 0; place < 26; ++place) {
            ASSERT_TRUE(read_row(lines[place + 1], rows[place])) << "'" << lines[place + 1] << "'";
        }
        EXPECT_EQ(lines[27].rfind("winner's race time ", 0), 0u) << lines[27];

        HeadlessRun json = run_korvax({"--seed", seed, "--results", "json"}, "", false);
        ASSERT_EQ(json.status, 0) << json.err;
        const size_t at = json.out.find("\"waits\":");
        ASSERT_NE(at, std::string::npos) << json.out;
        const long waits = std::stol(json.out.substr(at + 8));
        EXPECT_NE(json.out.find("\"over\":true"), std::string::npos);

        // The text's race time and frame count say what the JSON's figures do.
        const std::string& last = lines[27];
        const size_t from = std::string("winner's race time ").size(), paren = last.find(" (");
        ASSERT_NE(paren, std::string::npos) << last;
        const std::string clock = last.substr(from, paren - from); // m:ss.cc
        const size_t colon = clock.find(':');
        ASSERT_TRUE(colon != std::string::npos && clock.size() == colon + 6 &&
                    clock[colon + 3] == '.')
            << last;
        const long seconds = std::stol(clock.substr(colon + 1, 2));
        EXPECT_LT(seconds, 60) << last;
        const size_t frames_at = json.out.find("\"race_frames\":");
        const size_t seconds_at = json.out.find("\"race_seconds\":");
        ASSERT_NE(frames_at, std::string::npos) << json.out;
        ASSERT_NE(seconds_at, std::string::npos) << json.out;
        EXPECT_EQ(std::stol(last.substr(paren + 2)), std::stol(json.out.substr(frames_at + 14)))
            << last;
        EXPECT_EQ(std::stol(clock.substr(0, colon)) * 6000 + seconds * 100 +
                      std::stol(clock.substr(colon + 4)),
                  std::lround(std::stod(json.out.substr(seconds_at + 15)) * 100))
            << last;

        // The same race with the board opened after it is over and left to complete.
        const long open = waits + 20, done = open + 1 + 5 * 26 + 5;
        std::string dir;
        HeadlessRun board = run_korvax({"--seed", seed, "--frames", std::to_string(done),
                                        "--planes", std::to_string(done) + ":@/board.bin"},
                                       std::to_string(open) + " key TAB\n", false, &dir);
        ASSERT_EQ(board.status, 0) << board.err;
        const std::string planes = read_file(dir + "/board.bin");
        remove_tree(dir);
        ASSERT_EQ(planes.size(), 4u * 32000);
        for (int place = 0; place < 26; ++place) {
            const std::string line = board_line(rows[size_t(place)]);
            EXPECT_TRUE(same_line(planes, drawn_line(place, line, 15), place) ||
                        same_line(planes, drawn_line(place, line, 1), place))
                << "seed " << seed << ", place " << place + 1 << ": '" << line << "'";
        }

        // The JSON's fields, one car a line of the text.
        for (const Row& row : rows) {
            const std::string car = "{\"place\":" + (row.place.empty() ? "null" : row.place) +
                                    ",\"car\":" + row.car + ",\"driver\":\"" + row.driver +
                                    "\",\"laps\":" + row.laps + ",\"pit_stops\":" + row.pit_stops +
                                    ",\"out\":" + (row.out ? "true" : "false");
            EXPECT_NE(json.out.find(car), std::string::npos) << car;
        }
    }
}

TEST(Results, SayWhenTheRunEndsBeforeTheRaceDoes) {
    HeadlessRun r = run_korvax({"--seed", "1234", "--frames", "5000", "--results"}, "", false);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 28u) << r.out;
    EXPECT_EQ(lines[0], HEADINGS);
    EXPECT_EQ(lines[27], "no winner yet after 5000 waits");
    // A race that never began has no classification: the title still showing, or the program
    // at its information screen waiting for a key that never comes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--frames", "100", "--results"},
          std::vector<std::string>{"--results", "json", "--", "shown"}}) {
        HeadlessRun early = run_korvax(args, "", false);
        EXPECT_EQ(early.status, 1) << args[0];
        EXPECT_EQ(early.out, "") << args[0];
        EXPECT_NE(early.err.find("before the race began: no classification"), std::string::npos)
            << early.err;
    }
}

} // namespace
} // namespace korvax::test
