#include "printing/print_draw_device.h"

#include "printing/bilevel_images.h"

#include <algorithm>
#include <cmath>

namespace quillet {

void set_print_rendering(fz_context* ctx)
{
    fz_set_graphics_aa_level(ctx, PRINT_GRAPHICS_AA_LEVEL);
    fz_set_text_aa_level(ctx, 0);
    fz_set_graphics_min_line_width(ctx, PRINT_MIN_LINE_DOTS);
}

namespace {

// The print device's callbacks run inside MuPDF and hold no C++ object with a destructor.
struct View {
    View* below;
    fz_device* device; // a draw device on pixels, or one that draws nothing when the view is empty
    fz_pixmap* pixels; // null when empty
    int open_below;    // containers open on the device below
};

struct PrintDevice {
    fz_device super;
    fz_device* target;
    fz_pixmap* pixels; // target's
    const BilevelImages* images;
    View* view;
    int open; // containers (clips, masks, groups, tiles) open on the current device
    fz_default_colorspaces* default_colorspaces;
    int render_flags;

    static PrintDevice* of(fz_device* dev) { return reinterpret_cast<PrintDevice*>(dev); }
    // Where drawing goes now.
    static fz_device* next(fz_device* dev)
    {
        PrintDevice* self = of(dev);
        return self->view ? self->view->device : self->target;
    }
};

// The device bounds of path under ctm when it is one axis-aligned rectangle (possibly of no width).
struct RectangleWalk {
    fz_matrix ctm;
    int moves = 0;
    int points = 0;
    bool curved = false;
    fz_point point[5] = {};

