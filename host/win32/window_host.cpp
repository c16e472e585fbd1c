// The Windows window on the pacer: its class, its messages, one timer sleep a frame, and the
// changed strips of the picture put from a DIB section.
#include "host/win32/window_host.hpp"

#include "host/common/icon.hpp"
#include "host/common/platform.hpp"
#include "machine/machine.hpp"

#include <mmsystem.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

const wchar_t* const CLASS_NAME = L"KORVAX";
constexpr DWORD WINDOWED_STYLE = WS_OVERLAPPEDWINDOW;
// The pointer may move this far in /s before the screensaver ends.
constexpr int SAVER_SLACK = 4;

// The program's icon, drawn from its car sheet.
HICON make_icon(int size) {
    std::vector<uint32_t> pixels = icon_pixels(size);
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = size;
    h.bV5Height = -size;
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (colour == nullptr) return nullptr;
    std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

bool register_class() {
    static bool done = false;
    if (done) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = DefWindowProcW; // the host's own from its first message on
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hIcon = make_icon(32);
    c.hIconSm = make_icon(32);
    c.lpszClassName = CLASS_NAME;
    done = RegisterClassExW(&c) != 0;
    return done;
}

// The whole scale of a window that, with its frame, fits the desktop's work area.
int fitting_scale(bool aspect_4_3, RECT& work) {
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 1;
    return std::max(1, whole_scale_within(int(work.right - work.left) - 40,
                                          int(work.bottom - work.top) - 60, aspect_4_3));
}

} // namespace

double display_rate(double fallback) {
    // 0 and 1 stand for the hardware's default rate, which says nothing.
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        return mode.dmDisplayFrequency;
    HDC dc = GetDC(nullptr);
    const int rate = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(nullptr, dc);
    if (rate > 1) return rate;
    std::fprintf(stderr, "korvax: the display does not tell its refresh rate; running at %.3f Hz\n",
                 fallback);
    return fallback;
}

WindowHost::WindowHost(Role role, const Options& options, double hz)
    : role_(role), aspect_4_3_(options.aspect_4_3),
      filter_(role == Role::preview ? Filter::sharp : options.filter),
      pacer_(*this, hz, options.frames) {
    if (options.fps) fps_ = std::make_unique<FpsOverlay>();
    picture_.show(fps_.get());
    // One sleep a frame to the microsecond: a high-resolution timer where the system has them,
    // else the system's timer made fine for the run.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
        timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        coarse_timer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
}

WindowHost::~WindowHost() {
    // The window goes with the process, which ends next. Destroyed here, Wine without a
    // window manager would wait two seconds for one to take it off the screen.
    if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    if (memory_dc_ != nullptr) {
        SelectObject(memory_dc_, old_bitmap_);
        DeleteDC(memory_dc_);
    }
    if (dib_ != nullptr) DeleteObject(dib_);
    if (timer_ != nullptr) CloseHandle(timer_);
    if (coarse_timer_) timeEndPeriod(1);
}

bool WindowHost::open(const Options& options, HWND parent) {
    if (!register_class()) return false;
    parent_ = parent;
    DWORD style = WINDOWED_STYLE, ex = 0;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = SCREEN_W, h = SCREEN_H;
    if (role_ == Role::preview) {
        RECT r{};
        GetClientRect(parent, &r);
        style = WS_CHILD | WS_DISABLED; // it takes no input: clicks go to the page around it
        x = y = 0;
        w = int(r.right);
        h = int(r.bottom);
    } else if (role_ == Role::saver) {
        style = WS_POPUP;
        ex = WS_EX_TOPMOST;
        x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else {
        RECT work{};
        const int fits = fitting_scale(aspect_4_3_, work);
        int scale = options.scale > 0 ? options.scale : fits;
        if (scale > fits) {
            std::fprintf(stderr,
                         "korvax: --scale %d does not fit the %dx%d desktop; using --scale %d\n",
                         scale, int(work.right - work.left), int(work.bottom - work.top), fits);
            scale = fits;
        }
        RECT r{0, 0, SCREEN_W * scale, (aspect_4_3_ ? 480 : SCREEN_H) * scale};
        AdjustWindowRectEx(&r, style, FALSE, ex);
        w = int(r.right - r.left);
        h = int(r.bottom - r.top);
    }
    window_ = CreateWindowExW(ex, CLASS_NAME, L"KORVAX", style, x, y, w, h, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        std::fprintf(stderr, "korvax: cannot open a window (error %lu)\n", GetLastError());
        return false;
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_proc));
    if (role_ == Role::saver) {
        saver_has_start_ = GetCursorPos(&saver_start_) != 0;
        ShowCursor(FALSE);
    }
    ShowWindow(window_, SW_SHOW);
    if (role_ != Role::preview) {
        SetForegroundWindow(window_);
        SetFocus(window_);
    }
    if (role_ == Role::window && options.fullscreen) toggle_fullscreen();
    return true;
}

