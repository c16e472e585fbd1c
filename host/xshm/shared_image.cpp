// The picture in memory shared with an X server: the segment made, put from and let go of.
#include "host/xshm/shared_image.hpp"

#include "host/common/platform.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xlibint.h>
#include <X11/Xutil.h>

namespace korvax::host {

namespace {

// Errors while the server attaches the memory are counted, not fatal: a server that cannot reach
// our memory says so with an error, and the picture then goes the ordinary way.
int attach_errors = 0;

int count_attach_error(Display*, XErrorEvent*) {
    ++attach_errors;
    return 0;
}

// A display reached through a local socket: a server elsewhere cannot share our memory, and a
// segment of the same number there would be someone else's.
bool on_this_machine(Display* display) {
    const char* name = DisplayString(display);
    return name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

} // namespace

bool events_waiting(Display* display, bool read_since, bool quiet) {
    if (quiet && !read_since) return XQLength(display) > 0;
    int unread = 0;
    if (!read_since && ioctl(ConnectionNumber(display), FIONREAD, &unread) == 0 && unread == 0 &&
        XQLength(display) == 0) // the events Xlib holds, without taking its lock
        return false;
    return XEventsQueued(display, QueuedAfterReading) > 0;
}

int64_t send_requests(Display* display) {
    LockDisplay(display);
    const int64_t t = monotonic_ns();
    _XSend(display, nullptr, 0);
    UnlockDisplay(display);
    return t;
}

bool SharedImage::open(Display* display, Visual* visual, int depth) {
    close();
    if (!on_this_machine(display) || !XShmQueryExtension(display)) return false;
    display_ = display;
    visual_ = visual;
    depth_ = depth;
    completion_ = XShmGetEventBase(display) + ShmCompletion;
    shared_ = true;
    proven_ = false;
    return true;
}

XImage* SharedImage::image(int w, int h) {
    if (!usable()) return nullptr;
    if (image_ == nullptr || image_->width != w || image_->height != h) {
        release_image();
        if (shared_ && !create(w, h)) {
            release_image();
            shared_ = false;
        }
        if (!shared_ && !create_plain(w, h)) return nullptr;
    }
    take_completions();
    if (pending_ > 0) {
        XSync(display_, False); // the server has then read every put sent before
        take_completions();
        pending_ = 0;
    }
    return image_;
}

void SharedImage::put(Drawable drawable, GC gc, const XRectangle* parts, int count, int dx,
                      int dy) {
    if (!shared_) {
        for (int i = 0; i < count; ++i)
            XPutImage(display_, drawable, gc, image_, parts[i].x, parts[i].y, parts[i].x + dx,
                      parts[i].y + dy, parts[i].width, parts[i].height);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const XRectangle& p = parts[i];
        // The server reads the requests in turn: its word on the last covers them all.
        XShmPutImage(display_, drawable, gc, image_, p.x, p.y, p.x + dx, p.y + dy, p.width,
                     p.height, i == count - 1);
    }
    if (count > 0) ++pending_;
}

int64_t SharedImage::send() {
    const int64_t t = send_requests(display_);
    return shared_ ? t : monotonic_ns();
}

bool SharedImage::took_completion(const XEvent& e) {
    if (!usable() || e.type != completion_) return false;
    if (pending_ > 0) --pending_;
    return true;
}

void SharedImage::take_completions() {
    XEvent e;
    while (pending_ > 0 && XCheckTypedEvent(display_, completion_, &e)) --pending_;
}

bool SharedImage::create(int w, int h) {
    image_ = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &shm_,
                             unsigned(w), unsigned(h));
    if (image_ == nullptr) return false;
    void* at = reinterpret_cast<void*>(-1);
    {
        // Marked for removal as soon as it is attached, with the stop signals held back until
        // then: a signal at any moment (a module ends at once) leaves no segment behind. It goes
        // when the server and we have both let go; the server may still attach it, as Linux
        // allows for a segment that is attached somewhere.
        HeldStopRequests held;
        shm_.shmid =
            shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (shm_.shmid < 0) return false;
        at = shmat(shm_.shmid, nullptr, 0);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    if (at == reinterpret_cast<void*>(-1)) return false;
    shm_.shmaddr = image_->data = static_cast<char*>(at);
    shm_.readOnly = False;
    XSync(display_, False); // errors of earlier requests go to whoever handles them
    XErrorHandler previous = XSetErrorHandler(count_attach_error);
    attach_errors = 0;
    Status sent = XShmAttach(display_, &shm_);
    XSync(display_, False);
    const bool attached = sent && attach_errors == 0;
    const bool ours = attached && (proven_ || server_reads_ours());
    XSetErrorHandler(previous);
    if (!attached) {
        shmdt(shm_.shmaddr);
        shm_.shmaddr = image_->data = nullptr;
        return false;
    }
    proven_ = ours;
    return ours; // if not, the server holds someone else's memory: release_image lets it go
}

// A segment's number belongs to the IPC namespace of whoever made it, and a server in another
// namespace attaches whatever has that number in its own, which is then someone else's memory,
// most often smaller than ours (a put would fail) or stale (the picture would show it). Two
// pixels written here, put into a pixmap and read back, show which memory the server reads.
bool SharedImage::server_reads_ours() {
    const int w = image_->width, h = image_->height;
    const unsigned long mask = depth_ >= 32 ? 0xFFFFFFFFul : (1ul << depth_) - 1;
    const uint32_t seed = uint32_t(getpid()) * 2654435761u ^
                          uint32_t(reinterpret_cast<uintptr_t>(image_->data) >> 12);
    const unsigned long first = (seed & mask) | 1, last = ((seed >> 9 ^ 0x5A5A5Au) & mask) | 2;
    XPutPixel(image_, 0, 0, first);
    XPutPixel(image_, w - 1, h - 1, last);
    Pixmap probe = XCreatePixmap(display_, DefaultRootWindow(display_), 2, 1, unsigned(depth_));
    GC gc = XCreateGC(display_, probe, 0, nullptr);
    XShmPutImage(display_, probe, gc, image_, 0, 0, 0, 0, 1, 1, False);
    XShmPutImage(display_, probe, gc, image_, w - 1, h - 1, 1, 0, 1, 1, False);
    XImage* back = XGetImage(display_, probe, 0, 0, 2, 1, AllPlanes, ZPixmap);
    const unsigned long want_first = w * h == 1 ? last : first;
    bool same = back != nullptr && (XGetPixel(back, 0, 0) & mask) == want_first &&
                (XGetPixel(back, 1, 0) & mask) == last;
    if (back != nullptr) XDestroyImage(back);
    XFreeGC(display_, gc);
    XFreePixmap(display_, probe);
    XSync(display_, False);
    return same && attach_errors == 0;
}

// The image in our memory alone, sent through the connection.
bool SharedImage::create_plain(int w, int h) {
    image_ = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(w),
                          unsigned(h), 32, 0);
    if (image_ == nullptr) return false;
    image_->data = static_cast<char*>(std::malloc(size_t(image_->bytes_per_line) * size_t(h)));
    if (image_->data != nullptr) return true;
    XDestroyImage(image_);
    image_ = nullptr;
    return false;
}

// The server lets go of the memory before we do.
void SharedImage::release_image() {
    if (image_ == nullptr) return;
    if (shm_.shmaddr != nullptr) {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
    }
    XDestroyImage(image_); // and the pixels with it, when they are ours alone
    image_ = nullptr;
    shm_ = XShmSegmentInfo{};
    pending_ = 0;
}

void SharedImage::close() {
    release_image();
    display_ = nullptr;
}

} // namespace korvax::host