    void add(float x, float y)
    {
        if (points < 5)
            point[points] = fz_transform_point_xy(x, y, ctm);
        ++points;
    }
};

bool device_rectangle(fz_context* ctx, const fz_path* path, fz_matrix ctm, fz_rect* bounds)
{
    const fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    if (!(box.x0 <= box.x1 && box.y0 <= box.y1))
        return false; // an empty path
    static const fz_path_walker walker = {
        [](fz_context*, void* arg, float x, float y) {
            auto* walk = static_cast<RectangleWalk*>(arg);
            ++walk->moves;
            walk->add(x, y);
        },
        [](fz_context*, void* arg, float x, float y) { static_cast<RectangleWalk*>(arg)->add(x, y); },
        [](fz_context*, void* arg, float, float, float, float, float, float) {
            static_cast<RectangleWalk*>(arg)->curved = true;
        },
        [](fz_context*, void*) {},
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    RectangleWalk walk{ctm};
    fz_walk_path(ctx, path, &walker, &walk);
    if (walk.moves != 1 || walk.curved || walk.points < 4 || walk.points > 5)
        return false;
    const float slack = 1.0f / 1024;
    for (int i = 0; i < walk.points; ++i) {
        const fz_point p = walk.point[i];
        const bool on_x = std::abs(p.x - box.x0) < slack || std::abs(p.x - box.x1) < slack;
        const bool on_y = std::abs(p.y - box.y0) < slack || std::abs(p.y - box.y1) < slack;
        if (!on_x || !on_y)
            return false;
    }
    *bounds = box;
    return true;
}

void widen(float& from, float& to)
{
    if (to - from < PRINT_MIN_LINE_DOTS) {
        const float middle = (from + to) / 2;
        from = middle - PRINT_MIN_LINE_DOTS / 2;
        to = middle + PRINT_MIN_LINE_DOTS / 2;
    }
}

void print_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* colorspace, const float* color, float alpha, fz_color_params params)
{
    fz_rect box;
    if (!device_rectangle(ctx, path, ctm, &box) ||
        (box.x1 - box.x0 >= PRINT_MIN_LINE_DOTS && box.y1 - box.y0 >= PRINT_MIN_LINE_DOTS)) {
        fz_fill_path(ctx, PrintDevice::next(dev), path, even_odd, ctm, colorspace, color, alpha, params);
        return;
    }
    widen(box.x0, box.x1);
    widen(box.y0, box.y1);
    fz_path* widened = fz_new_path(ctx);
    fz_try(ctx)
    {
        fz_rectto(ctx, widened, box.x0, box.y0, box.x1, box.y1);
        fz_fill_path(ctx, PrintDevice::next(dev), widened, even_odd, fz_identity, colorspace, color, alpha,
                     params);
    }
    fz_always(ctx)
    {
        fz_drop_path(ctx, widened);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

// Opens a view of the pixels whose centres lie in box, within the current one.
void open_view(fz_context* ctx, PrintDevice* self, fz_rect box)
{
    const fz_irect below =
        self->view ? (self->view->pixels ? fz_pixmap_bbox(ctx, self->view->pixels) : fz_empty_irect)
                   : fz_pixmap_bbox(ctx, self->pixels);
    // The pixels the edge-buffer rasteriser fills for the rectangle: on its 1/256-pixel grid (coordinates
    // truncated), those whose centres lie in (x0, x1] across and [y0, y1) down. A coordinate is first
    // held within 2^22 pixels, far beyond any band, so that the grid's int cannot overflow.
    const auto grid = [](float v) {
        constexpr float limit = float(1 << 22);
        return int(std::clamp(v, -limit, limit) * 256);
    };
    fz_irect area = fz_make_irect((grid(box.x0) + 128) >> 8, (grid(box.y0) + 127) >> 8,
                                  (grid(box.x1) + 128) >> 8, ((grid(box.y1) - 129) >> 8) + 1);
    area = fz_intersect_irect(area, below);
    View* view = fz_malloc_struct(ctx, View);
    fz_try(ctx)
    {
        if (fz_is_empty_irect(area)) {
            view->device = fz_new_derived_device(ctx, fz_device);
        } else {
            // Not fz_new_pixmap_from_pixmap: MuPDF 1.21 offsets its samples by pixels, not bytes, across.
            fz_pixmap* all = self->pixels;
            view->pixels = fz_new_pixmap_with_data(ctx, all->colorspace, area.x1 - area.x0, area.y1 - area.y0,
                                                   nullptr, all->alpha, int(all->stride),
                                                   all->samples + (area.y0 - all->y) * all->stride +
                                                       (area.x0 - all->x) * all->n);
            view->pixels->x = area.x0;
            view->pixels->y = area.y0;
            view->device = fz_new_draw_device(ctx, fz_identity, view->pixels);
            if (self->default_colorspaces)
                fz_set_default_colorspaces(ctx, view->device, self->default_colorspaces);
            if (self->render_flags)
                fz_render_flags(ctx, view->device, self->render_flags, 0);
        }
    }
    fz_catch(ctx)
    {
        fz_drop_device(ctx, view->device);
        fz_drop_pixmap(ctx, view->pixels);
        fz_free(ctx, view);
        fz_rethrow(ctx);
    }
    view->below = self->view;
    view->open_below = self->open;
    self->view = view;
    self->open = 0;
}

void drop_view(fz_context* ctx, PrintDevice* self)
{
    View* view = self->view;
    self->view = view->below;
    self->open = view->open_below;
    fz_drop_device(ctx, view->device);
    fz_drop_pixmap(ctx, view->pixels);
    fz_free(ctx, view);
}

void close_view(fz_context* ctx, PrintDevice* self)
{
    fz_device* device = self->view->device;
    fz_try(ctx)
    {
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        drop_view(ctx, self);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

void print_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_rect scissor)
{
    PrintDevice* self = PrintDevice::of(dev);
    fz_rect box;
    if (self->open == 0 && device_rectangle(ctx, path, ctm, &box)) {
        open_view(ctx, self, box);
        return;
    }
    fz_clip_path(ctx, PrintDevice::next(dev), path, even_odd, ctm, scissor);
    ++self->open;
}

// Ends the innermost clip: a view, or one the current device holds.
void print_pop_clip(fz_context* ctx, fz_device* dev)
{
    PrintDevice* self = PrintDevice::of(dev);
    if (self->view && self->open == 0) {
        close_view(ctx, self);
        return;
    }
    fz_pop_clip(ctx, PrintDevice::next(dev));
    --self->open;
}

// Runs draw with the image's stand-in and no interpolation when it is black and white, else as it is.
template <typename Draw> void draw_image(fz_context* ctx, fz_device* dev, fz_image* image, Draw draw)
{
    fz_device* target = PrintDevice::next(dev);
    fz_image* stand_in = PrintDevice::of(dev)->images->stand_in(image);
    if (!stand_in) {
        draw(target, image);
        return;
    }
    fz_enable_device_hints(ctx, target, FZ_DONT_INTERPOLATE_IMAGES);
    fz_try(ctx)
    {
        draw(target, stand_in);
    }
    fz_always(ctx)
    {
        fz_disable_device_hints(ctx, target, FZ_DONT_INTERPOLATE_IMAGES);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

// Settings that every device below a view must keep too.
template <typename Apply> void to_every_device(fz_device* dev, Apply apply)
{
    PrintDevice* self = PrintDevice::of(dev);
    apply(self->target);
    for (View* view = self->view; view; view = view->below)
        apply(view->device);
}

} // namespace

fz_device* new_print_device(fz_context* ctx, fz_device* target, fz_pixmap* pixels,
                            const BilevelImages* images)
{
    auto* self = fz_new_derived_device(ctx, PrintDevice);
    self->target = target;
    self->pixels = pixels;
    self->images = images;
    fz_device& d = self->super;
    using P = PrintDevice;
    d.close_device = [](fz_context* c, fz_device* dev) {
        while (P::of(dev)->view)
            close_view(c, P::of(dev));
        fz_close_device(c, P::of(dev)->target);
    };
    d.drop_device = [](fz_context* c, fz_device* dev) {
        while (P::of(dev)->view)
            drop_view(c, P::of(dev));
        fz_drop_default_colorspaces(c, P::of(dev)->default_colorspaces);
    };
    d.fill_path = print_fill_path;
    d.stroke_path = [](fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params cp) {
        fz_stroke_path(c, P::next(dev), path, stroke, ctm, cs, color, alpha, cp);
    };
    d.clip_path = print_clip_path;
    d.clip_stroke_path = [](fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor) {
        fz_clip_stroke_path(c, P::next(dev), path, stroke, ctm, scissor);
        ++P::of(dev)->open;
    };
    d.fill_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha,
                     fz_color_params cp) { fz_fill_text(c, P::next(dev), text, ctm, cs, color, alpha, cp); };
    d.stroke_text = [](fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params cp) {
        fz_stroke_text(c, P::next(dev), text, stroke, ctm, cs, color, alpha, cp);
    };
    d.clip_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
        fz_clip_text(c, P::next(dev), text, ctm, scissor);
        ++P::of(dev)->open;
    };
    d.clip_stroke_text = [](fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor) {
        fz_clip_stroke_text(c, P::next(dev), text, stroke, ctm, scissor);
        ++P::of(dev)->open;
    };
    d.ignore_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm) {
        fz_ignore_text(c, P::next(dev), text, ctm);
    };
    d.fill_shade = [](fz_context* c, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                      fz_color_params cp) { fz_fill_shade(c, P::next(dev), shade, ctm, alpha, cp); };
    d.fill_image = [](fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params cp) {
        draw_image(c, dev, image, [&](fz_device* target, fz_image* drawn) {
            fz_fill_image(c, target, drawn, ctm, alpha, cp);
        });
    };
    d.fill_image_mask = [](fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params cp) {
        draw_image(c, dev, image, [&](fz_device* target, fz_image* drawn) {
            fz_fill_image_mask(c, target, drawn, ctm, cs, color, alpha, cp);
        });
    };
    d.clip_image_mask = [](fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
        draw_image(c, dev, image, [&](fz_device* target, fz_image* drawn) {
            fz_clip_image_mask(c, target, drawn, ctm, scissor);
        });
        ++P::of(dev)->open;
    };
    d.pop_clip = print_pop_clip;
    d.begin_mask = [](fz_context* c, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                      const float* backdrop, fz_color_params cp) {
        fz_begin_mask(c, P::next(dev), area, luminosity, cs, backdrop, cp);
        ++P::of(dev)->open; // ended by end_mask into a clip, which pop_clip ends
    };
    d.end_mask = [](fz_context* c, fz_device* dev) { fz_end_mask(c, P::next(dev)); };
    d.begin_group = [](fz_context* c, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                       int knockout, int blendmode, float alpha) {
        fz_begin_group(c, P::next(dev), area, cs, isolated, knockout, blendmode, alpha);
        ++P::of(dev)->open;
    };
    d.end_group = [](fz_context* c, fz_device* dev) {
        fz_end_group(c, P::next(dev));
        --P::of(dev)->open;
    };
    d.begin_tile = [](fz_context* c, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                      fz_matrix ctm, int id) {
        const int cached = fz_begin_tile_id(c, P::next(dev), area, view, xstep, ystep, ctm, id);
        ++P::of(dev)->open;
        return cached;
    };
    d.end_tile = [](fz_context* c, fz_device* dev) {
        fz_end_tile(c, P::next(dev));
        --P::of(dev)->open;
    };
    d.render_flags = [](fz_context* c, fz_device* dev, int set, int clear) {
        P::of(dev)->render_flags = (P::of(dev)->render_flags | set) & ~clear;
        to_every_device(dev, [&](fz_device* each) { fz_render_flags(c, each, set, clear); });
    };
    d.set_default_colorspaces = [](fz_context* c, fz_device* dev, fz_default_colorspaces* spaces) {
        fz_default_colorspaces* kept = fz_keep_default_colorspaces(c, spaces);
        fz_drop_default_colorspaces(c, P::of(dev)->default_colorspaces);
        P::of(dev)->default_colorspaces = kept;
        to_every_device(dev, [&](fz_device* each) { fz_set_default_colorspaces(c, each, spaces); });
    };
    d.begin_layer = [](fz_context* c, fz_device* dev, const char* name) {
        fz_begin_layer(c, P::next(dev), name);
    };
    d.end_layer = [](fz_context* c, fz_device* dev) { fz_end_layer(c, P::next(dev)); };
    return &self->super;
}

} // namespace quillet
