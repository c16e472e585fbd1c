// The screensaver host: the machine on real time, drawn with plain Xlib into a window that someone
// else made (the root window, the screensaver's own, a settings dialog's preview), through shared
// memory where the X server offers it. It takes no input, and a signal ends it at once.
#include "host/x11/xhack.hpp"

#include "host/common/power_on.hpp"
#include "host/common/run_stats.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/staged_picture.hpp"
#include "host/realtime/pacer.hpp"
#include "host/realtime/sleep.hpp"
#include "host/realtime/stop_signals.hpp"
#include "host/xshm/shared_image.hpp"
#ifdef KORVAX_XRANDR
#include "host/x11/display_rate.hpp"
#endif
#include "machine/machine.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

// ---- leaving ----

const char* display_name = "";

// The X server went away or the connection broke: Xlib cannot carry on after this.
int on_io_error(::Display*) {
    std::fprintf(stderr, "korvax: lost the connection to the X display '%s'\n", display_name);
    _exit(1);
}

// While a request is checked (does the window exist, may the server share our memory), errors
// are only counted; at any other time an error ends the run.
bool collecting_errors = false;
int errors_seen = 0;
Window target_window = 0;

int on_x_error(::Display* dpy, XErrorEvent* e) {
    if (collecting_errors) {
        ++errors_seen;
        return 0;
    }
    // The screensaver may take its window away just before it ends us.
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) &&
        e->resourceid == target_window)
        exit_at_once(0);
    char text[160] = "";
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "korvax: the X server refused a request (%s, request %d)\n", text,
                 int(e->request_code));
    _exit(1);
}

// Whether the requests sent since the last check went through.
bool requests_succeeded(::Display* dpy) {
    XSync(dpy, False);
    bool ok = errors_seen == 0;
    errors_seen = 0;
    return ok;
}

// ---- picture ----

// One colour channel of a TrueColor visual: where its bits sit in a pixel.
struct Channel {
    int shift = 0, bits = 0;
    explicit Channel(unsigned long mask) {
        if (mask == 0) return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(uint32_t level) const { // level 0..255
        unsigned long v =
            bits <= 8 ? level >> (8 - bits) : static_cast<unsigned long>(level) << (bits - 8);
        return v << shift;
    }
};

class XHackHost final : public RealtimeHost {
  public:
    XHackHost(::Display* dpy, Window window, const XWindowAttributes& attributes,
              const Options& options, double hz)
        : dpy_(dpy), window_(window), visual_(attributes.visual), depth_(attributes.depth),
          width_(attributes.width), height_(attributes.height), red_(attributes.visual->red_mask),
          green_(attributes.visual->green_mask), blue_(attributes.visual->blue_mask),
          staged_(options.aspect_4_3, options.filter), pacer_(*this, hz, options.frames) {
        const unsigned long colour_bits = attributes.visual->red_mask |
                                          attributes.visual->green_mask |
                                          attributes.visual->blue_mask;
        const unsigned long all_bits = depth_ >= 32 ? 0xFFFFFFFFul : (1ul << depth_) - 1;
        opaque_ = all_bits & ~colour_bits; // an alpha channel, on a 32-bit visual
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        XSetForeground(dpy_, gc_, opaque_); // black
        shared_.open(dpy_, visual_, depth_);
        if (options.fps) fps_ = std::make_unique<FpsOverlay>();
        staged_.show(fps_.get());
    }

    ~XHackHost() override {
        drop_image();
        XFreeGC(dpy_, gc_);
    }

    XHackHost(const XHackHost&) = delete;
    XHackHost& operator=(const XHackHost&) = delete;

    Pacer& pacer() { return pacer_; }

    int64_t now() override { return monotonic_ns(); }

