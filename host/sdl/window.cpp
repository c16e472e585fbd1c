// Opening the window and placing it on the desktop.
#include "host/sdl/window.hpp"

#include "host/common/icon.hpp"
#include "host/picture/scaler.hpp"
#include "host/sdl/x_link.hpp"
#include "machine/machine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvax::host {

using machine::SCREEN_H;
using machine::SCREEN_W;

void set_fullscreen(SDL_Window* window, bool on, WindowedPlace& place) {
    if (!on) {
        if (place.covering) {
            place.covering = false;
            SDL_SetWindowBordered(window, SDL_TRUE);
            SDL_SetWindowSize(window, place.w, place.h);
            SDL_SetWindowPosition(window, place.x, place.y);
        } else {
            SDL_SetWindowFullscreen(window, 0);
        }
        return;
    }
    SDL_Rect screen{};
    if (window_manager_present(window) ||
        SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    place.covering = true;
    SDL_GetWindowPosition(window, &place.x, &place.y);
    SDL_GetWindowSize(window, &place.w, &place.h);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    SDL_RaiseWindow(window);
}

namespace {

// The largest whole scale whose window, with room for a title bar and a panel, fits the desktop;
// `usable` gets the desktop's size.
int fitting_scale(bool aspect_4_3, SDL_Rect& usable) {
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return std::max(1, whole_scale_within(usable.w - 40, usable.h - 60, aspect_4_3));
}

// Prints why there is no window and lets SDL go; returns nullptr for open_window.
SDL_Window* no_display(const char* what) {
    std::fprintf(
        stderr,
        "korvax: no display for a window (%s: %s); run with --headless to run without one\n", what,
        SDL_GetError());
    SDL_Quit();
    return nullptr;
}

} // namespace

SDL_Window* open_window(const Options& options, WindowedPlace& place) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef __linux__
    // Only the displays the environment names, and the console's own: probing a Wayland that is
    // not there prints a complaint of its own beside ours.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        std::string drivers;
        if (std::getenv("DISPLAY")) drivers += "x11,";
        if (std::getenv("WAYLAND_DISPLAY")) drivers += "wayland,";
        drivers += "KMSDRM";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
#endif
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return no_display("video");
    // SDL falls back to drivers that show nothing; a window nobody sees is no display, unless
    // the user asked for that driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_SetError("only the '%s' video driver is there", driver);
        return no_display("video");
    }
    // Under X the plain window surface: without a GPU, SDL's accelerated framebuffer goes through
    // software OpenGL at several times the cost of shared-memory blits. Elsewhere (Wayland) SDL
    // has no plain surface, and the picture goes through a renderer of the window's own.
    const bool on_x = driver && std::strcmp(driver, "x11") == 0;
    if (on_x) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    SDL_Rect desktop{};
    int fits = fitting_scale(options.aspect_4_3, desktop);
    int scale = options.scale > 0 ? options.scale : fits;
    if (scale > fits) {
        std::fprintf(stderr,
                     "korvax: --scale %d does not fit the %dx%d desktop; using --scale %d\n", scale,
                     desktop.w, desktop.h, fits);
        scale = fits;
    }
    int w = SCREEN_W * scale, h = (options.aspect_4_3 ? 480 : SCREEN_H) * scale;
    // On an output scaled for a dense screen the window has more pixels than its size in points:
    // the picture is scaled to the pixels, so that it is as sharp as the screen.
    SDL_Window* window = SDL_CreateWindow("KORVAX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return no_display("window");
    SDL_SetWindowMinimumSize(window, SCREEN_W / 4, SCREEN_H / 4);
    std::vector<uint32_t> icon = icon_pixels(64);
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4,
                                                            SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    if (options.fullscreen) set_fullscreen(window, true, place);
    if (on_x ? SDL_GetWindowSurface(window) == nullptr
             : SDL_CreateRenderer(window, -1, 0) == nullptr) {
        SDL_DestroyWindow(window);
        return no_display(on_x ? "window surface" : "renderer");
    }
    SDL_StartTextInput();
    return window;
}

// The machine's rate: the one asked for, or with --hz display the refresh rate SDL reports for
// the window's display.
double machine_rate(SDL_Window* window, const Options& options) {
    if (!options.hz_display) return options.hz;
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    std::fprintf(stderr, "korvax: the display does not tell its refresh rate; running at %.3f Hz\n",
                 options.hz);
    return options.hz;
}

} // namespace korvax::host
