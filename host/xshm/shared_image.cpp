#include "host/xshm/shared_image.hpp"

#include <cstring>

#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

bool events_waiting(Display* display, bool read_since) {
    int unread = 0;
    if (!read_since && ioctl(ConnectionNumber(display), FIONREAD, &unread) == 0 && unread == 0 &&
        XQLength(display) == 0) // the events Xlib holds, without taking its lock
        return false;
    return XEventsQueued(display, QueuedAfterReading) > 0;
}

bool SharedImage::open(Display* display, Visual* visual, int depth) {
    close();
    if (!on_this_machine(display) || !XShmQueryExtension(display)) return false;
    display_ = display;
    visual_ = visual;
    depth_ = depth;
    completion_ = XShmGetEventBase(display) + ShmCompletion;
    return true;
}

XImage* SharedImage::image(int w, int h) {
    if (!usable()) return nullptr;
    if (image_ == nullptr || image_->width != w || image_->height != h) {
        release_image();
        if (!create(w, h)) {
            close();
            return nullptr;
        }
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
    for (int i = 0; i < count; ++i) {
        const XRectangle& p = parts[i];
        // The server reads the requests in turn: its word on the last covers them all.
        XShmPutImage(display_, drawable, gc, image_, p.x, p.y, p.x + dx, p.y + dy, p.width,
                     p.height, i == count - 1);
    }
    if (count > 0) ++pending_;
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
    shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    void* at = shmat(shm_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        return false;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(at);
    shm_.readOnly = False;
    XSync(display_, False); // errors of earlier requests go to whoever handles them
    XErrorHandler previous = XSetErrorHandler(count_attach_error);
    attach_errors = 0;
    Status sent = XShmAttach(display_, &shm_);
    XSync(display_, False);
    XSetErrorHandler(previous);
    // Marked for removal now that the server holds it too: it goes when both have let go, even
    // if the process is killed.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!sent || attach_errors != 0) {
        shmdt(shm_.shmaddr);
        shm_.shmaddr = image_->data = nullptr;
        return false;
    }
    return true;
}

// The server lets go of the memory before we do.
void SharedImage::release_image() {
    if (image_ == nullptr) return;
    if (shm_.shmaddr != nullptr) {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        shmdt(shm_.shmaddr);
    }
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    shm_ = XShmSegmentInfo{};
    pending_ = 0;
}

void SharedImage::close() {
    release_image();
    display_ = nullptr;
}

} // namespace korvax::host