    // A retrace is waited for on the clock alone: the server's word that it has read a put does
    // not cut the sleep short. Nobody types into a screensaver: a key stall looks at the window
    // as its events come.
    void sleep_until(int64_t until, bool for_input) override {
        quiet_ = false;
        if (!for_input) {
            sleep_to_retrace(until);
            return;
        }
        if (XEventsQueued(dpy_, QueuedAfterFlush) > 0) take_events();
        const int64_t t = monotonic_ns();
        if (t >= until) return;
        timespec timeout{};
        timeout.tv_sec = time_t((until - t) / 1000000000);
        timeout.tv_nsec = long((until - t) % 1000000000);
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        if (ppoll(&p, 1, &timeout, nullptr) > 0) take_events(); // a broken link ends in there
    }

    // While the server has nothing to tell (no word on a put to come, nothing read off the
    // connection since the last look), the sleep to a retrace ends on the connection too: then a
    // wake-up at the retrace knows that nothing came, and needs no look.
    void sleep_to_retrace(int64_t until) {
        quiet_ = sleep_until_ns_watching(
            until, [this] { return read_since_ || shared_.busy() ? -1 : ConnectionNumber(dpy_); },
            [this] { take_events(); });
    }

    void take_events() override {
        const bool quiet = quiet_;
        quiet_ = false;
        if (!events_waiting(dpy_, read_since_, quiet)) return;
        read_since_ = false;
        // What has been read: XPending would flush and read again for each event.
        while (XEventsQueued(dpy_, QueuedAlready) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            switch (e.type) {
            case ConfigureNotify:
                if (e.xconfigure.window == window_ &&
                    (e.xconfigure.width != width_ || e.xconfigure.height != height_)) {
                    width_ = e.xconfigure.width;
                    height_ = e.xconfigure.height;
                    staged_.redraw();
                }
                break;
            case Expose:
                if (e.xexpose.count == 0) staged_.redraw();
                break;
            case DestroyNotify:
                if (e.xdestroywindow.window == window_) throw machine::Stop{};
                break;
            default: shared_.took_completion(e); break;
            }
        }
    }

    // ---- the image the picture is scaled into ----

    void drop_image() {
        if (image_ != nullptr && !image_shared_) XDestroyImage(image_); // and the pixels with it
        image_ = nullptr;
        image_shared_ = false;
    }

    bool make_image(int w, int h) {
        drop_image();
        if (shared_.usable()) {
            image_ = shared_.image(w, h); // nullptr: plain XPutImage from now on
            image_shared_ = image_ != nullptr;
        }
        if (image_ == nullptr) {
            image_ = XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(w),
                                  unsigned(h), 32, 0);
            if (image_ == nullptr) return false;
            image_->data =
                static_cast<char*>(std::malloc(size_t(image_->bytes_per_line) * size_t(h)));
            if (image_->data == nullptr) {
                XDestroyImage(image_);
                image_ = nullptr;
                return false;
            }
        }
        const int native_order = [] {
            const uint32_t one = 1;
            return *reinterpret_cast<const uint8_t*>(&one) == 1 ? LSBFirst : MSBFirst;
        }();
        direct_ = image_->bits_per_pixel == 32 && image_->byte_order == native_order &&
                  red_.shift == 16 && red_.bits == 8 && green_.shift == 8 && green_.bits == 8 &&
                  blue_.shift == 0 && blue_.bits == 8;
        if (!direct_) scratch_.assign(size_t(w) * size_t(h), 0);
        return true;
    }

    // Fills `part` of the image with the picture, in the visual's own pixel layout.
    void fill_image(const Rect& part) {
        if (direct_) {
            staged_.scale(reinterpret_cast<uint32_t*>(image_->data), image_->bytes_per_line / 4,
                          part, uint32_t(opaque_));
            return;
        }
        const int w = staged_.rect().w;
        staged_.scale(scratch_.data(), w, part, 0);
        for (int y = part.y; y < part.y + part.h; ++y) {
            const uint32_t* row = scratch_.data() + size_t(y) * size_t(w);
            for (int x = part.x; x < part.x + part.w; ++x) {
                uint32_t c = row[x];
                XPutPixel(image_, x, y,
                          red_.place(c >> 16 & 0xFF) | green_.place(c >> 8 & 0xFF) |
                              blue_.place(c & 0xFF) | opaque_);
            }
        }
    }

