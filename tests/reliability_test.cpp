// The headless host under input a person can give by mistake: every option and script line by one
// rule, scripts that never end, and the messages that say what was wrong.
#include "host/common/options.hpp"
#include "host/common/parse.hpp"
#include "host/headless/input_script.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace korvax::test {
namespace {

// Each row holds the arguments, the text of an input script and words the message must contain.
// Near misses of a plain number are refused rather than trimmed or half read: a leading space or
// plus, a hex prefix, an exponent, a bare trailing point. In the last row '#' begins a comment, so
// 'key' is left with no name at all.
TEST(Usage, EveryNumberAndValueByOneRule) {
    expect_usage_errors({
        {{"--trace", ""}, "", "--trace needs a value"},
        {{"--record", ""}, "", "--record needs a value"},
        {{"--input", ""}, "", "--input needs a value"},
        {{"--dump-assets", ""}, "", "--dump-assets needs a value"},
        {{"--shot", ":x.png"}, "", "--shot"},
        {{"--results", "xml"}, "", "--results wants text, json or nothing"},
        {{"--results", "JSON"}, "", "--results wants text, json or nothing"},
        {{"--shot", "stall:x.png"}, "", "the program waits for a key only after its information"},
        {{"--hz", "0x10"}, "", "--hz"},
        {{"--hz", " 5"}, "", "--hz"},
        {{"--hz", "5 "}, "", "--hz"},
        {{"--hz", "1e2"}, "", "--hz"},
        {{"--hz", "+60"}, "", "--hz"},
        {{"--hz", "60."}, "", "--hz"},
        {{"--hz", "inf"}, "", "--hz"},
        {{"--seed", " 5"}, "", "--seed"},
        {{"--seed", "+5"}, "", "--seed"},
        {{"--seed", "0x10"}, "", "--seed"},
        {{"--frames", "-1"}, "", "--frames"},
        {{"--frames", "99999999999999999999"}, "", "--frames"},
        {{"--scale", "2.0"}, "", "--scale"},
        {{"--shot", "+5:x.png"}, "", "--shot"},
        {{}, "10 key 0x0x12\n", "input.txt:1: unknown key '0x0x12'"},
        {{}, "10 key 0x3a0\n", "input.txt:1: unknown key"},
        {{}, "+10 key a\n", "input.txt:1: '+10' is not a wait number"},
        {{}, "10 mouse move +5 0\n", "input.txt:1:"},
        {{}, "10 mouse move 0x5 0\n", "input.txt:1:"},
        {{}, "10 key # a comment takes the key's name\n", "input.txt:1: 'key' wants one key name"},
    });
}

TEST(Usage, AnOutputsNameFitsItsKind) {
    const char* record = "--record wants FILE or N-M:FILE (1 <= N <= M), the FILE named .gif, "
                         ".mp4, .webm or with no extension";
    // This text stops in mid-sentence, so the test pins the start of the message and leaves its
    // ending free.
    const char* shot = "--shot wants N:FILE or stall:FILE, the FILE named .png or with no";
    // The last extension decides: 'clip.mp4.part' counts as .part and is refused. The quality
    // values 0 and 101 lie one step outside 1..100, so an off-by-one at either end shows here.
    expect_usage_errors({
        {{"--record", "x.png"}, "", record},
        {{"--record", "5-9:x.jpeg"}, "", record},
        {{"--record", "clip.mp4.part"}, "", record},
        {{"--shot", "10:x.gif"}, "", shot},
        {{"--shot", "stall:x.mp4"}, "", shot},
        {{"--quality", "50"}, "", "--quality goes with a clip only"},
        {{"--quality", "50", "--record", "x.gif"}, "", "--quality goes with a clip only"},
        {{"--record", "x.mp4", "--quality", "0"}, "", "--quality wants a whole number 1..100"},
        {{"--record", "x.mp4", "--quality", "101"}, "", "--quality wants a whole number 1..100"},
    });
    // The extension is the name's own, in either case; a dot in a folder or before a hidden
    // file's name begins none.
    struct Case {
        const char* path;
        // A name without an extension of its own gives gif, as does '-'. A leading N-M: range is
        // no part of the name.
        host::RecordKind kind;
    } cases[] = {
        {"clip.mp4", host::RecordKind::mp4},
        {"CLIP.WebM", host::RecordKind::webm},
        {"run.gif", host::RecordKind::gif},
        {"out.d/clip", host::RecordKind::gif},
        {".mp4", host::RecordKind::gif},
        {"-", host::RecordKind::gif},
        {"5-9:a.b/c.webm", host::RecordKind::webm},
    };
    for (const Case& c : cases) {
        // The shot and planes options ride along in every case: a successful parse also shows that
        // .PNG passes in capitals and that a planes file may have any extension.
        std::vector<const char*> args = {"korvax", "--headless", "--record", c.path,
                                         "--shot", "5:S.PNG",    "--planes", "5:p.anything"};
        // Fresh options for each case keep a kind set by the case before from passing for this
        // one's.
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(args, o, error)) << c.path << ": " << error;
        EXPECT_EQ(o.record_kind, c.kind) << c.path;
    }
}

