#include "printing/crisp_device.h"

#include "printing/bilevel_images.h"
#include "printing/dither.h"

#include <algorithm>
#include <memory>
#include <new>

namespace quillet {

namespace {

// Levels enough for the histogram of a scan: its two peaks and the valley between them show in far
// fewer samples than it has pixels.
constexpr qint64 HISTOGRAM_SAMPLES = qint64(1) << 18;

// The image's pixels a draw under ctm puts on the page's pixels, with the margin MuPDF's scalers
// read around them, found as the draw device finds the part of an image a band needs.
fz_irect area_on_page(fz_image* image, fz_matrix ctm, QSize pixels)
{
    const fz_irect whole{0, 0, image->w, image->h};
    fz_matrix inverse;
    if (fz_try_invert_matrix(&inverse, ctm))
        return whole;
    inverse = fz_post_scale(inverse, float(image->w), float(image->h));
    const float margin = std::max(fz_matrix_max_expansion(inverse), 1.0f) * 4;
    const fz_rect page{0, 0, float(pixels.width()), float(pixels.height())};
    return fz_intersect_irect(fz_irect_from_rect(fz_expand_rect(fz_transform_rect(page, inverse), margin)),
                              whole);
}

// The threshold of a two-peak image, or -1, from its part on the page decoded as a band decodes it:
// at the factor MuPDF picks for the size it prints at, through MuPDF's store. When that part is
// (nearly) the whole image, MuPDF decodes and keeps the whole, and every band draws from it instead
// of decoding its own rows again (a JPEG from its first row down each time): the decode the bands
// would have made, made once, before them.
int image_threshold(fz_context* ctx, fz_image* image, fz_matrix ctm, QSize pixels)
{
    // The draw device fits an image's matrix to the grid before it asks for the pixels.
    fz_matrix drawn = fz_gridfit_matrix(0, ctm);
    const fz_irect area = area_on_page(image, drawn, pixels);
    if (fz_is_empty_irect(area))
        return -1; // no band draws it
    int threshold = -1;
    fz_pixmap* decoded = nullptr;
    fz_pixmap* picked = nullptr;
    fz_pixmap* grey = nullptr;
    fz_var(decoded);
    fz_var(picked);
    fz_var(grey);
    fz_var(threshold);
    fz_try(ctx)
    {
        int w = 0;
        int h = 0;
        decoded = fz_get_pixmap_from_image(ctx, image, &area, &drawn, &w, &h);
        // Every step-th pixel of every step-th row; when the image is not grey (most scans are),
        // picked first and converted as a band converts them.
        const qint64 count = qint64(decoded->w) * decoded->h;
        int step = 1;
        while (count / (qint64(step) * step) > HISTOGRAM_SAMPLES)
            ++step;
        if (fz_colorspace_is_gray(ctx, decoded->colorspace)) {
            grey = fz_keep_pixmap(ctx, decoded);
        } else {
            const int n = decoded->n;
            picked = fz_new_pixmap(ctx, decoded->colorspace, (decoded->w + step - 1) / step,
                                   (decoded->h + step - 1) / step, nullptr, decoded->alpha);
            for (int y = 0; y < picked->h; ++y) {
                const unsigned char* from =
                    decoded->samples + size_t(y) * size_t(step) * size_t(decoded->stride);
                unsigned char* to = picked->samples + size_t(y) * size_t(picked->stride);
                for (int x = 0; x < picked->w; ++x, from += size_t(step) * size_t(n))
                    for (int c = 0; c < n; ++c)
                        *to++ = from[c];
            }
            grey = fz_convert_pixmap(ctx, picked, fz_device_gray(ctx), nullptr, nullptr,
                                     fz_default_color_params, 1);
            step = 1;
        }
        GreyHistogram histogram{};
        const int grey_n = grey->n;
        const bool alpha = grey->alpha;
        for (int y = 0; y < grey->h; y += step) {
            const unsigned char* p = grey->samples + size_t(y) * size_t(grey->stride);
            for (int x = 0; x < grey->w; x += step, p += size_t(step) * size_t(grey_n)) {
                if (alpha && p[1] < 128)
                    continue;
                ++histogram[p[0]];
            }
        }
        threshold = two_peak_threshold(histogram).value_or(-1);
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, grey);
        fz_drop_pixmap(ctx, picked);
        fz_drop_pixmap(ctx, decoded);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return threshold;
}

struct Drawn {
    fz_image* image;
    fz_matrix ctm;
};

struct ImageCollector {
    fz_device super;
    std::vector<Drawn>* images;
};

} // namespace

ImageCuts::ImageCuts(fz_context* ctx, fz_display_list* list, fz_matrix ctm, QSize pixels,
                     const BilevelImages& bilevel)
{
    std::vector<Drawn> drawn;
    const std::unique_ptr<fz_device, DeviceDrop> collector(
        mupdf_value<fz_device*>(ctx,
                                [&] {
                                    auto* c = fz_new_derived_device(ctx, ImageCollector);
                                    c->images = &drawn;
                                    return &c->super;
                                }),
        DeviceDrop{ctx});
    fz_device* dev = collector.get();
    dev->fill_image = [](fz_context*, fz_device* d, fz_image* image, fz_matrix m, float, fz_color_params) {
        try {
            reinterpret_cast<ImageCollector*>(d)->images->push_back({image, m});
        } catch (const std::bad_alloc&) {
            // An image that cannot be noted is dithered.
        }
    };
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
    });
    // An image drawn more than once is judged where it prints largest: the decode made there also
    // serves its smaller draws.
    std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
        return a.image != b.image ? a.image < b.image
                                  : fz_matrix_expansion(a.ctm) > fz_matrix_expansion(b.ctm);
    });
    for (size_t i = 0; i < drawn.size(); ++i) {
        fz_image* image = drawn[i].image;
        if ((i > 0 && drawn[i - 1].image == image) || bilevel.stand_in(image))
            continue;
        int threshold = -1;
        try {
            threshold =
                mupdf_value<int>(ctx, [&] { return image_threshold(ctx, image, drawn[i].ctm, pixels); });
        } catch (const Failure&) {
            // Whether the image can be drawn at all is for the page to find out.
        }
        if (threshold >= 0)
            thresholds_.emplace_back(image, threshold);
    }
}

