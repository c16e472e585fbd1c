// The desktop host: the machine in an SDL window on real time, the host's keyboard and mouse as the
// PC-9801's, and the picture presented at every start of a vertical retrace.
#include "host/sdl/desktop.hpp"

#include "host/common/icon.hpp"
#include "host/common/keys.hpp"
#include "host/common/power_on.hpp"
#include "host/common/run_stats.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/picture/scaler.hpp"
#include "host/realtime/button_hold.hpp"
#include "host/realtime/pacing.hpp"
#include "machine/machine.hpp"

#include <SDL.h>
#ifdef KORVAX_X11
#include "host/xshm/shared_image.hpp"
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

// ---- time ----

volatile std::sig_atomic_t signal_seen = 0;
extern "C" void on_stop_signal(int) {
    signal_seen = 1;
}

int64_t now_ns() {
    return monotonic_ns();
}

// SDL restarts its poll when a signal interrupts it, so no single wait for input may be long: a
// signal is then noticed within this time even when nothing else is due.
constexpr int64_t LONGEST_WAIT_NS = 50'000'000;

// Retraces that a late wake-up may still report one after another rather than skip.
constexpr int64_t CATCH_UP_FRAMES = 8;

// Waits shorter than this go to nanosleep: SDL's millisecond timeouts would overshoot them.
constexpr int64_t FINE_WAIT_NS = 2'000'000;

// ---- keyboard ----

// Keys that are taken from the key press itself rather than from the text it types: the keys
// without a character, and the keypad, whose scan codes differ from the main keys'.
struct ScanKey {
    SDL_Scancode host;
    uint16_t word;
};

constexpr uint16_t named(const char* name) {
    return named_key_word(name);
}

constexpr ScanKey SCAN_KEYS[] = {
    {SDL_SCANCODE_RETURN, named("RETURN")},
    {SDL_SCANCODE_KP_ENTER, named("RETURN")},
    {SDL_SCANCODE_ESCAPE, named("ESC")},
    {SDL_SCANCODE_TAB, named("TAB")},
    {SDL_SCANCODE_BACKSPACE, named("BS")},
    {SDL_SCANCODE_PAGEUP, named("ROLLUP")},
    {SDL_SCANCODE_PAGEDOWN, named("ROLLDOWN")},
    {SDL_SCANCODE_INSERT, named("INS")},
    {SDL_SCANCODE_DELETE, named("DEL")},
    {SDL_SCANCODE_UP, named("UP")},
    {SDL_SCANCODE_LEFT, named("LEFT")},
    {SDL_SCANCODE_RIGHT, named("RIGHT")},
    {SDL_SCANCODE_DOWN, named("DOWN")},
    {SDL_SCANCODE_HOME, named("HOMECLR")},
    {SDL_SCANCODE_END, named("HELP")},
    {SDL_SCANCODE_KP_MINUS, keypad_key_word('-')},
    {SDL_SCANCODE_KP_DIVIDE, keypad_key_word('/')},
    {SDL_SCANCODE_KP_7, keypad_key_word('7')},
    {SDL_SCANCODE_KP_8, keypad_key_word('8')},
    {SDL_SCANCODE_KP_9, keypad_key_word('9')},
    {SDL_SCANCODE_KP_MULTIPLY, keypad_key_word('*')},
    {SDL_SCANCODE_KP_4, keypad_key_word('4')},
    {SDL_SCANCODE_KP_5, keypad_key_word('5')},
    {SDL_SCANCODE_KP_6, keypad_key_word('6')},
    {SDL_SCANCODE_KP_PLUS, keypad_key_word('+')},
    {SDL_SCANCODE_KP_1, keypad_key_word('1')},
    {SDL_SCANCODE_KP_2, keypad_key_word('2')},
    {SDL_SCANCODE_KP_3, keypad_key_word('3')},
    {SDL_SCANCODE_KP_EQUALS, keypad_key_word('=')},
    {SDL_SCANCODE_KP_0, keypad_key_word('0')},
    {SDL_SCANCODE_KP_COMMA, keypad_key_word(',')},
    {SDL_SCANCODE_KP_PERIOD, keypad_key_word('.')},
    {SDL_SCANCODE_F1, named("F1")},
    {SDL_SCANCODE_F2, named("F2")},
    {SDL_SCANCODE_F3, named("F3")},
    {SDL_SCANCODE_F4, named("F4")},
    {SDL_SCANCODE_F5, named("F5")},
    {SDL_SCANCODE_F6, named("F6")},
    {SDL_SCANCODE_F7, named("F7")},
    {SDL_SCANCODE_F8, named("F8")},
    {SDL_SCANCODE_F9, named("F9")},
    {SDL_SCANCODE_F10, named("F10")},
    {SDL_SCANCODE_F11, named("VF1")},
    {SDL_SCANCODE_F12, named("VF2")},
};

