// Presenting the picture in the window: the changed strips only, straight into its pixels.
#include "host/sdl/window_picture.hpp"

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

// Both formats keep red, green and blue in the same bits of a 32-bit pixel and differ only in the
// top byte, which blit fills for ARGB.
bool rgb32(const SDL_Surface* surface) {
    const uint32_t fmt = surface->format->format;
    return fmt == SDL_PIXELFORMAT_RGB888 || fmt == SDL_PIXELFORMAT_ARGB8888;
}

} // namespace

WindowPicture::WindowPicture(SDL_Window* window, const XLink& x, const Options& options,
                             const FpsOverlay* fps)
    : window_(window), staged_(options.aspect_4_3, options.filter), fps_(fps),
      renderer_(SDL_GetRenderer(window)) {
    shared_.open(x);
    staged_.show(fps);
}

// The texture has to go before run_desktop destroys the renderer, which this class only borrows.
// The fallback surface borrows picture_'s pixels, so freeing it leaves them alone.
WindowPicture::~WindowPicture() {
    if (fallback_src_) SDL_FreeSurface(fallback_src_);
    drop_texture();
}

void WindowPicture::drop_texture() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (pixels_) SDL_FreeSurface(pixels_);
    texture_ = nullptr;
    pixels_ = nullptr;
}

// Off X: pixels of the window's size in pixels, which may be more than its size in points, and a
// texture of that size that shows them one to one.
SDL_Surface* WindowPicture::texture_pixels() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    if (pixels_ && pixels_->w == w && pixels_->h == h) return pixels_;
    drop_texture();
    pixels_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (pixels_ == nullptr || texture_ == nullptr) drop_texture();
    staged_.redraw();
    return pixels_;
}

// The surface to draw into: the renderer's pixels off X, the shared pixels where they serve,
// else SDL's.
SDL_Surface* WindowPicture::target(Way& way) {
    if (renderer_ != nullptr) {
        way = Way::texture;
        return texture_pixels();
    }
    if (shared_.usable()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        way = Way::shared;
        if (SDL_Surface* surface = shared_.surface(w, h)) return surface;
        staged_.redraw(); // SDL's own pixels from now on
    }
    way = Way::window_surface;
    return SDL_GetWindowSurface(window_);
}

void WindowPicture::prepare() {
    if (!staged_.to_stage()) return;
    // The server may still be reading the pixels put last; its word has nearly always come by
    // the retrace, so unless there is much to scale, the scaling waits until then.
    if (renderer_ == nullptr && shared_.usable() && shared_.busy() && !staged_.much_to_stage())
        return;
    stage();
}

bool WindowPicture::present(bool& moved) {
    sent_at_ = -1;
    if (nothing_to_show()) return false;
    stage();
    put();
    moved = moved_;
    moved_ = false;
    return true;
}

void WindowPicture::stage() {
    if (!staged_.to_stage()) return;
    SDL_Surface* surface = target(way_);
    if (surface == nullptr) return;
    target_w_ = surface->w;
    target_h_ = surface->h;
    if (staged_.place(surface->w, surface->h)) moved_ = true;
    const Rect& r = staged_.rect();
    int points_w = 0, points_h = 0;
    SDL_GetWindowSize(window_, &points_w, &points_h);
    const Rect in_points{r.x * points_w / surface->w, r.y * points_h / surface->h,
                         r.w * points_w / surface->w, r.h * points_h / surface->h};
    if (!(in_points == point_rect_)) {
        point_rect_ = in_points;
        moved_ = true;
        staged_.redraw();
    }
    if (staged_.whole_to_stage())
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    staged_.stage(!rgb32(surface), [&](const Rect& part) { blit(surface, r, part); });
}

void WindowPicture::put() {
    const Rect* parts = nullptr;
    int shown = staged_.unsent(parts);
    const bool whole = staged_.whole_unsent();
    staged_.sent();
    const Rect& r = staged_.rect();
    SDL_Rect on_window[Strips::COUNT];
    for (int i = 0; i < shown; ++i)
        on_window[i] = SDL_Rect{r.x + parts[i].x, r.y + parts[i].y, parts[i].w, parts[i].h};
    if (whole) {
        on_window[0] = SDL_Rect{0, 0, target_w_, target_h_};
        shown = 1;
    }
    if (way_ == Way::shared) {
        if (shown > 0) sent_at_ = shared_.put(on_window, shown);
    } else if (way_ == Way::texture) {
        if (shown == 0 || pixels_ == nullptr) return;
        for (int i = 0; i < shown; ++i) {
            const SDL_Rect& p = on_window[i];
            const auto* from = static_cast<const uint8_t*>(pixels_->pixels) +
                               size_t(p.y) * size_t(pixels_->pitch) + size_t(p.x) * 4;
            SDL_UpdateTexture(texture_, &p, from, pixels_->pitch);
        }
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    } else if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (shown > 0) {
        SDL_UpdateWindowSurfaceRects(window_, on_window, shown);
    }
}

// The part of the picture rectangle `r` given in `part` (relative to r), scaled straight into the
// window's pixels.
void WindowPicture::blit(SDL_Surface* surface, const Rect& r, const Rect& part) {
    if (!rgb32(surface)) {
        // Not 32-bit RGB: SDL converts, scaling the whole picture, made now (its address stays).
        const uint32_t* rgb = staged_.rgb();
        if (fallback_src_ == nullptr) {
            fallback_src_ =
                SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(rgb), SCREEN_W, SCREEN_H,
                                                   32, SCREEN_W * 4, SDL_PIXELFORMAT_RGB888);
            if (fallback_src_ == nullptr) return;
            SDL_SetSurfaceBlendMode(fallback_src_, SDL_BLENDMODE_NONE);
        }
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_BlitScaled(fallback_src_, nullptr, surface, &dst);
        if (fps_ != nullptr) fps_over(surface, r);
        return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const uint32_t alpha = surface->format->format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
    const int pitch = surface->pitch / 4;
    uint32_t* origin = static_cast<uint32_t*>(surface->pixels) + size_t(r.y) * pitch + r.x;
    staged_.scale(origin, pitch, part, alpha);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// On a surface that is not 32-bit RGB, the --fps box over what SDL drew there, through a 32-bit
// copy of the box's place.
void WindowPicture::fps_over(SDL_Surface* surface, const Rect& r) {
    const Rect b = FpsOverlay::place(r.w, r.h);
    SDL_Surface* box = SDL_CreateRGBSurfaceWithFormat(0, b.w, b.h, 32, SDL_PIXELFORMAT_RGB888);
    if (box == nullptr) return;
    SDL_Rect at{r.x + b.x, r.y + b.y, b.w, b.h};
    const SDL_Rect from = at;
    if (SDL_BlitSurface(surface, &from, box, nullptr) == 0 && SDL_LockSurface(box) == 0) {
        fps_->draw(static_cast<uint32_t*>(box->pixels), box->pitch / 4, b, r.w, r.h, 0);
        SDL_UnlockSurface(box);
        SDL_BlitSurface(box, nullptr, surface, &at);
    }
    SDL_FreeSurface(box);
}

} // namespace korvax::host
