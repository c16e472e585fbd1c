// The option table as the command line takes it: --version and -h, the values each option lists
// against what the parser takes, and options refused where the run has nothing for them to do.
#include "host/common/options.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace korvax::test {
namespace {

TEST(HostOptions, VersionAndHelpSayTheirTextAndRunNothing) {
    HeadlessRun version = run_korvax({"--version", "--frames", "1"}, "", false);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvax " KORVAX_VERSION "\n") << "the version given to CMake";
    EXPECT_EQ(version.err, "");
    HeadlessRun help = run_korvax({"-h", "--frames", "1"}, "", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, host::usage_text());
    EXPECT_NE(help.out.find("\nkeys and buttons in a window"), std::string::npos);
}

// The choices an option lists, as every document shows them, are what the parser takes: each
// word, both ends of each range, and nothing just outside a range.
TEST(HostOptions, EveryChoiceTheTableListsIsTakenAndNothingPastARange) {
    for (const host::HostOption& option : host::host_options()) {
        const std::string choices = option.choices;
        if (choices.empty()) continue;
        SCOPED_TRACE(option.name);
        auto parses = [&](const std::string& value) {
            host::Options o;
            std::string error;
            // With --help nothing runs, so only the value can be refused. An optional word that is
            // not one of the option's own is a program argument.
            const bool taken =
                parse_command_line({"korvax", "--help", option.name, value.c_str()}, o, error);
            return taken && o.program_argc == 1;
        };
        bool ranges = false;
        for (size_t from = 0; from <= choices.size();) {
            size_t bar = choices.find('|', from);
            if (bar == std::string::npos) bar = choices.size();
            const std::string choice = choices.substr(from, bar - from);
            from = bar + 1;
            const size_t dots = choice.find("..");
            if (dots == std::string::npos) {
                EXPECT_TRUE(parses(choice)) << choice;
                continue;
            }
            ranges = true;
            const uint64_t low = std::stoull(choice.substr(0, dots));
            const uint64_t high = std::stoull(choice.substr(dots + 2));
            EXPECT_TRUE(parses(std::to_string(low))) << choice;
            EXPECT_TRUE(parses(std::to_string(high))) << choice;
            EXPECT_FALSE(parses(std::to_string(high + 1))) << choice;
            if (low > 0) {
                EXPECT_FALSE(parses(std::to_string(low - 1))) << choice;
            }
        }
        if (!ranges) {
            EXPECT_FALSE(parses("nonesuch")) << "a word it does not list";
        }
    }
}

// The race a command line asks for, as the screensaver's settings dialog writes it: race 0 too, the
// last --seed when there are more, and --new-race over any --seed, before or after it.
TEST(HostOptions, TheLastSeedGivesTheRaceUnlessANewRaceIsAsked) {
    struct Case {
        std::vector<const char*> args;
        bool given;
        uint32_t seed;
    } cases[] = {
        {{}, false, 0},
        {{"--seed", "0"}, true, 0},
        {{"--seed", "0", "--seed", "65535"}, true, 65535},
        {{"--seed", "7", "--seed", "0"}, true, 0},
        {{"--new-race", "--seed", "0", "--seed", "7"}, false, 0},
        {{"--seed", "7", "--new-race"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"korvax", "--root"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char* a : args) line += std::string(" ") + a;
        SCOPED_TRACE(line);
        host::Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(args, o, error)) << error;
        EXPECT_EQ(o.seed_given, c.given);
        if (c.given) {
            EXPECT_EQ(o.seed, c.seed);
        }
    }
}

// What a kind of run has nothing to do with is refused in one line that says why, as the
// headless-only options are in a window; with --help, --version or --dump-assets nothing runs.
TEST(HostOptions, AnOptionForAnotherKindOfRunIsRefused) {
    struct Case {
        std::vector<const char*> args;
        const char* says; // "": taken
    } cases[] = {
        {{"--headless", "--scale", "2"}, "--scale goes with a window only, not with --headless"},
        {{"--fullscreen", "--headless"},
         "--fullscreen goes with a window only, not with --headless"},
        {{"--scale", "2", "--results"}, "--scale goes with a window only, not with --results"},
        {{"--headless", "--aspect", "4:3"},
         "--aspect goes with a picture on a screen only, not with --headless"},
        {{"--filter", "nearest", "--results", "json"},
         "--filter goes with a picture on a screen only, not with --results"},
        {{"--root", "--scale", "2"}, "--scale goes with a window of its own only, not with --root"},
        {{"--fullscreen", "-window-id", "0x200001"},
         "--fullscreen goes with a window of its own only, not with --window-id"},
        {{"--shot", "5:x.png"}, "--shot goes with --headless only"},
        {{"--root", "--trace", "t"}, "--trace goes with --headless only"},
        {{"--background", "--fullscreen"},
         "--fullscreen goes with a window of its own only, not with --background"},
        {{"--headless", "-fps"}, "--fps goes with a picture on a screen only, not with --headless"},
        {{"--fps", "--results"}, "--fps goes with a picture on a screen only, not with --results"},
        {{"--root", "-fps"}, ""},
        {{"-window-id", "0x200001", "-fps", "--aspect", "4:3"}, ""},
        {{"--background", "--fps"}, ""},
        {{"--fps", "--scale", "2"}, ""},
        {{"--root", "--aspect", "4:3", "--filter", "nearest"}, ""},
        {{"--overlay", "--aspect", "4:3"}, ""},
        {{"--scale", "2", "--fullscreen", "--aspect", "1:1"}, ""},
        {{"--root", "--window", "--scale", "2"}, ""},
        {{"--headless", "--scale", "2", "--help"}, ""},
        {{"--version", "--fullscreen", "--headless"}, ""},
        {{"--dump-assets", "d", "--scale", "2"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"korvax"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host::Options o;
        std::string error;
        EXPECT_EQ(parse_command_line(args, o, error), *c.says == '\0') << c.args[1];
        EXPECT_EQ(error, c.says);
    }
    // The same from the program itself: status 2 and that one line.
    expect_usage_errors({
        {{"--scale", "2"}, "", "--scale goes with a window only"},
        {{"--fullscreen"}, "", "--fullscreen goes with a window only"},
        {{"--aspect", "4:3"}, "", "--aspect goes with a picture on a screen only"},
        {{"--filter", "integer"}, "", "--filter goes with a picture on a screen only"},
        {{"-fps"}, "", "--fps goes with a picture on a screen only"},
    });
}

} // namespace
} // namespace korvax::test