int64_t WindowHost::now() {
    return monotonic_ns();
}

void WindowHost::check_stop() {
    if (quit_ || stop_requested() != 0) throw machine::Stop{};
}

// One wait on the timer; for a key, input that comes first ends it. The messages are taken
// first: under Wine what was drawn into the window reaches the screen as they are taken, and
// the pacer takes them only as it reports a retrace.
void WindowHost::sleep_until(int64_t t, bool for_input) {
    take_events();
    const int64_t wait = t - now();
    if (wait > 0 && timer_ != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -std::max<int64_t>(1, wait / 100); // relative, in 100 ns
        SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
        if (for_input)
            MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        else
            WaitForSingleObject(timer_, INFINITE);
    }
    check_stop();
}

void WindowHost::take_events() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) quit_ = true;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // The preview ends with the page it is shown in.
    if (role_ == Role::preview && !IsWindow(parent_)) quit_ = true;
    check_stop();
}

LRESULT CALLBACK WindowHost::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* host = reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host == nullptr) return DefWindowProcW(window, message, w, l);
    return host->on_message(message, w, l);
}

// Windows' own screensavers end on any key, any button, and a pointer moved more than a few
// pixels from where it stood; and when another program takes over the screen.
bool WindowHost::saver_input(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: quit_ = true; return true;
    case WM_MOUSEMOVE: {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        ClientToScreen(window_, &p);
        if (!saver_has_start_) {
            saver_start_ = p;
            saver_has_start_ = true;
        }
        if (std::abs(p.x - saver_start_.x) > SAVER_SLACK ||
            std::abs(p.y - saver_start_.y) > SAVER_SLACK)
            quit_ = true;
        return true;
    }
    case WM_ACTIVATEAPP:
        if (w != 0)
            activated_ = true;
        else if (activated_)
            quit_ = true;
        return false;
    case WM_SETCURSOR: SetCursor(nullptr); return true;
    case WM_SYSCOMMAND: // no other screensaver, no menu
        return (w & 0xFFF0) == SC_SCREENSAVE || (w & 0xFFF0) == SC_KEYMENU;
    default: return false;
    }
}

void WindowHost::mouse_button(UINT message) {
    const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
    const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
    pacer_.buttons().set(left, down);
    // The release is heard even outside the window.
    if (down)
        SetCapture(window_);
    else if ((GetKeyState(VK_LBUTTON) & 0x8000) == 0 && (GetKeyState(VK_RBUTTON) & 0x8000) == 0)
        ReleaseCapture();
}

LRESULT WindowHost::on_message(UINT message, WPARAM w, LPARAM l) {
    if (role_ == Role::saver && saver_input(message, w, l)) return 0;
    switch (message) {
    case WM_CLOSE: quit_ = true; return 0;
    case WM_DESTROY:
        if (role_ == Role::preview) quit_ = true; // its page went
        break;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
    case WM_DISPLAYCHANGE: full_redraw_ = true; break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window_, &ps);
        EndPaint(window_, &ps);
        full_redraw_ = true;
        return 0;
    }
    case WM_KILLFOCUS: pacer_.buttons().release_all(); break;
    case WM_SYSKEYDOWN:
        if (w == VK_RETURN && role_ == Role::window) { // Alt+Enter, not its repeats
            if ((l & (1 << 30)) == 0) toggle_fullscreen();
            return 0;
        }
        break;
    case WM_SYSCHAR:
        if (w == '\r') return 0; // no beep for Alt+Enter
        break;
    case WM_KEYDOWN: keys_.key_down(unsigned(w)); return 0;
    case WM_CHAR: keys_.character(unsigned(w), (GetKeyState(VK_CONTROL) & 0x8000) != 0); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: mouse_button(message); return 0;
    case WM_MOUSEMOVE: {
        const Rect picture = screens_.empty() ? Rect{} : screens_[0].picture;
        over_picture_ = pointer_.at(picture, GET_X_LPARAM(l), GET_Y_LPARAM(l), true);
        if (!tracking_) {
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, window_, 0};
            tracking_ = TrackMouseEvent(&t) != 0;
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        tracking_ = false;
        pointer_.forget(); // no jump when it comes back elsewhere
        return 0;
    case WM_SETCURSOR:
        // Over the picture the program shows its own pointer.
        if (LOWORD(l) == HTCLIENT && over_picture_) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    default: break;
    }
    return DefWindowProcW(window_, message, w, l);
}