constexpr bool scan_keys_named() {
    for (const ScanKey& k : SCAN_KEYS)
        if (k.word == 0) return false;
    return true;
}
static_assert(scan_keys_named(), "every key of the window is in the PC-9801 key table");

const ScanKey* scan_key(SDL_Scancode host) {
    for (auto& k : SCAN_KEYS)
        if (k.host == host) return &k;
    return nullptr;
}

// ---- picture ----

// The picture pixel that window pixel w of `size` shows, by pixel centres (for the pointer).
int nearest_source(int w, int size, int picture) {
    return int((int64_t(2 * w + 1) * picture) / (int64_t(2) * size));
}

// The window's X display, where the window is on X: the host looks past SDL there to learn
// whether anything waits for it and whether a window manager runs, and to put its pixels.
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

XLink x_link(SDL_Window* window) {
    XLink x;
#ifdef KORVAX_X11
    SDL_SysWMinfo info;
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

// Whether events wait (`read_since`: Xlib or SDL may have read the connection since the last
// look). Not on X: always.
bool events_may_wait(const XLink& x, bool read_since) {
#ifdef KORVAX_X11
    return !x.display || events_waiting(x.display, read_since);
#else
    (void)x;
    (void)read_since;
    return true;
#endif
}

// A window manager says so on the root window; one that is not there cannot make a window
// fullscreen.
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
    return got == Success && type == XA_WINDOW && count == 1;
#else
    (void)window;
    return true;
#endif
}

// Fullscreen at the desktop's own mode. Without a window manager to honour that request (a bare
// X session, a kiosk) the window would stay as it was; there nothing stands between the window
// and the screen, so the window itself is made to cover the screen, without a border.
struct WindowedPlace {
    bool covering = false; // fullscreen by covering the screen: where the window was before
    int x = 0, y = 0, w = 0, h = 0;
};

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

#ifdef KORVAX_X11
// The window's pixels in memory shared with the X server, put without waiting for it: SDL's own
// put waits for the server's answer every frame, which wakes the process a second time.
class SharedPixels {
  public:
    ~SharedPixels() { release(); }
    SharedPixels() = default;
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;

    // Whether the window can be drawn this way: a server on this machine that shares memory.
    bool open(Display* display, Window window) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, window, &a) || a.depth != 24 ||
            !image_.open(display, a.visual, a.depth))
            return false;
        display_ = display;
        window_ = window;
        gc_ = XCreateGC(display, window, 0, nullptr);
        return true;
    }
    bool usable() const { return image_.usable(); }

    // A surface of w x h over the shared memory, once the server is done with what was put last;
    // nullptr, and unusable from now on, where the memory is not 32-bit RGB or not shared.
    SDL_Surface* surface(int w, int h) {
        XImage* image = image_.image(w, h);
        if (image == nullptr || image->bits_per_pixel != 32 || image->red_mask != 0xFF0000 ||
            image->blue_mask != 0xFF || image->byte_order != LSBFirst) {
            release();
            return nullptr;
        }
        if (surface_ == nullptr || surface_->pixels != image->data || surface_->w != w ||
            surface_->h != h) {
            if (surface_) SDL_FreeSurface(surface_);
            surface_ = SDL_CreateRGBSurfaceWithFormatFrom(
                image->data, w, h, 32, image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
            if (surface_ == nullptr) release();
        }
        return surface_;
    }

    void put(const SDL_Rect* rects, int count) {
        XRectangle parts[Bands::COUNT];
        count = std::min(count, Bands::COUNT);
        for (int i = 0; i < count; ++i)
            parts[i] = XRectangle{short(rects[i].x), short(rects[i].y), (unsigned short)rects[i].w,
                                  (unsigned short)rects[i].h};
        image_.put(window_, gc_, parts, count, 0, 0);
        XFlush(display_);
    }

    // Before SDL reads the queue, which would drop the server's words that it has read a put.
    void take_completions() { image_.take_completions(); }

  private:
    void release() {
        if (surface_) SDL_FreeSurface(surface_);
        surface_ = nullptr;
        image_.close();
        if (gc_) XFreeGC(display_, gc_);
        gc_ = nullptr;
    }

    SharedImage image_;
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    SDL_Surface* surface_ = nullptr;
};
#endif