TEST(Usage, NumbersThatFollowTheRuleAreTaken) {
    struct Case {
        std::vector<const char*> args;
        double hz;
        uint32_t seed;
        // The first two rows give no --frames and expect -1, which keeps "not given" apart from
        // the 0 of the third row.
        int64_t frames;
    } cases[] = {
        {{"korvax", "--hz", "60", "--seed", "007"}, 60.0, 7, -1},
        {{"korvax", "--hz", "56.424", "--seed", "4294967295"}, 56.424, 4294967295u, -1},
        {{"korvax", "--headless", "--hz", "1000.0", "--frames", "0"}, 1000.0, 0, 0},
    };
    for (auto& c : cases) {
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.args, o, error)) << error;
        // The doubles are compared exactly, so the parsed text must give the very value the
        // compiler gives the same literal, 56.424 for instance.
        EXPECT_EQ(o.hz, c.hz);
        // 4294967295 is the largest value 32 unsigned bits hold, and the zeros ahead of 007 are
        // accepted.
        EXPECT_EQ(o.seed, c.seed);
        EXPECT_EQ(o.frames, c.frames);
    }
}

// The lower bound decides whether a minus sign may appear at all. With low 0, "-0" is refused
// though its value is in range; with low -5 the same text is taken and gives 0.
TEST(Usage, MinusZeroOnlyWhereAValueMayBeNegative) {
    struct Case {
        const char* text;
        int64_t low;
        bool taken;
    } cases[] = {
        {"-0", 0, false}, {"-00", 0, false}, {"-0", 1, false}, {"0", 0, true},
        {"-0", -5, true}, {"-5", -5, true},  {"-", -5, false}, {"--5", -5, false},
    };
    for (const Case& c : cases) {
        // 99 lies outside every range tried here, so a parse that reports success without storing
        // a value fails the comparison below.
        int64_t value = 99;
        EXPECT_EQ(host::parse_whole(c.text, c.low, 5, value), c.taken)
            << c.text << " from " << c.low;
        if (c.taken) {
            EXPECT_EQ(value, std::stoll(c.text)) << c.text;
        }
    }
    expect_usage_errors({
        {{"--seed", "-0"}, "", "--seed"},
        {{"--frames", "-0"}, "", "--frames"},
        {{"--shot", "-0:x.png"}, "", "--shot"},
        {{}, "-0 key a\n", "input.txt:1: '-0' is not a wait number"},
    });
    std::vector<host::InputEvent> events;
    std::string error;
    ASSERT_TRUE(host::parse_input_script("10 mouse move -0 -7\n", "s", events, error)) << error;
    // The count is asserted before events[0] is read, since indexing an empty vector is undefined.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dx, 0);
    EXPECT_EQ(events[0].dy, -7);
}

TEST(Usage, TheWindowRefusesWhatOnlyAHeadlessRunDoes) {
    const std::vector<std::vector<const char*>> cases = {
        {"korvax", "--trace", "t.jsonl"}, {"korvax", "--shot", "5:s.png"},
        {"korvax", "--input", "in.txt"},  {"korvax", "--planes", "5:p.bin"},
        {"korvax", "--record", "r.gif"},  {"korvax", "--root", "--trace", "t.jsonl"},
    };
    for (auto args : cases) {
        host::Options o;
        std::string error;
        EXPECT_FALSE(parse_command_line(args, o, error)) << args[1];
        // The message has to name the option that would make the command valid, also in the last
        // row, where --root stands before the refused --trace.
        EXPECT_NE(error.find("--headless"), std::string::npos) << error;
    }
}

