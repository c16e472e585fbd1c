// korvax: takes the host options, builds a host (a window, or virtual time) and runs the program.
// On Windows it is also the screensaver, when Windows starts it as one.
//
// On other systems the window (SDL and all it brings) and the clips (FFmpeg) are programs of
// their own, korvax-window and korvax-clips, built from this file too: a headless run, the module
// and --help load neither, and start in a few milliseconds. The program that has no window or no
// clips runs the one that has them in its place, with the same arguments, once they are known to
// be good.
#include "app/program.hpp"
#include "host/common/options.hpp"
#include "host/common/platform.hpp"
#include "host/headless/headless.hpp"
#ifdef KORVAX_DESKTOP
#include "host/sdl/desktop.hpp"
#endif
#ifdef KORVAX_XHACK
#include "host/x11/xhack.hpp"
#endif
#ifdef KORVAX_WIN32
#include "host/win32/win32_host.hpp"
#endif
#ifdef KORVAX_WAYLAND
#include "host/wayland/layers.hpp"
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

int run(int argc, char** argv) {
    using namespace korvax::host;
    install_stop_requests(); // before anything is read or opened
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "korvax: %s\n", error.c_str());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? usage_text() : version_text(), stdout);
        return 0;
    }
    if (!options.dump_assets_dir.empty()) return dump_assets(options.dump_assets_dir);
#ifdef KORVAX_CLIPS_PROGRAM
    if (options.headless && !options.record_path.empty() && options.record_kind != RecordKind::gif)
        return run_companion(KORVAX_CLIPS_PROGRAM, argv);
#endif
    if (options.headless) return run_headless(options, korvax::program_main);
    if (options.target == Target::overlay || options.target == Target::background) {
#ifdef KORVAX_WAYLAND
        return run_layers(options, korvax::program_main);
#else
        std::fprintf(stderr, "korvax: this build cannot draw on a Wayland compositor's layers "
                             "(no libwayland-client)\n");
        return 1;
#endif
    }
    if (options.target != Target::own_window) {
#ifdef KORVAX_XHACK
        return run_xhack(options, korvax::program_main);
#else
        std::fprintf(stderr, "korvax: this build cannot draw into other windows (no X11)\n");
        return 1;
#endif
    }
#if defined(KORVAX_DESKTOP)
    return run_desktop(options, korvax::program_main);
#elif defined(KORVAX_WINDOW_PROGRAM)
    return run_companion(KORVAX_WINDOW_PROGRAM, argv);
#elif defined(KORVAX_WIN32)
    return run_window(options, korvax::program_main);
#else
    std::fprintf(stderr, "korvax: this build has no window; run it with --headless\n");
    return 1;
#endif
}

} // namespace

#ifdef KORVAX_WIN32
int wmain(int argc, wchar_t** wide_argv) {
    using namespace korvax::host;
    std::vector<std::string> args = windows_arguments(argc, wide_argv);
    ScreensaverCall call;
    std::string error;
    // Drops the program's name; the test for empty keeps begin() + 1 from passing the end.
    if (!screensaver_call(
            std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()),
            started_as_scr(), call, error)) {
        std::fprintf(stderr, "korvax: %s\n", error.c_str());
        return 2;
    }
    if (call.kind != ScreensaverCall::Kind::none)
        return run_screensaver(call, korvax::program_main);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until run returns.
    for (std::string& a : args) argv.push_back(a.data());
    // Ends the array with null as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    return run(int(args.size()), argv.data());
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
