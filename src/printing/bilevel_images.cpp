#include "printing/bilevel_images.h"

#include <algorithm>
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

// An image of image's full-size decoded samples when they are all black or white, else null. Decoded
// straight from the image, not through MuPDF's store: a full-size tile left in the store would change
// how the page later scales a continuous-tone image. A decoded image is never halved by averaging.
fz_image* bilevel_stand_in(fz_context* ctx, fz_image* image)
{
    if (!may_be_bilevel(ctx, image))
        return nullptr;
    int l2factor = 0;
    fz_pixmap* samples = image->get_pixmap(ctx, image, nullptr, image->w, image->h, &l2factor);
    if (!samples)
        return nullptr;
    fz_image* stand_in = nullptr;
    fz_var(stand_in);
    fz_try(ctx)
    {
        if (l2factor == 0 && fz_pixmap_width(ctx, samples) == image->w &&
            fz_pixmap_height(ctx, samples) == image->h && samples_are_bilevel(ctx, samples))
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

// Notes every image a display list draws; nothing else.
struct ImageCollector {
    fz_device super;
    std::vector<fz_image*>* images;

    static void note(fz_device* dev, fz_image* image)
    {
        try {
            reinterpret_cast<ImageCollector*>(dev)->images->push_back(image);
        } catch (const std::bad_alloc&) {
            // An image that cannot be noted keeps MuPDF's own scaling.
        }
    }
};

} // namespace

BilevelImages::BilevelImages(fz_context* ctx, fz_display_list* list) : ctx_(ctx)
{
    std::vector<fz_image*> images;
    const std::unique_ptr<fz_device, DeviceDrop> collector(
        mupdf_value<fz_device*>(ctx,
                                [&] {
                                    auto* c = fz_new_derived_device(ctx, ImageCollector);
                                    c->images = &images;
                                    return &c->super;
                                }),
        DeviceDrop{ctx});
    fz_device* dev = collector.get();
    dev->fill_image = [](fz_context*, fz_device* d, fz_image* image, fz_matrix, float, fz_color_params) {
        ImageCollector::note(d, image);
    };
    dev->fill_image_mask = [](fz_context*, fz_device* d, fz_image* image, fz_matrix, fz_colorspace*,
                              const float*, float, fz_color_params) { ImageCollector::note(d, image); };
    dev->clip_image_mask = [](fz_context*, fz_device* d, fz_image* image, fz_matrix, fz_rect) {
        ImageCollector::note(d, image);
    };
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
    });
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    stand_ins_.reserve(images.size());
    for (fz_image* image : images) {
        fz_image* stand_in = nullptr;
        try {
            stand_in = mupdf_value<fz_image*>(ctx, [&] { return bilevel_stand_in(ctx, image); });
        } catch (const Failure&) {
            // Whether the image can be drawn at all is for the page to find out.
        }
        if (stand_in)
            stand_ins_.emplace_back(image, stand_in);
    }
}

} // namespace quillet