TEST(Usage, ABadLineIsShownAsAShortEscapedExcerpt) {
    // Long, but within a line of a script and an argument of a command.
    const std::string nasty = "\x1b]0;owned\x07\x1b[2J" + std::string(4000, 'x');
    // The doubled backslashes make this the visible characters \x1b and \x07, not the control
    // bytes. Printed raw, the sequences in the bad text would set a terminal's title and clear its
    // screen.
    const std::string shown = "\\x1b]0;owned\\x07";
    // The bad text stands in turn as a key name, an event name, an option's value and an option
    // itself. With "10 key " ahead of it the script line is 4021 bytes, below the 4096 limit, so
    // the complaint is about the name and not the length.
    expect_usage_errors({
        {{}, "10 key " + nasty + "\n", shown},
        {{}, "10 " + nasty + " a\n", shown},
        {{"--aspect", nasty}, "", shown},
        {{"--" + nasty}, "", shown},
    });
}

TEST(InputScript, KeysByName) {
    struct Case {
        const char* line;
        // Zero marks a line that must be refused. A bare '#' begins a comment, so that key is
        // written HASH; hex words may use either case in prefix and digits.
        uint16_t word;
    } cases[] = {
        {"5 key HASH", 0x0323},
        {"5 key #", 0},
        {"5 key 0x3A00", 0x3A00},
        {"5 key 0X0f09", 0x0F09},
    };
    for (const Case& c : cases) {
        std::vector<host::InputEvent> events;
        std::string error;
        // These lines have no newline at the end, so the parser must also take a last line that
        // simply stops.
        bool ok = host::parse_input_script(c.line, "s", events, error);
        if (c.word == 0) {
            EXPECT_FALSE(ok) << c.line;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].key_word, c.word) << c.line;
    }
}

TEST(InputScript, ALineOfTheMostBytesIsTakenAndOneMoreIsNot) {
    TempDir dir;
    const std::string path = dir.path + "/script";
    // Comment lines ahead of the long one put its start 2000 bytes before the end of the
    // reader's first 64 KiB, so that it comes in two pieces.
    std::string ahead;
    while (ahead.size() < 65536 - 2000) ahead += "# " + std::string(997, '-') + "\n";
    // The loop stops at 64 lines of 1000 bytes. Cutting to 63535 bytes shortens the last one, and
    // the newline added next makes 63536, exactly 2000 short of 65536.
    ahead.resize(65536 - 2000 - 1);
    ahead += "\n";
    for (size_t bytes : {host::INPUT_SCRIPT_MAX_LINE_BYTES, host::INPUT_SCRIPT_MAX_LINE_BYTES + 1})
        for (const char* end : {"\n", ""})
            for (bool in_pieces : {false, true}) {
                std::string line = "5 key a #";
                // The padding falls after '#', so the line reaches the exact length while its
                // event stays "5 key a". The newline is not counted in the length.
                line.resize(bytes, '-');
                SCOPED_TRACE(std::to_string(bytes) + " bytes" + (*end ? " and a newline" : "") +
                             (in_pieces ? ", read in two pieces" : ""));
                std::vector<host::InputEvent> events;
                std::string error;
                bool taken = false;
                if (in_pieces) {
                    // The unnamed stream is destroyed at the end of this statement, which flushes
                    // and closes the file before it is read back.
                    std::ofstream(path) << ahead << line << end;
                    taken = host::read_input_script(path, events, error);
                } else {
                    taken = host::parse_input_script(line + end, "s", events, error);
                }
                EXPECT_EQ(taken, bytes <= host::INPUT_SCRIPT_MAX_LINE_BYTES) << error;
                if (taken) {
                    EXPECT_EQ(events.size(), 1u);
                } else {
                    const auto number =
                        in_pieces ? std::count(ahead.begin(), ahead.end(), '\n') + 1 : 1;
                    // The figure 4096 is spelled out here, so a change to the limit's constant
                    // needs a change to this text too.
                    EXPECT_NE(error.find(":" + std::to_string(number) +
                                         ": a line longer than 4096 bytes"),
                              std::string::npos)
                        << error;
                }
            }
}

