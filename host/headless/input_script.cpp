// The input script: "N key NAME", "N mouse left|right down|up", "N mouse move DX DY"; '#' starts a
// comment and blank lines are ignored.
#include "host/headless/input_script.hpp"

#include "host/common/keys.hpp"
#include "host/common/parse.hpp"
#include "host/common/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace korvax::host {

namespace {

// Turns an input script into events ordered by wait number. ScriptFile opens the source and feeds
// it in pieces to a ScriptReader, which joins them into lines, cuts comments, splits words and has
// parse_line make at most one event of each line. The reader's finish must come after the last
// piece: it takes a last line without a newline and sorts the events. The first error ends the
// reading with a message, and events from earlier lines may then already be in the caller's
// vector.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A single printable character is accepted even without a key cap, and a raw word may be 0x0000;
// only in the lookup by name does 0 mean that the key is unknown.
bool parse_key(const std::string& name, uint16_t& word) {
    if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
        word = key_word_for_char(name[0]);
        if (word == 0) word = uint16_t(uint8_t(name[0])); // no such key cap: the character alone
        return true;
    }
    // '#' starts a comment, so its key has a name.
    if (name == "HASH") {
        word = key_word_for_char('#');
        return true;
    }
    // A raw key word: "0x" and exactly four hex digits.
    if (name.size() == 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        if (!std::all_of(name.begin() + 2, name.end(), is_hex_digit)) return false;
        // Four hex digits are at most 0xFFFF, so the cast loses nothing: "0x1e61" gives 0x1E61.
        word = uint16_t(std::strtoul(name.c_str() + 2, nullptr, 16));
        return true;
    }
    word = key_word_for_name(name);
    return word != 0;
}

// Reads one line's words into an event; returns a reason when the line is malformed.
std::string parse_line(const std::vector<std::string>& w, InputEvent& e) {
    if (!parse_whole(w[0], 0, INT64_MAX, e.wait)) return quoted(w[0]) + " is not a wait number";
    if (w.size() < 2) return "an event is missing after the wait number";
    if (w[1] == "key") {
        if (w.size() != 3) return "'key' wants one key name";
        e.kind = InputEvent::Kind::Key;
        if (!parse_key(w[2], e.key_word)) return "unknown key " + quoted(w[2]);
        return "";
    }
    if (w[1] != "mouse") return "unknown event " + quoted(w[1]);
    if (w.size() == 4 && (w[2] == "left" || w[2] == "right") && (w[3] == "down" || w[3] == "up")) {
        e.kind = InputEvent::Kind::Button;
        e.left = w[2] == "left";
        e.down = w[3] == "down";
        return "";
    }
    if (w.size() == 5 && w[2] == "move") {
        int64_t dx = 0, dy = 0;
        if (!parse_whole(w[3], -1000000, 1000000, dx) || !parse_whole(w[4], -1000000, 1000000, dy))
            return "'mouse move' wants two whole numbers from -1000000 to 1000000";
        e.kind = InputEvent::Kind::Move;
        e.dx = int(dx);
        e.dy = int(dy);
        return "";
    }
    return "'mouse' wants 'left|right down|up' or 'move DX DY'";
}

// Takes a script piece by piece as it is read, line by line, within the limits.
class ScriptReader {
  public:
    ScriptReader(const std::string& file_name, std::vector<InputEvent>& events)
        : file_name_(file_name), events_(events) {}

