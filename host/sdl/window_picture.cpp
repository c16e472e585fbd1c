// Presenting the picture in the window: the changed strips only, straight into its pixels.
#include "host/sdl/window_picture.hpp"

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

bool rgb32(const SDL_Surface* surface) {
    const uint32_t fmt = surface->format->format;
    return fmt == SDL_PIXELFORMAT_RGB888 || fmt == SDL_PIXELFORMAT_ARGB8888;
}

} // namespace

WindowPicture::WindowPicture(SDL_Window* window, const XLink& x, const Options& options,
                             const FpsOverlay* fps)
    : window_(window), aspect_4_3_(options.aspect_4_3), filter_(options.filter), fps_(fps),
      renderer_(SDL_GetRenderer(window)), copy_(new DisplayCopy) {
    shared_.open(x);
    picture_.show(fps);
}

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
    full_redraw_ = true;
    return pixels_;
}

bool WindowPicture::nothing_to_show() {
    take_display(*copy_, changed_);
    return changed_.all().empty() && !full_redraw_;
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
        full_redraw_ = true; // SDL's own pixels from now on
    }
    way = Way::window_surface;
    return SDL_GetWindowSurface(window_);
}

bool WindowPicture::present() {
    if (nothing_to_show()) return false;
    Way way = Way::window_surface;
    SDL_Surface* surface = target(way);
    if (surface == nullptr) return false;
    const Rect r = picture_rect(surface->w, surface->h, aspect_4_3_, filter_);
    int points_w = 0, points_h = 0;
    SDL_GetWindowSize(window_, &points_w, &points_h);
    const Rect in_points{r.x * points_w / surface->w, r.y * points_h / surface->h,
                         r.w * points_w / surface->w, r.h * points_h / surface->h};
    const bool moved = !(r == rect_) || !(in_points == point_rect_);
    if (moved) {
        rect_ = r;
        point_rect_ = in_points;
        full_redraw_ = true;
    }
    scaler_.set_size(r.w, r.h, filter_);
    Box groups[Strips::COUNT];
    int count = 0;
    if (full_redraw_ || !rgb32(surface))
        groups[count++] = full_redraw_ ? WHOLE_SCREEN : changed_.all();
    else
        count = rectangles_to_send(*copy_, changed_, groups);
    changed_ = Strips{};
    if (full_redraw_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    Rect parts[Strips::COUNT];
    int shown = picture_.update_parts(*copy_, scaler_, groups, count, parts,
                                      [&](const Rect& part) { blit(surface, r, part); });
    SDL_Rect on_window[Strips::COUNT];
    for (int i = 0; i < shown; ++i)
        on_window[i] = SDL_Rect{r.x + parts[i].x, r.y + parts[i].y, parts[i].w, parts[i].h};
    if (full_redraw_) {
        on_window[0] = SDL_Rect{0, 0, surface->w, surface->h};
        shown = 1;
    }
    put(way, on_window, shown);
    full_redraw_ = false;
    return moved;
}

void WindowPicture::put(Way way, const SDL_Rect* on_window, int shown) {
    if (way == Way::shared) {
        if (shown > 0) shared_.put(on_window, shown);
    } else if (way == Way::texture) {
        if (shown == 0) return;
        for (int i = 0; i < shown; ++i) {
            const SDL_Rect& p = on_window[i];
            const auto* from = static_cast<const uint8_t*>(pixels_->pixels) +
                               size_t(p.y) * size_t(pixels_->pitch) + size_t(p.x) * 4;
            SDL_UpdateTexture(texture_, &p, from, pixels_->pitch);
        }
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    } else if (full_redraw_) {
        SDL_UpdateWindowSurface(window_);
    } else if (shown > 0) {
        SDL_UpdateWindowSurfaceRects(window_, on_window, shown);
    }
}

// The part of the picture rectangle `r` given in `part` (relative to r), scaled straight into the
// window's pixels.
void WindowPicture::blit(SDL_Surface* surface, const Rect& r, const Rect& part) {
    if (!rgb32(surface)) {
        // Not 32-bit RGB: SDL converts, scaling the whole picture.
        if (fallback_src_ == nullptr) {
            fallback_src_ = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(picture_.rgb()), SCREEN_W, SCREEN_H, 32, SCREEN_W * 4,
                SDL_PIXELFORMAT_RGB888);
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
    picture_.scale(scaler_, origin, pitch, part, alpha);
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