    // The parts of the image, in the picture's place in the window.
    void put(const Rect* parts, int count) {
        XRectangle rects[Strips::COUNT];
        count = x_rectangles(parts, count, rects, Strips::COUNT);
        const Rect& area = staged_.rect();
        if (image_shared_) {
            shared_.put(window_, gc_, rects, count, area.x, area.y);
            return;
        }
        for (int i = 0; i < count; ++i)
            XPutImage(dpy_, window_, gc_, image_, rects[i].x, rects[i].y, area.x + rects[i].x,
                      area.y + rects[i].y, rects[i].width, rects[i].height);
    }

    // The window around the picture, black.
    void fill_borders() {
        const Rect& a = staged_.rect();
        XRectangle bars[4];
        int n = 0;
        auto bar = [&](int x, int y, int w, int h) {
            if (w > 0 && h > 0)
                bars[n++] = XRectangle{short(x), short(y), (unsigned short)w, (unsigned short)h};
        };
        bar(0, 0, width_, a.y);
        bar(0, a.y + a.h, width_, height_ - a.y - a.h);
        bar(0, a.y, a.x, a.h);
        bar(a.x + a.w, a.y, width_ - a.x - a.w, a.h);
        if (n > 0) XFillRectangles(dpy_, window_, gc_, bars, n);
    }

    bool nothing_to_show() override {
        if (fps_ && fps_->refresh(monotonic_ns(), [this] { return pacer_.tally().figures(); }))
            staged_.fps_changed();
        return staged_.nothing_to_show();
    }

    // Ahead of the retrace: the server has nearly always said by the retrace that it has read
    // the last put, so unless there is much to scale, the scaling waits until then.
    void prepare() override {
        if (!staged_.to_stage()) return;
        if (image_shared_ && shared_.busy() && !staged_.much_to_stage()) return;
        stage();
    }

    // Sends the part of the picture that changed since the last time (all of it after an
    // exposure, a resize or a move).
    void present() override {
        sent_at_ = -1;
        if (nothing_to_show()) return;
        read_since_ = true; // what follows flushes, and may wait for the server
        stage();
        const Rect* parts = nullptr;
        const int count = staged_.unsent(parts);
        if (staged_.whole_unsent()) fill_borders();
        put(parts, count);
        staged_.sent();
        if (image_shared_)
            sent_at_ = shared_.send();
        else
            send_requests(dpy_);
    }

    // When the last present's pixels were the server's (SharedImage::send), else as it returned.
    int64_t shown_at() override { return sent_at_ >= 0 ? sent_at_ : monotonic_ns(); }

    // Scales what changed into the image, made again for a new size.
    void stage() {
        if (!staged_.to_stage()) return;
        staged_.place(width_, height_);
        const Rect& a = staged_.rect();
        if ((image_ == nullptr || a.w != image_->width || a.h != image_->height) &&
            !make_image(a.w, a.h)) {
            std::fprintf(stderr, "korvax: no memory for a %dx%d picture\n", a.w, a.h);
            _exit(1);
        }
        // The server may still be reading the shared image: it finishes first.
        if (image_shared_) shared_.image(a.w, a.h);
        staged_.stage(false, [this](const Rect& part) { fill_image(part); });
    }

    ::Display* dpy_;
    Window window_;
    Visual* visual_;
    int depth_;
    int width_, height_;
    Channel red_, green_, blue_;
    unsigned long opaque_ = 0;
    GC gc_ = nullptr;
    SharedImage shared_;
    XImage* image_ = nullptr;
    bool image_shared_ = false, direct_ = false;
    std::vector<uint32_t> scratch_;
    StagedPicture staged_;
    bool read_since_ = true; // Xlib may have read the connection since the last look
    bool quiet_ = false;     // the sleep that just ended found nothing come on the connection
    int64_t sent_at_ = -1;   // see shown_at()
    std::unique_ptr<FpsOverlay> fps_; // with --fps
    Pacer pacer_;
};

