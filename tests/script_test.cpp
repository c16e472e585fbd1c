// The input script as the headless host reads it: every key name the README lists gives its
// PC-9801 key word, and malformed lines are refused with their file and line.
#include "support.hpp"

#include "host/common/keys.hpp"
#include "host/headless/input_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace korvax::test {
namespace {

// The key names of the README's sentence on input scripts, F1..F10 spelt out.
std::vector<std::string> readme_key_names() {
    std::string readme = read_file(std::string(KORVAX_SOURCE_DIR) + "/README.md");
    // The sentence may wrap anywhere in the README, so line ends become blanks before the search;
    // otherwise a break inside a marker or after a comma would hide it.
    for (char& c : readme)
        if (c == '\n') c = ' ';
    const std::string from = "Key names in an input script: one printable character, or ";
    const std::string to = ", or a raw key word";
    // The end marker is searched from the start marker onwards. If either is missing the list
    // comes back empty, and the caller's size check then fails.
    size_t a = readme.find(from), b = readme.find(to, a);
    if (a == std::string::npos || b == std::string::npos) return {};
    std::string list = readme.substr(a + from.size(), b - a - from.size());
    std::vector<std::string> names;
    std::smatch m;
    // Matches a range such as F1..F10: group 1 is the prefix F, group 2 the first number 1, group
    // 3 the last number 10. The prefix after the dots must be there but is not compared with the
    // first.
    const std::regex range("([A-Z]+)([0-9]+)\\.\\.[A-Z]+([0-9]+)");
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(", ", at);
        // Without a further comma, npos as the length takes the rest of the list, so the last name
        // needs no separator after it.
        std::string name = list.substr(at, comma == std::string::npos ? comma : comma - at);
        if (std::regex_match(name, m, range)) {
            // Both ends are included, so F1..F10 gives ten names. The match refers into name,
            // which must stay unchanged while m is read.
            for (int i = std::stoi(m[2]); i <= std::stoi(m[3]); ++i)
                names.push_back(m[1].str() + std::to_string(i));
        } else {
            names.push_back(name);
        }
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    return names;
}

// Empties events first but leaves error alone, so callers pass a fresh string. The name in.txt is
// what the expected messages begin with.
bool parse(const std::string& script, std::vector<host::InputEvent>& events, std::string& error) {
    events.clear();
    return host::parse_input_script(script, "in.txt", events, error);
}

TEST(ScriptKeys, EveryNameTheReadmeListsGivesItsKeyWord) {
    // Scan code and character code of each key, as the PC-9801's keyboard BIOS gives them.
    const std::map<std::string, uint16_t> words = {
        {"TAB", 0x0F09},      {"RETURN", 0x1C0D}, {"ESC", 0x001B},  {"SPACE", 0x3420},
        {"BS", 0x0E08},       {"F1", 0x6200},     {"F2", 0x6300},   {"F3", 0x6400},
        {"F4", 0x6500},       {"F5", 0x6600},     {"F6", 0x6700},   {"F7", 0x6800},
        {"F8", 0x6900},       {"F9", 0x6A00},     {"F10", 0x6B00},  {"ROLLUP", 0x3600},
        {"ROLLDOWN", 0x3700}, {"INS", 0x3800},    {"DEL", 0x3900},  {"UP", 0x3A00},
        {"LEFT", 0x3B00},     {"RIGHT", 0x3C00},  {"DOWN", 0x3D00}, {"HOMECLR", 0x3E00},
        {"HELP", 0x3F00},     {"VF1", 0x5200},    {"VF2", 0x5300},  {"HASH", 0x0323},
    };
    const std::vector<std::string> names = readme_key_names();
    // Checked before the loop, since an empty list would otherwise run through it without testing
    // a single name.
    ASSERT_EQ(names.size(), words.size()) << "the README lists the named keys";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto want = words.find(name);
        ASSERT_NE(want, words.end()) << "a key name the README lists and this test does not know";
        std::vector<host::InputEvent> events;
        std::string error;
        ASSERT_TRUE(parse("5 key " + name + "\n", events, error)) << error;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].key_word, want->second);
    }
    // And the table has no name the README leaves out.
    for (const host::Pc98Key& k : host::PC98_KEYS)
        EXPECT_NE(std::find(names.begin(), names.end(), k.name), names.end()) << k.name;
}

