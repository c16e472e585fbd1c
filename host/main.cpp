// korvax: takes the host options, builds a host (a window, or virtual time) and runs the program.
#include "app/program.hpp"
#include "host/common/options.hpp"
#include "host/headless/headless.hpp"
#ifdef KORVAX_DESKTOP
#include "host/sdl/desktop.hpp"
#endif
#ifdef KORVAX_XHACK
#include "host/x11/xhack.hpp"
#endif

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace korvax::host;
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "korvax: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (!options.dump_assets_dir.empty()) return dump_assets(options.dump_assets_dir);
    if (options.headless) return run_headless(options, korvax::program_main);
    if (options.target != Target::own_window) {
#ifdef KORVAX_XHACK
        return run_xhack(options, korvax::program_main);
#else
        std::fprintf(stderr, "korvax: this build cannot draw into other windows (no X11)\n");
        return 1;
#endif
    }
#ifdef KORVAX_DESKTOP
    return run_desktop(options, korvax::program_main);
#else
    std::fprintf(stderr, "korvax: this build has no window; run it with --headless\n");
    return 1;
#endif
}
