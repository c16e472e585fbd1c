// The monitor's refresh rate from RandR: a mode's dot clock over the pixels of one whole frame.
#include "host/x11/display_rate.hpp"

#include <X11/extensions/Xrandr.h>

namespace korvax::host {

namespace {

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
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base) ||
        !XRRQueryVersion(dpy, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return 0;
    Window root = RootWindowOfScreen(attributes.screen), child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, window, root, attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
    if (resources == nullptr) return 0;
    double rate = 0;
    bool lit = false, under = false;
    for (int i = 0; i < resources->ncrtc && !under; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, resources, resources->crtcs[i]);
        if (crtc == nullptr) continue;
        under = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                x < crtc->x + int(crtc->width) && y < crtc->y + int(crtc->height);
        if (crtc->mode != None && (under || !lit)) rate = rate_of(*resources, crtc->mode);
        lit = lit || crtc->mode != None;
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return rate;
}

} // namespace korvax::host
