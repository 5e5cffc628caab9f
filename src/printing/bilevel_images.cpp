#include "printing/bilevel_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace quillet {

namespace {

// Lossy codecs do not give clean black and white; such an image is not decoded twice just to find that.
bool may_be_bilevel(fz_context* ctx, fz_image* image)
{
    if (image->scalable)
        return false;
    const fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
    if (!buffer)
        return true;
    const int type = buffer->params.type;
    return type != FZ_IMAGE_JPEG && type != FZ_IMAGE_JPX && type != FZ_IMAGE_JXR;
}

bool samples_are_bilevel(fz_context* ctx, fz_pixmap* pixmap)
{
    fz_colorspace* colorspace = fz_pixmap_colorspace(ctx, pixmap);
    if (colorspace) {
        const enum fz_colorspace_type type = fz_colorspace_type(ctx, colorspace);
        if (type != FZ_COLORSPACE_GRAY && type != FZ_COLORSPACE_RGB && type != FZ_COLORSPACE_BGR &&
            type != FZ_COLORSPACE_CMYK)
            return false;
    }
    const size_t row_bytes = size_t(fz_pixmap_width(ctx, pixmap)) * size_t(fz_pixmap_components(ctx, pixmap));
    const int rows = fz_pixmap_height(ctx, pixmap);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
    const unsigned char* row = fz_pixmap_samples(ctx, pixmap);
    for (int y = 0; y < rows; ++y, row += stride) {
        for (size_t i = 0; i < row_bytes; ++i) {
            if (row[i] != 0 && row[i] != 255)
                return false;
        }
    }
    return true;
}

// image's full-size decoded samples when they are all black or white, else null. Decoded straight
// from the image, not through MuPDF's store: a full-size tile left in the store would change how the
// page later scales a continuous-tone image. A decoded image is never halved by averaging.
fz_pixmap* full_size_samples(fz_context* ctx, fz_image* image)
{
    int l2factor = 0;
    fz_pixmap* samples = image->get_pixmap(ctx, image, nullptr, image->w, image->h, &l2factor);
    if (!samples)
        return nullptr;
    if (l2factor == 0 && fz_pixmap_width(ctx, samples) == image->w &&
        fz_pixmap_height(ctx, samples) == image->h && samples_are_bilevel(ctx, samples))
        return samples;
    fz_drop_pixmap(ctx, samples);
    return nullptr;
}

// Which of count samples the pick keeps as its index-th: the middle one of its block of step.
int picked(int index, int step, int count)
{
    const int first = index * step;
    return first + std::min(step, count - first) / 2;
}

// Whether picked_samples can read image: a stream MuPDF decodes row by row, of whole bytes per
// component or fewer bits, without a colour key or a matte.
bool can_pick(fz_context* ctx, fz_image* image)
{
    const fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, image);
    if (!buffer || image->use_colorkey || image->mask)
        return false;
    switch (buffer->params.type) {
    case FZ_IMAGE_RAW:
    case FZ_IMAGE_FAX:
    case FZ_IMAGE_FLATE:
    case FZ_IMAGE_LZW:
    case FZ_IMAGE_RLD:
    case FZ_IMAGE_JBIG2:
        break;
    default:
        return false;
    }
    const bool indexed = image->colorspace && fz_colorspace_is_indexed(ctx, image->colorspace);
    return (image->bpc == 1 || image->bpc == 2 || image->bpc == 4 || image->bpc == 8) &&
           !(indexed && image->use_decode);
}