std::optional<int> ImageCuts::threshold(fz_image* image) const noexcept
{
    const auto found = std::lower_bound(thresholds_.begin(), thresholds_.end(), image,
                                        [](const auto& entry, fz_image* key) { return entry.first < key; });
    if (found != thresholds_.end() && found->first == image)
        return found->second;
    return std::nullopt;
}

namespace {

// The device's callbacks run inside MuPDF and hold no C++ object with a destructor.
struct CrispDevice {
    fz_device super;
    fz_device* next;
    fz_pixmap* band;
    const BilevelImages* bilevel;
    const ImageCuts* cuts;
    int tiles; // pattern tiles open: their content is drawn in the tile's own pixels, not the band's

    static CrispDevice* of(fz_device* dev) { return reinterpret_cast<CrispDevice*>(dev); }
    static fz_device* next_of(fz_device* dev) { return of(dev)->next; }
};

// The level (0 black to 1 white) that colour at alpha leaves on white paper.
float level_on_white(fz_context* ctx, fz_colorspace* colorspace, const float* color, float alpha,
                     fz_color_params params)
{
    float grey = 0;
    if (colorspace)
        fz_convert_color(ctx, colorspace, color, fz_device_gray(ctx), &grey, nullptr, params);
    return 1 - alpha * (1 - grey);
}

// Whether an object of colour at alpha is drawn, cut at 50 %, and in which level: black, or opaque
// white over what lies below; a translucent light object leaves the paper as it is.
bool cut_colour(fz_context* ctx, fz_colorspace* colorspace, const float* color, float alpha,
                fz_color_params params, float* cut)
{
    const float level = level_on_white(ctx, colorspace, color, alpha, params);
    if (level < 0.5f) {
        *cut = 0;
        return true;
    }
    *cut = 1;
    return alpha >= 1;
}

enum class Making { cut, diffuse };

// Draws one object by itself into a layer over its pixels of the band, turns the layer black and
// white (cut at threshold, or diffused) where the object covers it, and draws that through the
// next device, so the clips and groups open there apply as they would to the object.
template <typename Draw>
void draw_through_layer(fz_context* ctx, fz_device* dev, fz_rect bounds, Making making, int threshold,
                        fz_color_params params, Draw draw)
{
    CrispDevice* self = CrispDevice::of(dev);
    const fz_irect area = fz_intersect_irect(fz_round_rect(bounds), fz_pixmap_bbox(ctx, self->band));
    if (fz_is_empty_irect(area))
        return;
    fz_pixmap* layer = nullptr;
    fz_device* layer_dev = nullptr;
    fz_image* image = nullptr;
    unsigned char* grey = nullptr;
    unsigned char* covered = nullptr;
    fz_var(layer);
    fz_var(layer_dev);
    fz_var(image);
    fz_var(grey);
    fz_var(covered);
    fz_try(ctx)
    {
        layer = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), area, nullptr, 1);
        fz_clear_pixmap(ctx, layer);
        layer_dev = fz_new_draw_device(ctx, fz_identity, layer);
        draw(layer_dev);
        fz_close_device(ctx, layer_dev);
        fz_drop_device(ctx, layer_dev);
        layer_dev = nullptr;