// The root window as the user sees it: a window manager or desktop that covers the real root
// with a window of its own marks that window on it with __SWM_VROOT.
Window virtual_root(::Display* dpy) {
    Window root = DefaultRootWindow(dpy);
    Atom vroot = XInternAtom(dpy, "__SWM_VROOT", True);
    if (vroot == None) return root;
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return root;
    Window found = root;
    for (unsigned i = 0; i < count && found == root; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        collecting_errors = true; // a child may go away meanwhile
        int got = XGetWindowProperty(dpy, children[i], vroot, 0, 1, False, XA_WINDOW, &type,
                                     &format, &items, &after, &data);
        bool ok = requests_succeeded(dpy) && got == Success;
        collecting_errors = false;
        if (ok && type == XA_WINDOW && format == 32 && items == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// The window to draw in, checked: 0 with a message when there is none.
Window chosen_window(::Display* dpy, const Options& options, XWindowAttributes& attributes) {
    std::string text = options.window_id;
    const char* from = "--window-id";
    if (options.target == Target::root) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        if (env == nullptr || *env == '\0') {
            Window root = virtual_root(dpy);
            collecting_errors = true;
            Status got = XGetWindowAttributes(dpy, root, &attributes);
            bool ok = requests_succeeded(dpy) && got != 0;
            collecting_errors = false;
            if (!ok) { // a stale mark: the real root then
                root = DefaultRootWindow(dpy);
                XGetWindowAttributes(dpy, root, &attributes);
            }
            return root;
        }
        text = env;
        from = "XSCREENSAVER_WINDOW";
    }
    uint32_t id = 0;
    if (!parse_window_id(text, id)) {
        std::fprintf(stderr, "korvax: %s wants a window id (decimal or 0x hex), not '%s'\n", from,
                     text.c_str());
        return 0;
    }
    collecting_errors = true;
    Status got = XGetWindowAttributes(dpy, Window(id), &attributes);
    bool ok = requests_succeeded(dpy) && got != 0;
    collecting_errors = false;
    if (!ok) {
        std::fprintf(stderr, "korvax: there is no window %s (0x%lx, from %s) on the display '%s'\n",
                     text.c_str(), static_cast<unsigned long>(id), from, display_name);
        return 0;
    }
    return Window(id);
}

} // namespace

int run_xhack(const Options& options, ProgramEntry entry) {
    // A screensaver ends its modules with SIGTERM, many times a day: the X server frees what we
    // had, and the shared memory is marked to go as soon as it is made. A
    // write to a server that has gone reaches the I/O error handler, which says so.
    exit_at_stop_signals(options);

    display_name = XDisplayName(nullptr);
    ::Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "korvax: cannot open the X display '%s'\n", display_name);
        return 1;
    }
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_x_error);

    XWindowAttributes attributes{};
    Window window = chosen_window(dpy, options, attributes);
    if (window == 0) {
        XCloseDisplay(dpy);
        return 1;
    }
    if (attributes.c_class != InputOutput || attributes.visual->c_class != TrueColor) {
        std::fprintf(stderr,
                     "korvax: window 0x%lx cannot show colours directly (it is not TrueColor)\n",
                     static_cast<unsigned long>(window));
        XCloseDisplay(dpy);
        return 1;
    }
    target_window = window;
    // Only what this connection hears of the window: its size, exposures, its end. No input:
    // the screensaver owns the keyboard and the mouse.
    XSelectInput(dpy, window, StructureNotifyMask | ExposureMask);

    double hz = options.hz;
    if (options.hz_display) {
#ifdef KORVAX_XRANDR
        hz = display_rate(dpy, window, attributes);
#else
        hz = 0; // built without RandR's library
#endif
        if (!(hz >= 1 && hz <= 1000)) {
            std::fprintf(stderr,
                         "korvax: the display does not tell its refresh rate; running at %.3f Hz\n",
                         options.hz);
            hz = options.hz;
        }
    }
    int status = 0;
    {
        XHackHost host(dpy, window, attributes, options, hz);
        status = run_paced(host.pacer(), options, entry, hz);
    }
    XCloseDisplay(dpy);
    return status;
}

} // namespace korvax::host