// The samples of image picked every step_x columns and step_y rows (picked above), decoded as MuPDF
// decodes them (a short stream padded with zeros, image masks inverted, the decode array applied,
// indexed colours looked up); null as soon as a sample is neither black nor white. Only the picked
// rows are unpacked, and only one row of the stream is held at a time.
fz_pixmap* picked_samples(fz_context* ctx, fz_image* image, int step_x, int step_y)
{
    const int w = image->w, h = image->h, n = image->n, bpc = image->bpc;
    const int out_w = (w + step_x - 1) / step_x, out_h = (h + step_y - 1) / step_y;
    const bool indexed = image->colorspace && fz_colorspace_is_indexed(ctx, image->colorspace);
    const size_t row_bytes = (size_t(w) * size_t(n) * size_t(bpc) + 7) / 8;
    const int max = (1 << bpc) - 1;
    fz_stream* stream = nullptr;
    fz_pixmap* pixmap = nullptr;
    unsigned char* row = nullptr;
    bool bilevel = true;
    fz_var(stream);
    fz_var(pixmap);
    fz_var(row);
    fz_var(bilevel);
    fz_try(ctx)
    {
        int l2factor = 0;
        stream =
            fz_open_image_decomp_stream_from_buffer(ctx, fz_compressed_image_buffer(ctx, image), &l2factor);
        pixmap = fz_new_pixmap(ctx, image->colorspace, out_w, out_h, nullptr, image->colorspace == nullptr);
        row = static_cast<unsigned char*>(fz_malloc(ctx, row_bytes));
        int next = 0; // the stream's next row
        for (int y = 0; y < out_h && bilevel; ++y) {
            const int source_y = picked(y, step_y, h);
            const size_t skip = size_t(source_y - next) * row_bytes;
            const size_t skipped = skip ? fz_skip(ctx, stream, skip) : 0;
            const size_t got = skipped == skip ? fz_read(ctx, stream, row, row_bytes) : 0;
            std::memset(row + got, 0, row_bytes - got);
            next = source_y + 1;
            unsigned char* out = pixmap->samples + size_t(y) * size_t(pixmap->stride);
            for (int x = 0; x < out_w; ++x) {
                const size_t first = size_t(picked(x, step_x, w)) * size_t(n);
                for (int c = 0; c < n; ++c) {
                    const size_t bit = (first + size_t(c)) * size_t(bpc);
                    int value = (row[bit / 8] >> (8 - bpc - int(bit % 8))) & max;
                    if (image->imagemask)
                        value = max - value;
                    if (!indexed && value != 0 && value != max)
                        bilevel = false;
                    *out++ = (unsigned char)(indexed ? value : value * 255 / max);
                }
            }
        }
        if (bilevel && image->use_decode)
            fz_decode_tile(ctx, pixmap, image->decode);
        if (bilevel && indexed) {
            fz_pixmap* looked_up = fz_convert_indexed_pixmap_to_base(ctx, pixmap);
            fz_drop_pixmap(ctx, pixmap);
            pixmap = looked_up;
        }
        if (bilevel && (image->use_decode || indexed))
            bilevel = samples_are_bilevel(ctx, pixmap);
    }
    fz_always(ctx)
    {
        fz_free(ctx, row);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pixmap);
        fz_rethrow(ctx);
    }
    if (!bilevel) {
        fz_drop_pixmap(ctx, pixmap);
        return nullptr;
    }
    return pixmap;
}

// Where the page draws an image: the largest number of device pixels one of its samples covers
// across and down, over every time it is drawn.
struct Use {
    fz_image* image;
    double density_x;
    double density_y;
    fz_color_params params;
};

// The pick steps for an image drawn at use's densities: samples at least factor times as dense as
// the device's pixels.
std::pair<int, int> steps_for(const Use& use, double factor)
{
    const auto step = [factor](double density) {
        return density <= 0 ? 1 << 20 : int(std::clamp(std::floor(1.0 / (factor * density)), 1.0, 1048576.0));
    };
    return {step(use.density_x), step(use.density_y)};
}

qint64 picked_count(fz_image* image, std::pair<int, int> steps)
{
    return qint64((image->w + steps.first - 1) / steps.first) *
           ((image->h + steps.second - 1) / steps.second) * std::max(1, int(image->n));
}

// The samples of a stand-in for use: full size when they are few, else picked at twice the page's
// resolution, or at the page's resolution when that would hold more than full size does, but never
// more than page_samples (when the image is drawn far larger than the page, mostly outside it, no
// pick of the whole image fits: MuPDF's own decoding, of the part each band shows, draws it). Null
// when the image is not black and white, or cannot be read that way.
fz_pixmap* stand_in_samples(fz_context* ctx, const Use& use, qint64 page_samples)
{
    fz_image* image = use.image;
    if (!may_be_bilevel(ctx, image))
        return nullptr;
    const qint64 full = qint64(image->w) * image->h * std::max(1, int(image->n));
    if (full <= BilevelImages::FULL_SIZE_SAMPLES)
        return full_size_samples(ctx, image);
    if (!can_pick(ctx, image))
        return nullptr;
    std::pair<int, int> steps = steps_for(use, 2);
    if (picked_count(image, steps) > BilevelImages::FULL_SIZE_SAMPLES)
        steps = steps_for(use, 1);
    const qint64 limit =
        std::min<qint64>(std::max(BilevelImages::FULL_SIZE_SAMPLES, page_samples), qint64(1) << 30);
    if (picked_count(image, steps) > limit)
        return nullptr;
    return picked_samples(ctx, image, steps.first, steps.second);
}

// Painting converts an image's samples to the band's colours each time it is drawn, which for a
// stand-in would be every band on every thread, each time the whole image. Converted once here the
// same way (the page's default colour spaces, the drawing's colour parameters), it is painted as it
// is. Grey from DeviceGray has a painter of its own and stays grey.
fz_pixmap* in_band_colours(fz_context* ctx, fz_pixmap* samples, const Use& use,
                           fz_default_colorspaces* defaults)
{
    fz_colorspace* colorspace = samples->colorspace;
    if (!colorspace)
        return samples;
    if (defaults) {
        if (colorspace == fz_device_gray(ctx))
            colorspace = fz_default_gray(ctx, defaults);
        else if (colorspace == fz_device_rgb(ctx))
            colorspace = fz_default_rgb(ctx, defaults);
        else if (colorspace == fz_device_cmyk(ctx))
            colorspace = fz_default_cmyk(ctx, defaults);
    }
    fz_colorspace* band = fz_device_bgr(ctx);
    if (colorspace == band || colorspace == fz_device_gray(ctx))
        return samples;
    fz_pixmap* converted = nullptr;
    fz_try(ctx)
    {
        converted = fz_convert_pixmap(ctx, samples, band, nullptr, defaults, use.params, 1);
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, samples);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return converted;
}