class DesktopHost final : public machine::Host {
  public:
    DesktopHost(SDL_Window* window, const Options& options, double hz, WindowedPlace place)
        : window_(window), place_(place), aspect_4_3_(options.aspect_4_3),
          fullscreen_(options.fullscreen), filter_(options.filter), frames_limit_(options.frames),
          frames_(hz), copy_(new DisplayCopy), x_(x_link(window)) {
#ifdef KORVAX_X11
        if (x_.linked()) shared_.open(x_.display, x_.window);
#endif
    }
    ~DesktopHost() override {
        if (fallback_src_) SDL_FreeSurface(fallback_src_);
        delete copy_;
    }

    // A retrace that began since the one last reported is reported now, however late the host
    // woke for it: a late wake-up costs latency, never a frame. The retrace then reads as over
    // at once, so the host sleeps at most once a frame, until the next one begins.
    bool retrace_level(bool previous) override {
        if (previous) return false;
        ++waits_;
        if (frames_limit_ >= 0 && waits_ > frames_limit_) throw machine::Stop{};
        for (;;) {
            int64_t t = now_ns();
            int64_t k = frames_.frame_at(t);
            if (k > reported_frame_) {
                // Woken more than a frame late (the machine is busy), the retraces missed are
                // reported one after another, so the race keeps to real time; after a long stall
                // (the process was stopped) they are skipped instead.
                int64_t next = reported_frame_ + 1;
                if (reported_frame_ < 0 || k - next > CATCH_UP_FRAMES) next = k;
                stats_.presented(t, reported_frame_ < 0 ? 0 : next - reported_frame_ - 1);
                reported_frame_ = next;
                // The events first: the look that finds them also takes the server's word on the
                // last put, which the picture needs before it is written again.
                take_events_and_ticks();
                present_frame(k);
                return true;
            }
            if (k == reported_frame_ && nothing_to_show()) {
                // The program drew nothing for the frame that begins next, so there is nothing
                // to wake for at its start: it is reported now, its ticks with it, and the host
                // sleeps once for two frames. Never more than one frame ahead of real time.
                reported_frame_ = k + 1;
                int64_t at = frames_.start(k + 1);
                stats_.presented(at, 0);
                fire_due_ticks(at);
                check_stop();
                return true;
            }
            sleep_until_ns(frames_.start(reported_frame_ + 1), &signal_seen);
            check_stop();
        }
    }

    void key_stall() override {
        take_events_and_ticks();
        if (machine::keys_waiting() > 0) return;
        int64_t k = frames_.frame_at(now_ns());
        // The program may have drawn since the last retrace (the information screen is written
        // and then waited on with no retrace at all): show it, at most once a frame, and not
        // before the retrace it follows, which may have been reported ahead of time.
        bool pending = !nothing_to_show();
        if (pending && k != presented_frame_ && k >= reported_frame_) {
            present_frame(k);
            pending = false;
        }
        // Sleep until input, a due mouse tick, or the next frame if a picture still waits.
        int64_t until = pending ? frames_.start(k + 1) : now_ns() + LONGEST_WAIT_NS;
        wait_for_input(until);
    }

    const RunStats& stats() const {
        return stats_;
    }

  private:
    bool quit_requested() const {
        return quit_ || signal_seen != 0;
    }

    void check_stop() {
        if (quit_requested()) throw machine::Stop{};
    }

