// The arguments Windows starts a screensaver with, as the Windows build reads them.
#include "host/win32/screensaver_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvax::test {
namespace {

using host::ScreensaverCall;
using Kind = ScreensaverCall::Kind;

// One command line and how it must be read. The scr flag matters for an empty command line: with
// it the call is settings, without it none. A window of 0 stands for a call that gave no handle.
struct Case {
    std::vector<std::string> args;
    bool scr;
    Kind kind;
    uint64_t window;
};

TEST(ScreensaverArgs, AnyCaseSlashOrDashHandleAfterASpaceOrAColon) {
    const Case cases[] = {
        {{"/s"}, true, Kind::run, 0},
        {{"/S"}, false, Kind::run, 0},
        {{"-s"}, true, Kind::run, 0},
        {{"/p", "1234"}, true, Kind::preview, 1234},
        {{"/P:65570"}, true, Kind::preview, 65570},
        {{"-p", "42"}, true, Kind::preview, 42},
        {{"/c"}, true, Kind::settings, 0},
        {{"/C:3344"}, true, Kind::settings, 3344},
        {{"-c", "77"}, true, Kind::settings, 77},
        {{}, true, Kind::settings, 0}, // how Windows opens a .scr's settings
        {{}, false, Kind::none, 0},    // korvax.exe alone: its window
        {{"--seed", "5"}, true, Kind::none, 0},
        {{"-root"}, true, Kind::none, 0},
        {{"--"}, true, Kind::none, 0},
        {{"race"}, true, Kind::none, 0},
    };
    // Arguments that are no screensaver call, such as --seed 5, must still return true, with kind
    // none; false is kept for malformed calls. The call and error are fresh in each pass, so
    // nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScreensaverCall call;
        std::string error;
        ASSERT_TRUE(host::screensaver_call(c.args, c.scr, call, error)) << error;
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.window, c.window);
    }
}

TEST(ScreensaverArgs, AMalformedCallIsOneLineNotTheProgramsOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"/p"},      {"/p:"},  {"/p", "0x10"}, {"/p", "-3"}, {"/p", "12", "13"},
        {"/s", "5"}, {"/s:5"}, {"/a"},         {"/x:1"},     {"/c", "abc"},
    };
    // Here scr is true throughout. Besides returning false, each call must fill the error with
    // text that holds no newline, which a multi-line list of options would break.
    for (const auto& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ScreensaverCall call;
        std::string error;
        EXPECT_FALSE(host::screensaver_call(args, true, call, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace korvax::test
