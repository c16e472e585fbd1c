// Looking past SDL at the X connection, and the shared-memory pixels of the window on X.
#include "host/sdl/x_link.hpp"

#include "host/picture/display_changes.hpp"

#ifdef KORVAX_X11
#include <X11/Xatom.h>
#endif

namespace korvax::host {

// Takes the X display and window out of SDL's window info, and the rest works from that pair; off
// X the link stays empty and the questions get fixed answers. One Xlib error handler turns an
// error on the watched window into a flag, which window_destroyed() reads. Shared pixels need
// open() first, then surface() before put(), and are given up once the memory does not serve.
XLink x_link(SDL_Window* window) {
    XLink x;
#ifdef KORVAX_X11
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it has to be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        x.display = info.info.x11.display;
        x.window = info.info.x11.window;
    }
#else
    (void)window;
#endif
    return x;
}

#ifdef KORVAX_X11
namespace {

Window watched_window = 0;
bool destroyed = false;
XErrorHandler handler_before = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && watched_window != 0 &&
        e->resourceid == watched_window) {
        destroyed = true;
        return 0;
    }
    return handler_before ? handler_before(display, e) : 0;
}

} // namespace
#endif

void watch_for_destruction(const XLink& x) {
#ifdef KORVAX_X11
    // A second call would save on_x_error as its own handler_before, and an error on another
    // resource would then recurse without end.
    if (!x.linked() || watched_window != 0) return;
    watched_window = x.window;
    handler_before = XSetErrorHandler(on_x_error);
#else
    (void)x;
#endif
}

bool window_destroyed() {
#ifdef KORVAX_X11
    return destroyed;
#else
    return false;
#endif
}

void take_errors(const XLink& x) {
#ifdef KORVAX_X11
    // XSync waits until the server has handled the requests sent, so their errors reach the
    // handler before this returns; False keeps the queued events.
    if (x.linked()) XSync(x.display, False);
#else
    (void)x;
#endif
}

bool events_may_wait(const XLink& x, bool read_since, bool quiet) {
#ifdef KORVAX_X11
    return !x.display || events_waiting(x.display, read_since, quiet);
#else
    (void)x;
    (void)read_since;
    (void)quiet;
    return true;
#endif
}

int connection_of(const XLink& x) {
#ifdef KORVAX_X11
    return x.display ? ConnectionNumber(x.display) : -1;
#else
    (void)x;
    return -1;
#endif
}

bool window_manager_present(SDL_Window* window) {
#ifdef KORVAX_X11
    XLink x = x_link(window);
    if (!x.linked()) return true;
    Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int got = XGetWindowProperty(x.display, DefaultRootWindow(x.display), check, 0, 1, False,
                                 XA_WINDOW, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    // Success alone proves nothing: a missing property also gives it, with type None and count 0.
    return got == Success && type == XA_WINDOW && count == 1;
#else
    (void)window;
    return true;
#endif
}

#ifdef KORVAX_X11
bool SharedPixels::open(const XLink& x) {
    XWindowAttributes a{};
    if (!x.linked() || !XGetWindowAttributes(x.display, x.window, &a) || a.depth != 24 ||
        !image_.open(x.display, a.visual, a.depth))
        return false;
    display_ = x.display;
    window_ = x.window;
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    return true;
}

SDL_Surface* SharedPixels::surface(int w, int h) {
    XImage* image = image_.image(w, h);
    // The pixels must lie exactly as SDL_PIXELFORMAT_RGB888 has them, since the surface below
    // wraps this memory without converting.
    if (image == nullptr || image->bits_per_pixel != 32 || image->red_mask != 0xFF0000 ||
        image->blue_mask != 0xFF || image->byte_order != LSBFirst) {
        release();
        return nullptr;
    }
    // The surface only borrows the image's memory, so it is made anew when that memory moves, even
    // at the same size.
    if (surface_ == nullptr || surface_->pixels != image->data || surface_->w != w ||
        surface_->h != h) {
        if (surface_) SDL_FreeSurface(surface_);
        surface_ = SDL_CreateRGBSurfaceWithFormatFrom(image->data, w, h, 32, image->bytes_per_line,
                                                      SDL_PIXELFORMAT_RGB888);
        if (surface_ == nullptr) release();
    }
    return surface_;
}

int64_t SharedPixels::put(const SDL_Rect* rects, int count) {
    XRectangle parts[Strips::COUNT];
    image_.put(window_, gc_, parts, x_rectangles(rects, count, parts, Strips::COUNT), 0, 0);
    return image_.send();
}

void SharedPixels::release() {
    // The surface goes before the memory it points into; the nulls let the destructor run this
    // again after a failed surface().
    if (surface_) SDL_FreeSurface(surface_);
    surface_ = nullptr;
    image_.close();
    if (gc_) XFreeGC(display_, gc_);
    gc_ = nullptr;
}
#endif

} // namespace korvax::host