// The low byte is the character code and the high byte the scan code: a and A share 0x1D and
// differ in 0x61 and 0x41. A raw word is taken as written, with 0x or 0X in front. These scripts
// have no newline at the end, so an unterminated last line must parse too.
TEST(ScriptKeys, CharactersAndRawWords) {
    struct Case {
        const char* name;
        uint16_t word;
    } cases[] = {{"a", 0x1D61},  {"A", 0x1D41},      {"q", 0x1071},
                 {"1", 0x0131},  {"!", 0x0121},      {"_", 0x335F},
                 {"\\", 0x0D5C}, {"0x1234", 0x1234}, {"0XABCD", 0xABCD}};
    for (const Case& c : cases) {
        std::vector<host::InputEvent> events;
        std::string error;
        ASSERT_TRUE(parse(std::string("1 key ") + c.name, events, error)) << c.name << error;
        EXPECT_EQ(events.at(0).key_word, c.word) << c.name;
    }
}

TEST(ScriptLines, MalformedLinesAreRefusedWithTheirLine) {
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"1 key a b\n", "in.txt:1: 'key' wants one key name"},
        {"1 key\n", "in.txt:1: 'key' wants one key name"},
        {"# a comment\n\n7 key F11\n", "in.txt:3: unknown key 'F11'"},
        {"1 key 0x12345\n", "in.txt:1: unknown key"},
        {"1 key 0x-123\n", "in.txt:1: unknown key"},
        {"1 mouse move 1000001 0\n", "in.txt:1: 'mouse move' wants two whole numbers"},
        {"1 mouse move 0 -1000001\n", "in.txt:1: 'mouse move' wants two whole numbers"},
        {"1 mouse move 99999999999999999999 0\n", "in.txt:1: 'mouse move'"},
        {"1 mouse move 1 2 3\n", "in.txt:1: 'mouse' wants"},
        {"1 mouse move 1.5 2\n", "in.txt:1: 'mouse move'"},
        {"1 mouse middle down\n", "in.txt:1: 'mouse' wants"},
        {"-1 key a\n", "in.txt:1: '-1' is not a wait number"},
        {"5\n", "in.txt:1: an event is missing"},
        {"5 tap a\n", "in.txt:1: unknown event 'tap'"},
    };
    for (const Case& c : cases) {
        std::vector<host::InputEvent> events;
        std::string error;
        EXPECT_FALSE(parse(c.script, events, error)) << c.script;
        // Searching backwards from position 0 can match only at the start, so says is a required
        // beginning and the message may go on after it.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.script << " -> " << error;
    }
}

TEST(ScriptLines, MotionUpToItsBoundAndEventsInWaitOrder) {
    std::vector<host::InputEvent> events;
    std::string error;
    // The event for wait 9 is written first but must come out last, while the two for wait 3 keep
    // their order. A million either way is accepted, one more is refused in the test above, and
    // the text after # is dropped.
    ASSERT_TRUE(parse("9 mouse move 1000000 -1000000\n3 mouse left down\n3 key TAB # typed\n",
                      events, error))
        << error;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].wait, 3);
    EXPECT_EQ(events[0].kind, host::InputEvent::Kind::Button);
    EXPECT_EQ(events[1].kind, host::InputEvent::Kind::Key) << "one wait's events in file order";
    EXPECT_EQ(events[2].dx, 1000000);
    EXPECT_EQ(events[2].dy, -1000000);
}

} // namespace
} // namespace korvax::test