    // Gives the ticks that are due as one batch, the buttons held as the batch must see them.
    bool fire_due_ticks(int64_t t = now_ns()) {
        if (mouse_timer_.next_due(t) > t) return false;
        Buttons b = buttons_.before_ticks();
        machine::set_mouse_buttons(b.left, b.right);
        bool ran = give_due_ticks(mouse_timer_, t);
        buttons_.after_ticks(ran);
        return ran;
    }

    // One look at the window system's queue, then the ticks that are due. SDL's queue gains
    // events from its pump, and from the calls that handling events makes.
    void take_events_and_ticks() {
        // SDL also keeps the screensaver off from its pump, so it runs now and then anyway.
        int64_t t = now_ns();
        bool waiting = events_may_wait(x_, x_read_since_);
        x_read_since_ = false;
#ifdef KORVAX_X11
        if (waiting && shared_.usable()) {
            shared_.take_completions();
            waiting = XEventsQueued(x_.display, QueuedAlready) > 0;
        }
#endif
        if (waiting || sdl_events_due_ || t - last_pump_ns_ > 250'000'000) {
            SDL_PumpEvents();
            last_pump_ns_ = t;
            sdl_events_due_ = false;
            SDL_Event e;
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
                handle(e);
                sdl_events_due_ = x_read_since_ = true;
            }
        }
        fire_due_ticks();
        check_stop();
    }

    // While the program waits for a key: sleeps until `until`, taking events as they come and
    // giving mouse ticks as they fall due; returns early once a key or a mouse interrupt has
    // given the program something, or the window must be drawn again.
    void wait_for_input(int64_t until) {
        const bool redraw_before = full_redraw_;
        for (;;) {
            int64_t t = now_ns();
            if (t >= until) return;
            int64_t wake = std::min(until, t + LONGEST_WAIT_NS);
            if (machine::mouse_interrupt_enabled()) wake = std::min(wake, mouse_timer_.next_due(t));
            int keys_before = machine::keys_waiting();
            if (wake - t >= FINE_WAIT_NS) {
                SDL_Event e;
                int ms = int((wake - t - 1'000'000) / 1'000'000);
                if (SDL_WaitEventTimeout(&e, std::max(ms, 1))) handle(e);
                SDL_PumpEvents();
                while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
                    handle(e);
                x_read_since_ = true;
            } else if (wake > t) {
                sleep_until_ns(wake, &signal_seen);
            }
            bool ticked = fire_due_ticks();
            check_stop();
            bool exposed = full_redraw_ && !redraw_before;
            if (ticked || machine::keys_waiting() > keys_before || exposed) return;
        }
    }

    void handle(const SDL_Event& e) {
        // A keypad key types its character too; the key press already gave it.
        char swallow = swallow_text_;
        swallow_text_ = 0;
        switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED: full_redraw_ = true; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: buttons_.release_all(); break;
            case SDL_WINDOWEVENT_ENTER: have_pointer_ = false; break; // no jump from where it left
            case SDL_WINDOWEVENT_LEAVE: set_pointer_hidden(false); break;
            default: break;
            }
            break;
        case SDL_KEYDOWN: key_down(e.key); break;
        case SDL_TEXTINPUT: text_input(e.text.text, swallow); break;
        case SDL_MOUSEMOTION: pointer_at(e.motion.x, e.motion.y, true); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
                buttons_.set(e.button.button == SDL_BUTTON_LEFT, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        default: break;
        }
    }

    void key_down(const SDL_KeyboardEvent& k) {
        SDL_Scancode sc = k.keysym.scancode;
        uint16_t mod = k.keysym.mod;
        bool is_return = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
        if (is_return && (mod & KMOD_ALT)) {
            if (!k.repeat) toggle_fullscreen();
            return;
        }
        if (const ScanKey* key = scan_key(sc)) {
            machine::push_key(key->word);
            const uint8_t character = uint8_t(key->word);
            if (character >= 0x20) swallow_text_ = char(character);
            return;
        }
        // With CTRL a letter types its control code; the host gives no text for it.
        SDL_Keycode sym = k.keysym.sym;
        if ((mod & KMOD_CTRL) && sym >= 'a' && sym <= 'z') {
            uint16_t word = key_word_for_char(char(sym));
            machine::push_key(uint16_t((word & 0xFF00) | (sym - 'a' + 1)));
        }
    }

    // Printable keys come from the text the host typed, so that its layout, SHIFT and CAPS
    // give the character the user sees on the key; the PC-9801 key that types it gives the scan
    // code.
    void text_input(const char* text, char swallow) {
        auto* p = reinterpret_cast<const unsigned char*>(text);
        if (swallow != 0 && p[0] == uint8_t(swallow) && p[1] == 0) return;
        while (*p != 0) {
            uint32_t c = *p++;
            if (c >= 0x80) { // UTF-8: only the yen sign has a key of its own
                int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
                c &= 0x3Fu >> more;
                for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
                if (c == 0xA5) machine::push_key(key_word_for_char('\\')); // the yen key types 5Ch
                continue;
            }
            if (c < 0x20 || c > 0x7E) continue;
            if (uint16_t word = key_word_for_char(char(c))) machine::push_key(word);
        }
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        set_fullscreen(window_, fullscreen_, place_);
        full_redraw_ = true;
    }

    // The bus mouse counts what the pointer moves over the picture, in picture pixels, so the
    // program's pointer keeps pace with the host's at any scale.
    void pointer_at(int x, int y, bool moved) {
        bool inside =
            x >= rect_.x && x < rect_.x + rect_.w && y >= rect_.y && y < rect_.y + rect_.h;
        set_pointer_hidden(inside);
        int px = std::clamp(nearest_source(x - rect_.x, rect_.w, SCREEN_W), 0, SCREEN_W - 1);
        int py = std::clamp(nearest_source(y - rect_.y, rect_.h, SCREEN_H), 0, SCREEN_H - 1);
        if (moved && have_pointer_ && (px != pointer_x_ || py != pointer_y_))
            machine::add_mouse_motion(px - pointer_x_, py - pointer_y_);
        pointer_x_ = px;
        pointer_y_ = py;
        have_pointer_ = true;
    }

    void set_pointer_hidden(bool hidden) {
        if (hidden == pointer_hidden_) return;
        pointer_hidden_ = hidden;
        SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
    }

    // Takes in what the program drew since the last look; true when nothing waits to be shown.
    bool nothing_to_show() {
        take_display(*copy_, changed_);
        return changed_.all().empty() && !full_redraw_;
    }

    void present_frame(int64_t k) {
        presented_frame_ = k;
        if (nothing_to_show()) return;
        x_read_since_ = true;
        SDL_Surface* surface = nullptr;
#ifdef KORVAX_X11
        if (shared_.usable()) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            surface = shared_.surface(w, h);
            if (surface == nullptr) full_redraw_ = true; // SDL's own pixels from now on
        }
