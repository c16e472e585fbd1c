// The monitor's refresh rate from RandR: a mode's dot clock over the pixels of one whole frame.
// RandR's library is loaded only when it is asked for, so that the module and every other run
// start without it.
#include "host/x11/display_rate.hpp"

#include <dlfcn.h>

#include <type_traits>

#include <X11/extensions/Xrandr.h>

namespace korvax::host {

namespace {

// The calls of RandR's library that the rate takes.
struct RandR {
    decltype(&XRRQueryExtension) query_extension = nullptr;
    decltype(&XRRQueryVersion) query_version = nullptr;
    decltype(&XRRGetScreenResourcesCurrent) screen_resources = nullptr;
    decltype(&XRRFreeScreenResources) free_screen_resources = nullptr;
    decltype(&XRRGetCrtcInfo) crtc_info = nullptr;
    decltype(&XRRFreeCrtcInfo) free_crtc_info = nullptr;
};

// RandR's calls, from its library; false where the system has none. The library stays loaded:
// its first call hooks it into the display's connection, which calls it again when it closes.
bool load(RandR& r) {
    void* library = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto take = [library](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
        return call != nullptr;
    };
    return take(r.query_extension, "XRRQueryExtension") &&
           take(r.query_version, "XRRQueryVersion") &&
           take(r.screen_resources, "XRRGetScreenResourcesCurrent") &&
           take(r.free_screen_resources, "XRRFreeScreenResources") &&
           take(r.crtc_info, "XRRGetCrtcInfo") && take(r.free_crtc_info, "XRRFreeCrtcInfo");
}

// An interlaced mode shows two fields a frame, each counted as one refresh; a double-scanned mode
// sends every line twice.
double mode_rate(const XRRModeInfo& mode) {
    if (mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0) return 0;
    double rate = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
    if (mode.modeFlags & RR_Interlace) rate *= 2;
    if (mode.modeFlags & RR_DoubleScan) rate /= 2;
    return rate;
}

double rate_of(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].id == id) return mode_rate(resources.modes[i]);
    return 0;
}

} // namespace

double display_rate(::Display* dpy, Window window, const XWindowAttributes& attributes) {
    RandR rr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!load(rr) || !rr.query_extension(dpy, &event_base, &error_base) ||
        !rr.query_version(dpy, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return 0;
    Window root = RootWindowOfScreen(attributes.screen), child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, window, root, attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    XRRScreenResources* resources = rr.screen_resources(dpy, root);
    if (resources == nullptr) return 0;
    double rate = 0;
    bool lit = false, under = false;
    for (int i = 0; i < resources->ncrtc && !under; ++i) {
        XRRCrtcInfo* crtc = rr.crtc_info(dpy, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        under = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                x < crtc->x + int(crtc->width) && y < crtc->y + int(crtc->height);
        if (crtc->mode != None && (under || !lit)) rate = rate_of(*resources, crtc->mode);
        lit = lit || crtc->mode != None;
        rr.free_crtc_info(crtc);
    }
    rr.free_screen_resources(resources);
    return rate;
}

} // namespace korvax::host
