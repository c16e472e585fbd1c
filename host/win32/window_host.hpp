// The machine in a Windows window on real time, paced by the pacer: the picture in a DIB section
// scaled by the project's scaler and put strip by strip, the keyboard and the mouse as the
// PC-9801's. One host for the three roles: a window of its own, the screensaver over every
// monitor, and the preview inside a window of the settings page.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/picture/pointer.hpp"
#include "host/picture/scaler.hpp"
#include "host/realtime/pacer.hpp"
#include "host/win32/keys.hpp"

#include <windows.h>

#include <memory>
#include <vector>

namespace korvax::host {

enum class Role { window, saver, preview };

class WindowHost final : public RealtimeHost {
  public:
    WindowHost(Role role, const Options& options, double hz);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Makes the window (for the preview, a child of `parent`); false with a message.
    bool open(const Options& options, HWND parent);
    Pacer& pacer() { return pacer_; }

    int64_t now() override;
    void sleep_until(int64_t t, bool for_input) override;
    void take_events() override;
    bool nothing_to_show() override;
    void present() override;

  private:
    // A monitor's part of the window and the picture's place in it, with its own scaler.
    struct Screen {
        Rect area, picture;
        Scaler scaler;
    };
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT on_message(UINT message, WPARAM w, LPARAM l);
    bool saver_input(UINT message, WPARAM w, LPARAM l);
    void mouse_button(UINT message);
    bool ensure_surface();
    void lay_out_screens(int w, int h);
    void put(HDC dc, POINT at, const Rect& r);
    void toggle_fullscreen();
    void check_stop();

    const Role role_;
    const bool aspect_4_3_;
    const Filter filter_;
    HWND window_ = nullptr, parent_ = nullptr;
    HANDLE timer_ = nullptr;
    bool coarse_timer_ = false; // timeBeginPeriod(1) was needed
    HDC memory_dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<Screen> screens_;
    bool full_redraw_ = true, quit_ = false;
    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_{};
    std::unique_ptr<DisplayCopy> copy_ = std::make_unique<DisplayCopy>();
    Strips changed_;
    FramePicture picture_;
    std::unique_ptr<FpsOverlay> fps_; // with --fps
    WindowKeys keys_;
    PicturePointer pointer_;
    bool over_picture_ = false, tracking_ = false;
    POINT saver_start_{};
    bool saver_has_start_ = false, activated_ = false;
    Pacer pacer_;
};

// The rate of the primary display, or `fallback` with a message when it does not tell.
double display_rate(double fallback);

} // namespace korvax::host