        const int w = layer->w;
        const int h = layer->h;
        grey = static_cast<unsigned char*>(fz_malloc(ctx, size_t(w) * size_t(h)));
        covered = static_cast<unsigned char*>(fz_malloc(ctx, size_t(w) * size_t(h)));
        for (int y = 0; y < h; ++y) {
            const unsigned char* p = layer->samples + y * layer->stride;
            for (int x = 0; x < w; ++x, p += 2) {
                const int alpha = p[1];
                // Premultiplied: the level seen on white paper is the colour plus the paper showing.
                grey[y * w + x] = static_cast<unsigned char>(std::min(255, p[0] + 255 - alpha));
                covered[y * w + x] = alpha >= 128;
            }
        }
        if (making == Making::cut)
            cut_at(grey, w, h, w, threshold);
        else
            diffuse_to_bilevel(grey, w, h, w, covered, w);
        for (int y = 0; y < h; ++y) {
            unsigned char* p = layer->samples + y * layer->stride;
            for (int x = 0; x < w; ++x, p += 2) {
                const bool in = covered[y * w + x];
                p[0] = in ? grey[y * w + x] : 0;
                p[1] = in ? 255 : 0;
            }
        }
        image = fz_new_image_from_pixmap(ctx, layer, nullptr);
        // One image pixel on each device pixel: drawn 1:1, nothing resampled.
        const fz_matrix place = fz_make_matrix(float(w), 0, 0, float(h), float(area.x0), float(area.y0));
        fz_fill_image(ctx, self->next, image, place, 1, params);
    }
    fz_always(ctx)
    {
        fz_free(ctx, covered);
        fz_free(ctx, grey);
        fz_drop_image(ctx, image);
        fz_drop_device(ctx, layer_dev);
        fz_drop_pixmap(ctx, layer);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

bool is_thin(fz_rect box)
{
    return box.x1 - box.x0 < CRISP_THIN_DOTS || box.y1 - box.y0 < CRISP_THIN_DOTS;
}

void crisp_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* colorspace, const float* color, float alpha, fz_color_params params)
{
    const float level = level_on_white(ctx, colorspace, color, alpha, params);
    const fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    if (CrispDevice::of(dev)->tiles > 0) {
        // A layer lies on the band's pixels; the band's last diffusion makes this black and white.
        fz_fill_path(ctx, CrispDevice::next_of(dev), path, even_odd, ctm, colorspace, color, alpha, params);
        return;
    }
    if (level > 1.0f / 255 && level < 254.0f / 255 && !is_thin(box)) {
        // A flat grey: the same level over the whole shape, dithered on the device's pixels.
        draw_through_layer(ctx, dev, box, Making::diffuse, 0, params, [&](fz_device* layer) {
            fz_fill_path(ctx, layer, path, even_odd, ctm, fz_device_gray(ctx), &level, 1, params);
        });
        return;
    }
    float cut = 0;
    if (cut_colour(ctx, colorspace, color, alpha, params, &cut))
        fz_fill_path(ctx, CrispDevice::next_of(dev), path, even_odd, ctm, fz_device_gray(ctx), &cut, 1,
                     params);
}

void crisp_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    CrispDevice* self = CrispDevice::of(dev);
    if (self->bilevel->stand_in(image) || self->tiles > 0) {
        fz_fill_image(ctx, self->next, image, ctm, alpha, params);
        return;
    }
    const std::optional<int> threshold = self->cuts->threshold(image);
    draw_through_layer(ctx, dev, fz_transform_rect(fz_unit_rect, ctm),
                       threshold ? Making::cut : Making::diffuse, threshold.value_or(0), params,
                       [&](fz_device* layer) { fz_fill_image(ctx, layer, image, ctm, alpha, params); });
}

} // namespace

