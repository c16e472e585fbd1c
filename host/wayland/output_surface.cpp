// An output's layer surface: made once the output is bound, sized by the compositor's configure,
// drawn by the project's scaler into whichever of its buffers the compositor has let go.
#include "host/wayland/output_surface.hpp"

#include <algorithm>
#include <climits>

namespace korvax::host {

const wl_output_listener OutputSurface::OUTPUT_LISTENER = {.geometry = on_geometry,
                                                           .mode = on_mode,
                                                           .done = on_done,
                                                           .scale = on_scale,
                                                           .name = on_name,
                                                           .description = on_description};

const layer_shell::SurfaceListener OutputSurface::SURFACE_LISTENER = {.configure = on_configure,
                                                                      .closed = on_closed};

OutputSurface::OutputSurface(wl_output* output, uint32_t name, const LayerPlace& place)
    : output_(output), name_(name), place_(place) {
    wl_output_add_listener(output_, &OUTPUT_LISTENER, this);
}

OutputSurface::~OutputSurface() {
    drop_layer();
    if (wl_output_get_version(output_) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output_);
    else
        wl_output_destroy(output_);
}

void OutputSurface::drop_layer() {
    buffers_.clear();
    if (layer_) layer_shell::destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = due_ = ack_due_ = false;
    buffer_scale_ = 0;
}

// The whole output, under every other surface's exclusive zone too (a panel's), on the overlay
// with the keyboard to itself, or on the background where input goes through it.
void OutputSurface::cover() {
    if (surface_ != nullptr || place_.shell == nullptr) return;
    surface_ = wl_compositor_create_surface(place_.compositor);
    layer_ = layer_shell::get_layer_surface(
        place_.shell, surface_, output_,
        place_.overlay ? layer_shell::OVERLAY : layer_shell::BACKGROUND, "korvax");
    layer_shell::add_listener(layer_, &SURFACE_LISTENER, this);
    layer_shell::set_size(layer_, 0, 0);
    layer_shell::set_anchor(layer_, layer_shell::ANCHOR_ALL);
    layer_shell::set_exclusive_zone(layer_, -1);
    layer_shell::set_keyboard_interactivity(layer_, place_.overlay ? layer_shell::KEYBOARD_EXCLUSIVE
                                                                   : layer_shell::KEYBOARD_NONE);
    if (!place_.overlay) {
        wl_region* nothing = wl_compositor_create_region(place_.compositor);
        wl_surface_set_input_region(surface_, nothing);
        wl_region_destroy(nothing);
    }
    wl_surface_commit(surface_); // no buffer yet: the compositor answers with the size
}

void OutputSurface::changed(const Strips& changed) {
    if (changed.all().empty()) return;
    for (auto& b : buffers_) add_strips(b->behind, changed);
    if (configured_) due_ = true;
}

void OutputSurface::fps_changed() {
    Strips under;
    under.add(FpsOverlay::picture_part(area_.w, area_.h));
    changed(under);
}

ShmBuffer* OutputSurface::free_buffer() {
    for (auto& b : buffers_)
        if (!b->busy()) return b.get();
    if (int(buffers_.size()) >= MOST_BUFFERS) return nullptr;
    auto b = std::make_unique<ShmBuffer>();
    if (!b->make(place_.shm, width_ * scale_, height_ * scale_)) return nullptr;
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

OutputSurface::Drawn OutputSurface::draw(FramePicture& picture, const DisplayCopy& copy) {
    if (!configured_) return Drawn::yes;
    const int w = width_ * scale_, h = height_ * scale_;
    if (!buffers_.empty() && (buffers_[0]->width() != w || buffers_[0]->height() != h))
        buffers_.clear(); // those still read are the compositor's until it lets go
    if (buffers_.empty()) {
        area_ = picture_rect(w, h, place_.aspect_4_3, place_.filter);
        scaler_.set_size(area_.w, area_.h, place_.filter);
    }
    const bool room = int(buffers_.size()) < MOST_BUFFERS;
    ShmBuffer* b = free_buffer();
    if (b == nullptr) return room ? Drawn::no_memory : Drawn::waiting;
    fill(*b, picture, copy);
    if (ack_due_) layer_shell::ack_configure(layer_, serial_);
    ack_due_ = false;
    if (buffer_scale_ != scale_) wl_surface_set_buffer_scale(surface_, scale_);
    buffer_scale_ = scale_;
    wl_surface_attach(surface_, b->buffer(), 0, 0);
    wl_surface_commit(surface_);
    b->committed();
    due_ = false;
    return Drawn::yes;
}

// Brings the buffer up to the picture: all of it when new, else what changed since it was last
// drawn, and tells the compositor which part that is.
void OutputSurface::fill(ShmBuffer& b, FramePicture& picture, const DisplayCopy& copy) {
    const bool by_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
                           WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    // New memory reads 0: black around the picture.
    Box boxes[Strips::COUNT];
    const int count = boxes_to_send(copy, b.behind, b.whole, boxes);
    uint32_t* origin = b.pixels() + size_t(area_.y) * size_t(b.pitch()) + size_t(area_.x);
    // The picture is brought up to date in each box first, as every host does: a buffer behind
    // by more than this frame's change draws parts that the others did not need.
    Rect parts[Strips::COUNT];
    const int shown =
        picture.update_parts(copy, scaler_, boxes, count, parts, [&](const Rect& part) {
            picture.scale(scaler_, origin, b.pitch(), part, 0);
        });
    for (int i = 0; i < shown && by_buffer && !b.whole; ++i)
        wl_surface_damage_buffer(surface_, area_.x + parts[i].x, area_.y + parts[i].y, parts[i].w,
                                 parts[i].h);
    if (!by_buffer)
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    else if (b.whole)
        wl_surface_damage_buffer(surface_, 0, 0, b.width(), b.height());
    b.whole = false;
}

// ---- what the compositor says ----

void OutputSurface::on_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                const char*, const char*, int32_t) {}

void OutputSurface::on_mode(void* data, wl_output*, uint32_t flags, int32_t, int32_t,
                            int32_t refresh) {
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<OutputSurface*>(data)->refresh_mhz_ = refresh;
}

// A new scale takes effect with the output's done: the buffers are made again at it.
void OutputSurface::on_done(void* data, wl_output*) {
    auto& o = *static_cast<OutputSurface*>(data);
    if (o.announced_scale_ == o.scale_) return;
    o.scale_ = o.announced_scale_;
    if (o.configured_) o.due_ = true;
}

void OutputSurface::on_scale(void* data, wl_output*, int32_t factor) {
    static_cast<OutputSurface*>(data)->announced_scale_ = std::max(1, factor);
}

void OutputSurface::on_name(void*, wl_output*, const char*) {}
void OutputSurface::on_description(void*, wl_output*, const char*) {}

void OutputSurface::on_configure(void* data, layer_shell::Surface*, uint32_t serial, uint32_t width,
                                 uint32_t height) {
    auto& o = *static_cast<OutputSurface*>(data);
    o.serial_ = serial;
    o.ack_due_ = true;
    // Anchored to every edge, the surface is given the output's size.
    o.width_ = int(width);
    o.height_ = int(height);
    o.configured_ = o.due_ = o.width_ > 0 && o.height_ > 0;
}

// The compositor will not show the surface again (its output is going): it is let go.
void OutputSurface::on_closed(void* data, layer_shell::Surface*) {
    static_cast<OutputSurface*>(data)->drop_layer();
}

} // namespace korvax::host