TEST(InputScript, EventsOfOneWaitKeepTheirFileOrderHoweverMany) {
    // Forty keys at wait 5 between moves at waits 9 and 2: ordered by wait, each wait's events
    // stay in the order of the file.
    std::string script;
    // Each turn writes a move and then a key: odd numbers move at wait 9, even ones at wait 2.
    // Forty keys share wait 5 because a sort that is not stable can still keep a short run of
    // equals in order.
    for (int i = 1; i <= 40; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "5 key 0x%04X\n", i);
        script += std::to_string(i % 2 ? 9 : 2) + " mouse move " + std::to_string(i) + " 0\n" + key;
    }
    std::vector<host::InputEvent> events;
    std::string error;
    ASSERT_TRUE(host::parse_input_script(script, "s", events, error)) << error;
    ASSERT_EQ(events.size(), 80u);
    std::vector<std::pair<int64_t, int>> seen, want;
    // The number i travels in the key word or in dx, so a pair of wait and number identifies each
    // event and its place in the file.
    for (const host::InputEvent& e : events)
        seen.push_back({e.wait, e.kind == host::InputEvent::Kind::Key ? e.key_word : e.dx});
    for (int i = 2; i <= 40; i += 2) want.push_back({2, i});
    for (int i = 1; i <= 40; ++i) want.push_back({5, i});
    for (int i = 1; i <= 40; i += 2) want.push_back({9, i});
    EXPECT_EQ(seen, want);
}

TEST(InputScript, ReadAsAStreamWithinItsLimits) {
    TempDir dir;
    const std::string path = dir.path + "/script";
    struct Case {
        // In the name, "." stands for the temporary folder and "@" for the script file inside it;
        // other names are used as they are.
        std::string name, says;
        void (*make)(const std::string& path);
    } cases[] = {
        {"/dev/zero", "/dev/zero:1: a line longer than 4096 bytes", nullptr},
        {".", "cannot read '.': Is a directory", nullptr},
        {"@", "has more than 1000000 lines",
         [](const std::string& p) {
             // A million empty lines and then one more with an event: the limit counts blank lines
             // too.
             std::ofstream(p) << std::string(host::INPUT_SCRIPT_MAX_LINES, '\n') << "5 key a\n";
         }},
        {"@", "longer than 64 MiB",
         [](const std::string& p) {
             std::ofstream out(p);
             const std::string line = "# " + std::string(4000, '-') + "\n";
             // The test uses the size before each write, so the last line crosses the limit: 16765
             // lines of 4003 bytes make 67110295, just over 67108864. Each line stays under 4096
             // bytes and the count far under a million, so no other limit answers first.
             for (size_t n = 0; n * line.size() <= host::INPUT_SCRIPT_MAX_BYTES; ++n) out << line;
         }},
    };
    for (const Case& c : cases) {
        std::string name = c.name == "." ? dir.path : c.name == "@" ? path : c.name;
        // Both "@" cases write the same path; opening the stream truncates it, so nothing of the
        // earlier script remains.
        if (c.make) c.make(path);
        std::string says = c.says;
        // The folder's name is known only at run time, so the table's text for this case is
        // replaced.
        if (c.name == ".") says = "cannot read '" + dir.path + "': Is a directory";
        expect_usage_errors({{{"--input", name, "--frames", "5"}, "", says}});
    }
    // Right at the limits a script is still taken.
    {
        // The newlines and the final line make exactly a million lines. The final line is 6 + 1 +
        // 4 + 4080 = 4091 bytes, within the line limit.
        std::ofstream(path) << std::string(host::INPUT_SCRIPT_MAX_LINES - 1, '\n') << "5 key "
                            << std::string(1, 'a') << "   #" << std::string(4080, ' ') << "\n";
        HeadlessRun r = run_korvax({"--input", path, "--frames", "5"}, "", false);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

} // namespace
} // namespace korvax::test