#endif
        const bool own = surface != nullptr;
        if (!own) surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        Rect r = picture_rect(surface->w, surface->h, aspect_4_3_, filter_);
        if (!(r == rect_)) {
            rect_ = r;
            full_redraw_ = true;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            pointer_at(mx, my, false);
        }
        scaler_.set_size(r.w, r.h, filter_);
        Box groups[Bands::COUNT];
        int count = 0;
        const uint32_t fmt = surface->format->format;
        if (full_redraw_ || (fmt != SDL_PIXELFORMAT_RGB888 && fmt != SDL_PIXELFORMAT_ARGB8888))
            groups[count++] = full_redraw_ ? WHOLE_SCREEN : changed_.all();
        else
            count = rectangles_to_send(*copy_, changed_, groups);
        changed_ = Bands{};
        if (full_redraw_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        Rect parts[Bands::COUNT];
        int shown = picture_.update_parts(*copy_, scaler_, groups, count, parts,
                                          [&](const Rect& part) { blit(surface, r, part); });
        SDL_Rect on_window[Bands::COUNT];
        for (int i = 0; i < shown; ++i)
            on_window[i] = SDL_Rect{r.x + parts[i].x, r.y + parts[i].y, parts[i].w, parts[i].h};
        if (full_redraw_) {
            on_window[0] = SDL_Rect{0, 0, surface->w, surface->h};
            shown = 1;
        }
#ifdef KORVAX_X11
        if (own) {
            if (shown > 0) shared_.put(on_window, shown);
            full_redraw_ = false;
            return;
        }
#endif
        if (full_redraw_)
            SDL_UpdateWindowSurface(window_);
        else if (shown > 0)
            SDL_UpdateWindowSurfaceRects(window_, on_window, shown);
        full_redraw_ = false;
    }

    // The part of the picture rectangle `r` given in `part` (relative to r), scaled straight into
    // the window's pixels.
    void blit(SDL_Surface* surface, const Rect& r, const Rect& part) {
        uint32_t fmt = surface->format->format;
        if (fmt != SDL_PIXELFORMAT_RGB888 && fmt != SDL_PIXELFORMAT_ARGB8888) {
            // Not 32-bit RGB: SDL converts, scaling the whole picture.
            const uint32_t* rgb = picture_.rgb();
            if (fallback_src_ == nullptr) {
                fallback_src_ = SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<uint32_t*>(rgb), SCREEN_W, SCREEN_H, 32, SCREEN_W * 4,
                    SDL_PIXELFORMAT_RGB888);
                if (fallback_src_ == nullptr) return;
                SDL_SetSurfaceBlendMode(fallback_src_, SDL_BLENDMODE_NONE);
            }
            SDL_Rect dst{r.x, r.y, r.w, r.h};
            SDL_BlitScaled(fallback_src_, nullptr, surface, &dst);
            return;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        const uint32_t alpha = fmt == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
        const int pitch = surface->pitch / 4;
        uint32_t* origin = static_cast<uint32_t*>(surface->pixels) + size_t(r.y) * pitch + r.x;
        picture_.scale(scaler_, origin, pitch, part, alpha);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }

    SDL_Window* window_;
    WindowedPlace place_;
    bool aspect_4_3_, fullscreen_;
    Filter filter_;
    int64_t frames_limit_, waits_ = 0;
    FrameClock frames_;
    int64_t reported_frame_ = -1, presented_frame_ = -1;
    MouseTimer mouse_timer_;
    bool quit_ = false;
    bool full_redraw_ = true;
    Bands changed_;
    ButtonHold buttons_;
    char swallow_text_ = 0;
    bool pointer_hidden_ = false, have_pointer_ = false;
    int pointer_x_ = 0, pointer_y_ = 0;
    Rect rect_{0, 0, SCREEN_W, SCREEN_H};
    Scaler scaler_;
    FramePicture picture_;
    SDL_Surface* fallback_src_ = nullptr;
    DisplayCopy* copy_;
    XLink x_;