    bool take(const char* data, size_t size, std::string& error) {
        // The total is checked before any of the piece is parsed, so the piece that passes the
        // limit adds no events.
        bytes_ += size;
        if (bytes_ > INPUT_SCRIPT_MAX_BYTES) {
            error = quoted(file_name_, 200) + " is longer than " +
                    std::to_string(INPUT_SCRIPT_MAX_BYTES >> 20) + " MiB";
            return false;
        }
        while (size > 0) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
            size_t piece = newline ? size_t(newline - data) : size;
            // Checked before appending, so line_ stays within the limit however long a line runs
            // on without a newline.
            if (line_.size() + piece > INPUT_SCRIPT_MAX_LINE_BYTES) {
                error = where() + "a line longer than " +
                        std::to_string(INPUT_SCRIPT_MAX_LINE_BYTES) + " bytes";
                return false;
            }
            line_.append(data, piece);
            // The rest of the piece is an unfinished line: after "5 key A\n6 ke", line_ keeps "6
            // ke" until the next piece brings "y B\n".
            if (newline == nullptr) break;
            if (!end_line(error)) return false;
            data += piece + 1;
            size -= piece + 1;
        }
        return true;
    }

    bool finish(std::string& error) {
        if (!line_.empty() && !end_line(error)) return false;
        // The host applies events by walking the list from the front, so they must be in order of
        // wait. The sort is stable so that events of the same wait, such as a button's down and
        // up, keep their order in the script.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const InputEvent& a, const InputEvent& b) { return a.wait < b.wait; });
        return true;
    }

  private:
    // number_ counts the lines already finished, so the line in hand is number_ + 1.
    std::string where() const {
        return escaped(file_name_, 200) + ":" + std::to_string(number_ + 1) + ": ";
    }

    bool end_line(std::string& error) {
        // Blank and comment lines count towards this limit too.
        if (number_ == INPUT_SCRIPT_MAX_LINES) {
            error = quoted(file_name_, 200) + " has more than " +
                    std::to_string(INPUT_SCRIPT_MAX_LINES) + " lines";
            return false;
        }
        // Cut before the words are split, so a '#' inside a word ends it: "5 key A#x" presses A.
        auto hash = line_.find('#');
        if (hash != std::string::npos) line_.erase(hash);
        words_.clear();
        static const char spaces[] = " \t\r\v\f";
        for (size_t i = line_.find_first_not_of(spaces); i != std::string::npos;) {
            size_t end = line_.find_first_of(spaces, i);
            // For the last word `end` is npos, and substr stops at the end of the line.
            words_.push_back(line_.substr(i, end - i));
            i = end == std::string::npos ? end : line_.find_first_not_of(spaces, end);
        }
        line_.clear();
        if (!words_.empty()) {
            InputEvent e;
            std::string why = parse_line(words_, e);
            if (!why.empty()) {
                error = where() + why;
                return false;
            }
            events_.push_back(e);
        }
        ++number_;
        return true;
    }

    // A copy, because ScriptFile::read passes a temporary string.
    const std::string file_name_;
    std::vector<InputEvent>& events_;
    std::string line_;
    std::vector<std::string> words_;
    size_t bytes_ = 0, number_ = 0;
};

} // namespace

bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<InputEvent>& events, std::string& error) {
    ScriptReader reader(file_name, events);
    return reader.take(text.data(), text.size(), error) && reader.finish(error);
}

ScriptFile::~ScriptFile() {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

bool ScriptFile::open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = path == "-" ? stdin : open_for_reading(path);
    struct stat st {};
    // Kept at once, before later calls can change errno; it counts only if the opening failed, and
    // is set to 0 below when the file is usable.
    int why = errno;
    if (file_ != nullptr && (fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)))
        why = S_ISDIR(st.st_mode) ? EISDIR : errno;
    else if (file_ != nullptr)
        why = 0;
    if (why != 0) {
        if (file_ != nullptr && file_ != stdin) std::fclose(file_);
        file_ = nullptr;
        error = "cannot read " + quoted(path, 200) + ": " + std::strerror(why);
        return false;
    }
    comparable_ = S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
    identity_ = identity_of_descriptor(fileno(file_));
    return true;
}

bool ScriptFile::read(std::vector<InputEvent>& events, std::string& error) {
    ScriptReader reader(file_ == stdin ? "standard input" : path_, events);
    static char buffer[1 << 16];
    // fread returns 0 both at the end and on an error; ferror tells them apart after the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
        if (!reader.take(buffer, n, error)) return false;
    if (std::ferror(file_)) {
        error = "cannot read " + quoted(path_, 200) + ": " + std::strerror(errno);
        return false;
    }
    return reader.finish(error);
}

bool read_input_script(const std::string& path, std::vector<InputEvent>& events,
                       std::string& error) {
    ScriptFile file;
    return file.open(path, error) && file.read(events, error);
}

} // namespace korvax::host