fz_device* new_crisp_device(fz_context* ctx, fz_device* next, fz_pixmap* band, const BilevelImages* bilevel,
                            const ImageCuts* cuts)
{
    auto* self = fz_new_derived_device(ctx, CrispDevice);
    self->next = next;
    self->band = band;
    self->bilevel = bilevel;
    self->cuts = cuts;
    fz_device& d = self->super;
    using C = CrispDevice;
    d.fill_path = crisp_fill_path;
    d.stroke_path = [](fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params cp) {
        float cut = 0;
        if (cut_colour(c, cs, color, alpha, cp, &cut))
            fz_stroke_path(c, C::next_of(dev), path, stroke, ctm, fz_device_gray(c), &cut, 1, cp);
    };
    d.clip_path = [](fz_context* c, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_rect scissor) { fz_clip_path(c, C::next_of(dev), path, even_odd, ctm, scissor); };
    d.clip_stroke_path = [](fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor) {
        fz_clip_stroke_path(c, C::next_of(dev), path, stroke, ctm, scissor);
    };
    d.fill_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params cp) {
        float cut = 0;
        if (cut_colour(c, cs, color, alpha, cp, &cut))
            fz_fill_text(c, C::next_of(dev), text, ctm, fz_device_gray(c), &cut, 1, cp);
    };
    d.stroke_text = [](fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params cp) {
        float cut = 0;
        if (cut_colour(c, cs, color, alpha, cp, &cut))
            fz_stroke_text(c, C::next_of(dev), text, stroke, ctm, fz_device_gray(c), &cut, 1, cp);
    };
    d.clip_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
        fz_clip_text(c, C::next_of(dev), text, ctm, scissor);
    };
    d.clip_stroke_text = [](fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor) {
        fz_clip_stroke_text(c, C::next_of(dev), text, stroke, ctm, scissor);
    };
    d.ignore_text = [](fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm) {
        fz_ignore_text(c, C::next_of(dev), text, ctm);
    };
    d.fill_shade = [](fz_context* c, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                      fz_color_params cp) {
        if (C::of(dev)->tiles > 0) {
            fz_fill_shade(c, C::next_of(dev), shade, ctm, alpha, cp);
            return;
        }
        draw_through_layer(c, dev, fz_bound_shade(c, shade, ctm), Making::diffuse, 0, cp,
                           [&](fz_device* layer) { fz_fill_shade(c, layer, shade, ctm, alpha, cp); });
    };
    d.fill_image = crisp_fill_image;
    d.fill_image_mask = [](fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params cp) {
        float cut = 0;
        if (cut_colour(c, cs, color, alpha, cp, &cut))
            fz_fill_image_mask(c, C::next_of(dev), image, ctm, fz_device_gray(c), &cut, 1, cp);
    };
    d.clip_image_mask = [](fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
        fz_clip_image_mask(c, C::next_of(dev), image, ctm, scissor);
    };
    d.pop_clip = [](fz_context* c, fz_device* dev) { fz_pop_clip(c, C::next_of(dev)); };
    d.begin_mask = [](fz_context* c, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                      const float* backdrop, fz_color_params cp) {
        fz_begin_mask(c, C::next_of(dev), area, luminosity, cs, backdrop, cp);
    };
    d.end_mask = [](fz_context* c, fz_device* dev) { fz_end_mask(c, C::next_of(dev)); };
    d.begin_group = [](fz_context* c, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                       int knockout, int blendmode, float alpha) {
        fz_begin_group(c, C::next_of(dev), area, cs, isolated, knockout, blendmode, alpha);
    };
    d.end_group = [](fz_context* c, fz_device* dev) { fz_end_group(c, C::next_of(dev)); };
    d.begin_tile = [](fz_context* c, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                      fz_matrix ctm, int id) {
        const int cached = fz_begin_tile_id(c, C::next_of(dev), area, view, xstep, ystep, ctm, id);
        ++C::of(dev)->tiles; // ended by end_tile, also when cached
        return cached;
    };
    d.end_tile = [](fz_context* c, fz_device* dev) {
        --C::of(dev)->tiles;
        fz_end_tile(c, C::next_of(dev));
    };
    d.render_flags = [](fz_context* c, fz_device* dev, int set, int clear) {
        fz_render_flags(c, C::next_of(dev), set, clear);
    };
    d.set_default_colorspaces = [](fz_context* c, fz_device* dev, fz_default_colorspaces* spaces) {
        fz_set_default_colorspaces(c, C::next_of(dev), spaces);
    };
    d.begin_layer = [](fz_context* c, fz_device* dev, const char* name) {
        fz_begin_layer(c, C::next_of(dev), name);
    };
    d.end_layer = [](fz_context* c, fz_device* dev) { fz_end_layer(c, C::next_of(dev)); };
    return &self->super;
}

} // namespace quillet