fz_image* bilevel_stand_in(fz_context* ctx, const Use& use, fz_default_colorspaces* defaults,
                           qint64 page_samples)
{
    fz_pixmap* samples = stand_in_samples(ctx, use, page_samples);
    if (!samples)
        return nullptr;
    fz_image* stand_in = nullptr;
    fz_var(samples);
    fz_try(ctx)
    {
        samples = in_band_colours(ctx, samples, use, defaults);
        stand_in = fz_new_image_from_pixmap(ctx, samples, nullptr);
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, samples);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return stand_in;
}

// Notes every image a display list draws, how densely, and the page's default colour spaces;
// nothing else.
struct ImageCollector {
    fz_device super;
    std::vector<Use>* uses;
    fz_default_colorspaces* defaults;

    static void note(fz_device* dev, fz_image* image, fz_matrix ctm, fz_color_params params)
    {
        // A sample spans the image's unit square over its width and height under ctm.
        const double across = std::hypot(double(ctm.a), double(ctm.b)) / std::max(1, image->w);
        const double down = std::hypot(double(ctm.c), double(ctm.d)) / std::max(1, image->h);
        try {
            reinterpret_cast<ImageCollector*>(dev)->uses->push_back({image, across, down, params});
        } catch (const std::bad_alloc&) {
            // An image that cannot be noted keeps MuPDF's own scaling.
        }
    }
};

} // namespace

BilevelImages::BilevelImages(fz_context* ctx, fz_display_list* list, fz_matrix ctm, QSize pixels) : ctx_(ctx)
{
    std::vector<Use> uses;
    const std::unique_ptr<fz_device, DeviceDrop> collector(
        mupdf_value<fz_device*>(ctx,
                                [&] {
                                    auto* c = fz_new_derived_device(ctx, ImageCollector);
                                    c->uses = &uses;
                                    return &c->super;
                                }),
        DeviceDrop{ctx});
    fz_device* dev = collector.get();
    dev->fill_image = [](fz_context*, fz_device* d, fz_image* image, fz_matrix m, float, fz_color_params cp) {
        ImageCollector::note(d, image, m, cp);
    };
    dev->fill_image_mask = [](fz_context*, fz_device* d, fz_image* image, fz_matrix m, fz_colorspace*,
                              const float*, float,
                              fz_color_params cp) { ImageCollector::note(d, image, m, cp); };
    dev->clip_image_mask = [](fz_context*, fz_device* d, fz_image* image, fz_matrix m, fz_rect) {
        ImageCollector::note(d, image, m, fz_default_color_params);
    };
    dev->set_default_colorspaces = [](fz_context* c, fz_device* d, fz_default_colorspaces* spaces) {
        auto* self = reinterpret_cast<ImageCollector*>(d);
        fz_default_colorspaces* kept = fz_keep_default_colorspaces(c, spaces);
        fz_drop_default_colorspaces(c, self->defaults);
        self->defaults = kept;
    };
    dev->drop_device = [](fz_context* c, fz_device* d) {
        fz_drop_default_colorspaces(c, reinterpret_cast<ImageCollector*>(d)->defaults);
    };
    // Only what lands on the page: an image wholly outside it needs no stand-in.
    const fz_rect page{0, 0, float(pixels.width()), float(pixels.height())};
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, list, dev, ctm, page, nullptr);
        fz_close_device(ctx, dev);
    });
    // One use an image: the densest, with the colour parameters it was first drawn with.
    std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.image < b.image; });
    std::vector<Use> images;
    for (const Use& use : uses) {
        if (images.empty() || images.back().image != use.image) {
            images.push_back(use);
        } else {
            images.back().density_x = std::max(images.back().density_x, use.density_x);
            images.back().density_y = std::max(images.back().density_y, use.density_y);
        }
    }
    fz_default_colorspaces* defaults = reinterpret_cast<ImageCollector*>(dev)->defaults;
    const qint64 page_samples = qint64(pixels.width()) * pixels.height() * 3;
    stand_ins_.reserve(images.size());
    for (const Use& use : images) {
        fz_image* stand_in = nullptr;
        try {
            stand_in = mupdf_value<fz_image*>(
                ctx, [&] { return bilevel_stand_in(ctx, use, defaults, page_samples); });
        } catch (const Failure&) {
            // Whether the image can be drawn at all is for the page to find out.
        }
        if (stand_in)
            stand_ins_.emplace_back(use.image, stand_in);
    }
}

} // namespace quillet
