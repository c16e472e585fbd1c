// The window's X display, where the window is on X: the host looks past SDL there to learn
// whether anything waits for it and whether a window manager runs, and puts its pixels from
// memory shared with the server.
#pragma once

#include <SDL.h>

#ifdef KORVAX_X11
#include "host/xshm/shared_image.hpp"
#include <SDL_syswm.h>
#endif

namespace korvax::host {

struct XLink {
#ifdef KORVAX_X11
    Display* display = nullptr;
    Window window = 0;
#endif
    bool linked() const {
#ifdef KORVAX_X11
        return display != nullptr;
#else
        return false;
#endif
    }
};

XLink x_link(SDL_Window* window);

// Whether events wait (`read_since`: Xlib or SDL may have read the connection since the last
// look; `quiet`: a sleep on the connection has just ended with nothing come to read). Not on X:
// always.
bool events_may_wait(const XLink& x, bool read_since, bool quiet);
// The connection's descriptor, to sleep on; -1 off X.
int connection_of(const XLink& x);

// A window manager says so on the root window; one that is not there cannot make a window
// fullscreen. Not on X: there is one.
bool window_manager_present(SDL_Window* window);

// Another program may destroy the window (a tool, a session that ends); requests on it then
// fail, and Xlib's default handler would print the error and exit. From this call on such an
// error ends the run as a close does: window_destroyed() says so. Not on X: it never happens.
void watch_for_destruction(const XLink& x);
bool window_destroyed();
// The errors of the requests sent so far come now, while they are still ours (before SDL_Quit
// puts Xlib's default handler back).
void take_errors(const XLink& x);

#ifdef KORVAX_X11
// The window's pixels in memory shared with the X server, put without waiting for it: SDL's own
// put waits for the server's answer every frame, which wakes the process a second time.
class SharedPixels {
  public:
    SharedPixels() = default;
    ~SharedPixels() { release(); }
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;

    // Whether the window can be drawn this way: a server on this machine that shares memory.
    bool open(const XLink& x);
    bool usable() const { return image_.usable(); }

    // A surface of w x h over the shared memory, once the server is done with what was put last;
    // nullptr, and unusable from now on, where the memory is not 32-bit RGB or not shared.
    SDL_Surface* surface(int w, int h);
    // Puts the parts; returns when they were the server's (SharedImage::send).
    int64_t put(const SDL_Rect* rects, int count);
    // Before SDL reads the queue, which would drop the server's words that it has read a put.
    void take_completions() { image_.take_completions(); }
    // Whether surface() would wait for the server to finish reading the last put.
    bool busy() const { return image_.busy(); }

  private:
    void release();

    SharedImage image_;
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    SDL_Surface* surface_ = nullptr;
};
#else
// Off X there is nothing to share: SDL's own pixels.
class SharedPixels {
  public:
    bool open(const XLink&) { return false; }
    bool usable() const { return false; }
    SDL_Surface* surface(int, int) { return nullptr; }
    int64_t put(const SDL_Rect*, int) { return 0; }
    void take_completions() {}
    bool busy() const { return false; }
};
#endif

} // namespace korvax::host