#ifdef KORVAX_X11
    SharedPixels shared_;
#endif
    int64_t last_pump_ns_ = 0;
    bool sdl_events_due_ = true;
    bool x_read_since_ = true; // the connection may have been read since the last look
    RunStats stats_;
};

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

SDL_Window* open_window(const Options& options, WindowedPlace& place) {
    // The plain window surface: under X without a GPU, SDL's accelerated framebuffer goes through
    // software OpenGL at several times the cost of shared-memory blits.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    SDL_Window* window = SDL_CreateWindow("KORVAX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          w, h, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return no_display("window");
    SDL_SetWindowMinimumSize(window, SCREEN_W / 4, SCREEN_H / 4);
    std::vector<uint32_t> icon = icon_pixels(64);
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4,
                                                            SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    if (options.fullscreen) set_fullscreen(window, true, place);
    if (SDL_GetWindowSurface(window) == nullptr) {
        SDL_DestroyWindow(window);
        return no_display("window surface");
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

} // namespace

int run_desktop(const Options& options, ProgramEntry entry) {
    // A signal only marks the run to end; the host ends it at its next wait, within one short
    // sleep, by the same way out as a closed window.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old_int {
    }, old_term{};
    signal_seen = 0;
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);

    int status = 1;
    WindowedPlace place;
    if (SDL_Window* window = open_window(options, place)) {
        {
            const double hz = machine_rate(window, options);
            DesktopHost host(window, options, hz, place);
            status = run_until_stopped(host, options, entry);
            if (options.stats) host.stats().print(hz, 0);
        }
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    return status;
}

} // namespace korvax::host
