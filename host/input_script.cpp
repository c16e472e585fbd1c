// The input script: "N key NAME", "N mouse left|right down|up", "N mouse move DX DY"; '#' starts a
// comment and blank lines are ignored.
#include "host/input_script.hpp"

#include "host/keys.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace korvax::host {

namespace {

// Turns the text of an input script into events ordered by wait. The text is cut into lines and
// each line into words; parse_line picks the event form from the second word and fills one event,
// calling parse_key for key names and parse_int for numbers. The helpers hand failure upward as
// false or a reason, and an empty reason means success. The first bad line ends the parse.
bool parse_int(const std::string& word, long long low, long long high, long long& value) {
    // strtoll would stop at the terminator of an empty word and yield 0, passing the test below.
    if (word.empty()) return false;
    // strtoll reports overflow through errno but never clears it, so an old error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool parse_key(const std::string& name, uint16_t& word) {
    if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
        word = key_word_for_char(name[0]);
        if (word == 0) word = uint16_t(uint8_t(name[0])); // no such key cap: the character alone
        return true;
    }
    // Exactly four digits after the prefix, so the value fits 16 bits: 0x1E61 gives scan code 0x1E
    // and character 0x61.
    if (name.size() == 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        unsigned long v = std::strtoul(name.c_str() + 2, &end, 16);
        // strtoul takes a leading sign by itself, so 0x-001 has to be refused here.
        if (*end != '\0' || name.find_first_of("+- ", 2) != std::string::npos) return false;
        word = uint16_t(v);
        return true;
    }
    word = key_word_for_name(name);
    return word != 0;
}

// Reads one line's words into an event; returns a reason when the line is malformed.
std::string parse_line(const std::vector<std::string>& w, InputEvent& e) {
    long long n = 0;
    // Reads w[0] unchecked: the caller must pass at least one word.
    if (!parse_int(w[0], 0, INT64_MAX, n)) return "'" + w[0] + "' is not a wait number";
    e.wait = n;
    if (w.size() < 2) return "an event is missing after the wait number";
    if (w[1] == "key") {
        if (w.size() != 3) return "'key' wants one key name";
        e.kind = InputEvent::Kind::Key;
        if (!parse_key(w[2], e.key_word)) return "unknown key '" + w[2] + "'";
        return "";
    }
    if (w[1] != "mouse") return "unknown event '" + w[1] + "'";
    if (w.size() == 4 && (w[2] == "left" || w[2] == "right") && (w[3] == "down" || w[3] == "up")) {
        e.kind = InputEvent::Kind::Button;
        e.left = w[2] == "left";
        e.down = w[3] == "down";
        return "";
    }
    if (w.size() == 5 && w[2] == "move") {
        long long dx = 0, dy = 0;
        if (!parse_int(w[3], -1000000, 1000000, dx) || !parse_int(w[4], -1000000, 1000000, dy))
            return "'mouse move' wants two whole numbers from -1000000 to 1000000";
        e.kind = InputEvent::Kind::Move;
        e.dx = int(dx);
        e.dy = int(dy);
        return "";
    }
    return "'mouse' wants 'left|right down|up' or 'move DX DY'";
}

} // namespace

bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<InputEvent>& events, std::string& error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto hash = line.find('#');
        // Cuts inside a word too: "5 key #" becomes "5 key" and fails for want of a name.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        InputEvent e;
        std::string why = parse_line(w, e);
        if (!why.empty()) {
            error = file_name + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        events.push_back(e);
    }
    // Lines may come in any order of waits; the sort must be stable to keep one wait's events in
    // file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.wait < b.wait; });
    return true;
}

} // namespace korvax::host
