// The picture in the window: what the program drew since the last time, scaled by the project's
// scaler into the window's pixels (shared with the X server where it can be; off X, pixels of the
// window's size in pixels, shown through its renderer) ahead of the retrace, and put at it.
#pragma once

#include "host/common/options.hpp"
#include "host/picture/staged_picture.hpp"
#include "host/sdl/x_link.hpp"

#include <SDL.h>

namespace korvax::host {

class WindowPicture {
  public:
    // With `fps`, its box over the picture.
    WindowPicture(SDL_Window* window, const XLink& x, const Options& options,
                  const FpsOverlay* fps);
    ~WindowPicture();
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    // Takes in what the program drew since the last look; true when nothing waits to be shown.
    bool nothing_to_show() { return staged_.nothing_to_show(); }
    // Ahead of the retrace: scales what waits into the window's pixels, where they are free or
    // there is much to scale.
    void prepare();
    // Shows what waits; returns whether there was something. `moved`: whether the picture's
    // place in the window changed.
    bool present(bool& moved);
    // When the last present's pixels were the server's, where they went to it in shared memory
    // (SharedImage::send); -1 where they went another way, whose call returned as they were shown.
    int64_t sent_at() const { return sent_at_; }
    // The whole window is drawn again at the next present (exposed, resized, fullscreen).
    void redraw() { staged_.redraw(); }
    // The --fps box is shown again at the next present.
    void fps_changed() { staged_.fps_changed(); }
    // Before the connection's queue is read: the server's words on earlier puts.
    void take_completions() { shared_.take_completions(); }
    bool shared() const { return shared_.usable(); }
    // Whether the server is still to say that it has read the pixels put last.
    bool busy() const { return shared_.busy(); }
    // Where the picture lies in the window, in the window's points (its events' coordinates).
    const Rect& place() const { return point_rect_; }

  private:
    // How the pixels reach the screen: memory shared with the X server, the renderer's texture,
    // or SDL's window surface.
    enum class Way { shared, texture, window_surface };
    SDL_Surface* target(Way& way);
    SDL_Surface* texture_pixels();
    void drop_texture();
    void stage();
    void blit(SDL_Surface* surface, const Rect& r, const Rect& part);
    void fps_over(SDL_Surface* surface, const Rect& r);
    void put();

    SDL_Window* window_;
    StagedPicture staged_;
    Way way_ = Way::window_surface; // of the pixels staged
    int target_w_ = 0, target_h_ = 0;
    bool moved_ = false; // since the last present
    int64_t sent_at_ = -1;
    Rect point_rect_{0, 0, machine::SCREEN_W, machine::SCREEN_H};
    const FpsOverlay* fps_;
    SDL_Surface* fallback_src_ = nullptr;
    SDL_Renderer* renderer_;         // off X only
    SDL_Texture* texture_ = nullptr; // the window's pixels on the screen, off X
    SDL_Surface* pixels_ = nullptr;  // and the pixels the picture is scaled into
    SharedPixels shared_;
};

} // namespace korvax::host