void WindowHost::toggle_fullscreen() {
    if (!fullscreen_) {
        placement_.length = sizeof placement_;
        GetWindowPlacement(window_, &placement_);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi);
        SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        const RECT& m = mi.rcMonitor;
        SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        SetWindowLongPtrW(window_, GWL_STYLE, WINDOWED_STYLE | WS_VISIBLE);
        SetWindowPlacement(window_, &placement_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    fullscreen_ = !fullscreen_;
    full_redraw_ = true;
}

// ---- the picture ----

namespace {

struct MonitorList {
    POINT origin; // the window's top left corner on the desktop
    std::vector<Rect> areas;
};

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT r, LPARAM data) {
    auto* list = reinterpret_cast<MonitorList*>(data);
    list->areas.push_back(Rect{int(r->left - list->origin.x), int(r->top - list->origin.y),
                               int(r->right - r->left), int(r->bottom - r->top)});
    return TRUE;
}

} // namespace

// The screensaver letterboxes the picture on each monitor; the other roles have one area.
void WindowHost::lay_out_screens(int w, int h) {
    std::vector<Rect> areas;
    if (role_ == Role::saver) {
        MonitorList list{{0, 0}, {}};
        ClientToScreen(window_, &list.origin);
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
        areas = list.areas;
    }
    if (areas.empty()) areas.push_back(Rect{0, 0, w, h});
    screens_.resize(areas.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        Rect p = picture_rect(areas[i].w, areas[i].h, aspect_4_3_, filter_);
        p.x += areas[i].x;
        p.y += areas[i].y;
        screens_[i].area = areas[i];
        screens_[i].picture = p;
        screens_[i].scaler.set_size(p.w, p.h, filter_);
    }
}

// A DIB section of the client area's size, made again when that changes.
bool WindowHost::ensure_surface() {
    RECT r{};
    GetClientRect(window_, &r);
    const int w = std::max(1, int(r.right)), h = std::max(1, int(r.bottom));
    if (dib_ != nullptr && w == width_ && h == height_) {
        if (full_redraw_) lay_out_screens(w, h); // a monitor may have come or gone
        return true;
    }
    if (memory_dc_ == nullptr) {
        memory_dc_ = CreateCompatibleDC(nullptr);
        if (memory_dc_ == nullptr) return false;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top row first, as the scaler writes
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory_dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) return false;
    HGDIOBJ old = SelectObject(memory_dc_, dib);
    if (dib_ != nullptr)
        DeleteObject(dib_);
    else
        old_bitmap_ = old;
    dib_ = dib;
    bits_ = static_cast<uint32_t*>(bits);
    width_ = w;
    height_ = h;
    full_redraw_ = true;
    lay_out_screens(w, h);
    return true;
}

bool WindowHost::nothing_to_show() {
    take_display(*copy_, changed_);
    if (fps_ && fps_->refresh(now(), [this] { return pacer_.tally().figures(); }))
        for (const Screen& s : screens_)
            changed_.add(FpsOverlay::picture_part(s.picture.w, s.picture.h));
    return changed_.all().empty() && !full_redraw_;
}

// `r` of the DIB onto the window; `at` is where the window's client area lies on `dc`.
void WindowHost::put(HDC dc, POINT at, const Rect& r) {
    BitBlt(dc, at.x + r.x, at.y + r.y, r.w, r.h, memory_dc_, r.x, r.y, SRCCOPY);
}

void WindowHost::present() {
    if (nothing_to_show() || !ensure_surface()) return;
    Box boxes[Strips::COUNT];
    const int count = boxes_to_send(*copy_, changed_, full_redraw_, boxes);
    GdiFlush(); // GDI has finished with the pixels before they are written again
    if (full_redraw_) std::fill(bits_, bits_ + size_t(width_) * size_t(height_), 0u);
    // Under Wine a child window of another process's window shows nothing drawn into its own
    // DC: the preview draws through its top-level window's, clipped to its own rectangle.
    HWND on = role_ == Role::preview ? GetAncestor(window_, GA_ROOT) : window_;
    HDC dc = GetDC(on);
    POINT at{0, 0};
    if (on != window_) {
        MapWindowPoints(window_, on, &at, 1);
        IntersectClipRect(dc, at.x, at.y, at.x + width_, at.y + height_);
    }
    for (Screen& s : screens_) {
        uint32_t* origin = bits_ + size_t(s.picture.y) * size_t(width_) + size_t(s.picture.x);
        Rect parts[Strips::COUNT];
        const int shown =
            picture_.update_parts(*copy_, s.scaler, boxes, count, parts, [&](const Rect& part) {
                picture_.scale(s.scaler, origin, width_, part, 0);
            });
        if (full_redraw_) continue;
        for (int i = 0; i < shown; ++i)
            put(dc, at,
                Rect{s.picture.x + parts[i].x, s.picture.y + parts[i].y, parts[i].w, parts[i].h});
    }
    if (full_redraw_) put(dc, at, Rect{0, 0, width_, height_});
    ReleaseDC(on, dc);
    full_redraw_ = false;
}

} // namespace korvax::host
