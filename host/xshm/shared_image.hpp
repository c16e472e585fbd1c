// A window's pixels in memory shared with an X server on this machine, for the window of our own
// and the screensaver's alike. A put does not wait for the server: the server's completion event
// says when the memory may be written again, and it has nearly always come by the next frame, so
// a frame costs no round trip to the server. Where the server cannot read our memory, the same
// image lives in ours and goes through the connection.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace korvax::host {

// Whether events wait on the connection, read off it or not. Xlib's look reads the connection,
// which costs as much as the rest of a quiet frame, so the socket's count of unread bytes is
// asked first. Bytes that Xlib read on its own (a put's flush, a wait for the server, a toolkit's
// calls) no longer show in that count: after them (`read_since`), Xlib is asked. `quiet`: a
// sleep on the connection has just ended with nothing come to read, so only what Xlib holds counts.
bool events_waiting(Display* display, bool read_since, bool quiet = false);

// Sends the requests made so far, without reading the connection as XFlush does after sending:
// that read costs a call to the system or two each frame, and finds what the next look at the
// events finds anyway. Returns when the sending began (monotonic_ns): the server has the
// requests from then, and, woken by them, may take the processor from us as the call returns.
int64_t send_requests(Display* display);

// Rectangles of any kind with x, y, w and h as Xlib's, at most `most` of them; returns how many.
template <class Rectangle>
int x_rectangles(const Rectangle* rects, int count, XRectangle* out, int most) {
    count = count < most ? count : most;
    for (int i = 0; i < count; ++i)
        out[i] = XRectangle{short(rects[i].x), short(rects[i].y), (unsigned short)rects[i].w,
                            (unsigned short)rects[i].h};
    return count;
}

class SharedImage {
  public:
    SharedImage() = default;
    ~SharedImage() { close(); }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    // For a window of `visual` and `depth` on `display`: false when the server is not on this
    // machine or offers no shared memory.
    bool open(Display* display, Visual* visual, int depth);
    bool usable() const { return display_ != nullptr; }
    // False once the server has turned out not to read our memory (another IPC namespace's, as
    // in many containers): the image is then in our memory alone from now on.
    bool shared() const { return shared_; }

    // A w x h image, made again when the size changes, that the server has done reading; nullptr
    // when there is no memory for it.
    XImage* image(int w, int h);

    // Sends the parts of the image to `drawable`, each to its place moved by (dx, dy), without
    // waiting. The server says it has read them once, after the last.
    void put(Drawable drawable, GC gc, const XRectangle* parts, int count, int dx, int dy);
    // Sends what was put (send_requests). Returns when it was the server's: as the sending began
    // for puts from shared memory, which are short requests; else once the pixels were written.
    int64_t send();

    // Whether the server may still be reading what was put last, as far as its words taken in so
    // far tell: image() would then wait for it.
    bool busy() const { return pending_ > 0; }

    // Whether `e` is the server's word that it has read a put; then it is counted.
    bool took_completion(const XEvent& e);
    // Takes those words out of the event queue: before someone else reads the queue and drops
    // them.
    void take_completions();

    void close();

  private:
    bool create(int w, int h);
    bool create_plain(int w, int h);
    bool server_reads_ours();
    void release_image();

    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int completion_ = 0;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    bool shared_ = true;
    bool proven_ = false; // the server has once read back what we wrote: it shares our namespace
    int pending_ = 0;     // puts of parts the server has not said it has read
};

} // namespace korvax::host
