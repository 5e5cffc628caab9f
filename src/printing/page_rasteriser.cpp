#include "printing/page_rasteriser.h"

#include "app/failure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace quillet {

namespace {

// Runs one MuPDF call; its error becomes our Failure with MuPDF's own text. The body must only call
// MuPDF: a longjmp out of it may skip no C++ destructor, which is why owners are filled outside.
template <typename Result, typename Body> Result mupdf_value(fz_context* ctx, Body body)
{
    Result result{};
    fz_var(result);
    fz_try(ctx)
    {
        result = body();
    }
    fz_catch(ctx)
    {
        // MuPDF's own text for this is "malloc of N bytes failed", which says nothing to a user.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            throw Failure(NOT_ENOUGH_MEMORY_TEXT);
        throw Failure(QString::fromUtf8(fz_caught_message(ctx)));
    }
    return result;
}

template <typename Body> void mupdf_call(fz_context* ctx, Body body)
{
    mupdf_value<int>(ctx, [&] {
        body();
        return 0;
    });
}

struct PixmapDrop {
    fz_context* ctx;
    void operator()(fz_pixmap* pixmap) const { fz_drop_pixmap(ctx, pixmap); }
};

struct DeviceDrop {
    fz_context* ctx;
    void operator()(fz_device* device) const { fz_drop_device(ctx, device); }
};

struct ContextDrop {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

// The mutexes MuPDF asks for before it lets cloned contexts share the document, store and glyph
// cache across threads. They must outlive the context.
struct ContextLocks {
    std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    fz_locks_context locks{this, lock, unlock};

    static void lock(void* user, int which)
    {
        static_cast<ContextLocks*>(user)->mutexes[size_t(which)].lock();
    }
    static void unlock(void* user, int which)
    {
        static_cast<ContextLocks*>(user)->mutexes[size_t(which)].unlock();
    }
};

// Label printers turn grey into scattered dots, so print renders are bilevel at the edges. Shapes are
// filled by pixel centres (graphics level 9, the edge-buffer rasteriser), so each edge lands within
// half a dot of its place and a bar keeps its drawn width; MuPDF's level 0 fills every pixel a shape
// touches, which widens each bar by about a dot. Text stays at level 0: glyphs then come from
// FreeType's monochrome rasteriser, which already fills by pixel centres with dropout control (any
// text level above 8 means the same). Strokes are made at least PRINT_MIN_LINE_DOTS wide, so that no
// hairline can fall between the pixel centres of a coarse printer. Clones copy these settings; they
// are set on each clone all the same, so a band never depends on what cloning copies.
void set_print_rendering(fz_context* ctx)
{
    fz_set_graphics_aa_level(ctx, PRINT_GRAPHICS_AA_LEVEL);
    fz_set_text_aa_level(ctx, 0);
    fz_set_graphics_min_line_width(ctx, PRINT_MIN_LINE_DOTS);
}

// The page as it prints: a PDF by its Print usage, so an annotation prints only with its Print flag
// (also when NoView hides it on screen) and an optional-content layer by its print state. Other
// documents have no usage.
fz_display_list* record_print_page(fz_context* ctx, fz_page* page)
{
    fz_display_list* list = fz_new_display_list(ctx, fz_bound_page(ctx, page));
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx)
    {
        dev = fz_new_list_device(ctx, list);
        if (pdf_page* pdf = pdf_page_from_fz_page(ctx, page))
            pdf_run_page_with_usage(ctx, pdf, dev, fz_identity, "Print", nullptr);
        else
            fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, list);
        fz_rethrow(ctx);
    }
    return list;
}

// --- Black-and-white images ----------------------------------------------------------------------------
// MuPDF smooths every image it scales, and first halves a large one by averaging; a 1-bit label
// stored at 300 dpi then prints at 203 dpi with grey around every bar, which a label driver dithers
// into ragged edges. Images whose samples are all 0 or 255 (1-bit images, image masks, black-and-white
// 8-bit images) are therefore drawn from their full-size samples without interpolation, so they stay
// bilevel; other images keep MuPDF's smoothing.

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

// The black-and-white images of one page and their full-size stand-ins, looked up by every band. The
// display list keeps the originals alive, so their addresses identify them.
class BilevelImages {
public:
    BilevelImages(fz_context* ctx, fz_display_list* list);
    ~BilevelImages()
    {
        for (const auto& [image, stand_in] : stand_ins_)
            fz_drop_image(ctx_, stand_in);
    }
    BilevelImages(const BilevelImages&) = delete;
    BilevelImages& operator=(const BilevelImages&) = delete;

    bool empty() const { return stand_ins_.empty(); }
    // Called from MuPDF's device callbacks: throws nothing.
    fz_image* stand_in(fz_image* image) const noexcept
    {
        const auto found =
            std::lower_bound(stand_ins_.begin(), stand_ins_.end(), image,
                             [](const auto& entry, fz_image* key) { return entry.first < key; });
        return found != stand_ins_.end() && found->first == image ? found->second : nullptr;
    }

private:
    fz_context* ctx_;
    std::vector<std::pair<fz_image*, fz_image*>> stand_ins_; // sorted by the original
};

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

namespace {

// --- The print device ----------------------------------------------------------------------------------
// Passes everything to the draw device, with three rules of print's own:
// - black-and-white images are drawn from their stand-ins without interpolation;
// - a rectangle filled thinner than PRINT_MIN_LINE_DOTS (a rule drawn as a fill, as TeX draws its
//   rules) is widened to that about its centre line, as strokes are: filled by pixel centres it could
//   otherwise vanish altogether;
// - a rectangular clip with nothing else open is a view: a draw device on the band's pixels inside
//   the rectangle. MuPDF's edge-buffer rasteriser treats every clip as a shape, with a mask and a copy
//   of the pixels under it (about 6 MB a thread at 600 dpi for a clip as wide as the page), where a
//   view costs nothing; the pixels whose centres the rectangle holds are the same either way.
// Its callbacks run inside MuPDF and hold no C++ object with a destructor.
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
    fz_point point[5];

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
    // truncated), those whose centres lie in (x0, x1] across and [y0, y1) down.
    const auto grid = [](float v) { return int(v * 256); };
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
                     fz_rect)
{
    PrintDevice* self = PrintDevice::of(dev);
    fz_rect box;
    if (self->open == 0 && device_rectangle(ctx, path, ctm, &box)) {
        open_view(ctx, self, box);
        return;
    }
    // A clip path's scissor only narrows what the path itself bounds. MuPDF 1.21's edge-buffer
    // rasteriser is reset with the draw device's area cut to that scissor, and one that misses the
    // area by more than a row makes it clear memory of a negative size; without it the area is the
    // draw device's own, which never misses.
    fz_clip_path(ctx, PrintDevice::next(dev), path, even_odd, ctm, fz_infinite_rect);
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

// A print device drawing through target, a draw device on pixels.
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
                            fz_matrix ctm, fz_rect) {
        fz_clip_stroke_path(c, P::next(dev), path, stroke, ctm, fz_infinite_rect); // as clip_path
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

// The last error MuPDF reported on a context. A display list swallows the errors of the objects it
// replays (it only counts them in the cookie), so this is where their text is kept.
struct ErrorText {
    QString text;
    static void keep(void* user, const char* message)
    {
        static_cast<ErrorText*>(user)->text = QString::fromUtf8(message);
    }
};

fz_matrix to_matrix(const float (&m)[6])
{
    return fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Renders every band of recording into one image of its size: the calling thread, and up to
// threads - 1 more threads each with a renderer of its own. The first failing band (lowest index)
// decides the failure, so a job fails the same way however it is cut.
void render_bands(const PageRecording& recording, uchar* samples, qsizetype stride, const BandLayout& layout)
{
    const int height = recording.pixels().height();
    const int bands = (height + layout.band_rows - 1) / layout.band_rows;
    std::vector<std::unique_ptr<BandRenderer>> renderers =
        recording.renderers(std::clamp(layout.threads, 1, bands));

    std::atomic<int> next{0};
    std::mutex failed_lock;
    std::optional<std::pair<int, QString>> failed;
    const auto worker = [&](BandRenderer* renderer) {
        for (int index = next++; index < bands; index = next++) {
            const QString message = failure_text_of([&] {
                const int top = index * layout.band_rows;
                renderer->render(top, std::min(layout.band_rows, height - top), samples + top * stride,
                                 stride);
            });
            if (message.isEmpty())
                continue;
            {
                const std::lock_guard<std::mutex> guard(failed_lock);
                if (!failed || index < failed->first)
                    failed.emplace(index, message);
            }
            // Later bands cannot change the outcome; earlier ones, all begun already, may.
            next = bands;
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(renderers.size());
    for (size_t t = 1; t < renderers.size(); ++t) {
        try {
            helpers.emplace_back(worker, renderers[t].get());
        } catch (const std::system_error&) {
            break; // the system has no thread to spare: fewer threads share the bands
        }
    }
    worker(renderers[0].get());
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        throw Failure(failed->second);
}

} // namespace

void RasterDocument::DocumentDrop::operator()(fz_document* document) const
{
    fz_drop_document(ctx, document);
}

void RasterPage::PageDrop::operator()(fz_page* page) const
{
    fz_drop_page(ctx, page);
}

void PageRecording::ListDrop::operator()(fz_display_list* list) const
{
    fz_drop_display_list(ctx, list);
}

namespace {

const QString DAMAGED_TEXT =
    QStringLiteral("O arquivo está danificado ou não é um PDF / The file is damaged or is not a PDF.");
const QString PASSWORD_TEXT =
    QStringLiteral("O PDF está protegido por senha e não pode ser aberto sem ela / "
                   "The PDF is protected by a password and cannot be opened without it.");
const QString NO_PRINTING_TEXT =
    QStringLiteral("As permissões deste PDF proíbem a impressão / This PDF's permissions forbid printing.");

struct StreamDrop {
    fz_context* ctx;
    void operator()(fz_stream* stream) const { fz_drop_stream(ctx, stream); }
};

// Keeps the last error MuPDF reports on ctx while it lives, and puts the previous callback back.
class ErrorWatch {
public:
    explicit ErrorWatch(fz_context* ctx) : ctx_(ctx), previous_(fz_error_callback(ctx, &previous_user_))
    {
        fz_set_error_callback(ctx, ErrorText::keep, &error_);
    }
    ~ErrorWatch() { fz_set_error_callback(ctx_, previous_, previous_user_); }
    ErrorWatch(const ErrorWatch&) = delete;
    ErrorWatch& operator=(const ErrorWatch&) = delete;
    const QString& last() const { return error_.text; }

private:
    fz_context* ctx_;
    void* previous_user_ = nullptr;
    fz_error_cb* previous_;
    ErrorText error_;
};

std::shared_ptr<fz_context> new_context()
{
    auto locks = std::make_shared<ContextLocks>();
    fz_context* ctx = fz_new_context(nullptr, &locks->locks, FZ_STORE_DEFAULT);
    if (!ctx)
        throw Failure(QStringLiteral("Não foi possível iniciar o MuPDF / Could not start MuPDF."));
    std::shared_ptr<fz_context> owned(ctx, [locks](fz_context* c) { fz_drop_context(c); });
    mupdf_call(ctx, [&] { fz_register_document_handlers(ctx); });
    return owned;
}

// file_path opened as a PDF and decrypted. A file that cannot be read keeps MuPDF's own text (it is
// missing, or not ours to read); one that MuPDF cannot make a PDF of is damaged or something else
// named .pdf, and says so before MuPDF's text; one that needs a password fails without a page read.
std::unique_ptr<fz_document, RasterDocument::DocumentDrop> open_pdf(fz_context* ctx, const QString& file_path)
{
    // MuPDF takes UTF-8 names everywhere (on Windows it opens them with the wide API).
    const QByteArray name = file_path.toUtf8();
    const std::unique_ptr<fz_stream, StreamDrop> file(
        mupdf_value<fz_stream*>(ctx, [&] { return fz_open_file(ctx, name.constData()); }), StreamDrop{ctx});
    fz_stream* stream = file.get();
    // Repairing a broken file, MuPDF reports what it met only through the error callback.
    const ErrorWatch errors(ctx);
    fz_document* opened = nullptr;
    try {
        // The PDF handler whatever the file holds: MuPDF's image, XPS and e-book readers are not for
        // files that a PDF viewer is given.
        opened = mupdf_value<fz_document*>(
            ctx, [&] { return fz_open_document_with_stream(ctx, "application/pdf", stream); });
    } catch (const Failure& failure) {
        if (failure.message() == NOT_ENOUGH_MEMORY_TEXT)
            throw;
        throw Failure(DAMAGED_TEXT + QStringLiteral("\n\n") + failure.message());
    }
    std::unique_ptr<fz_document, RasterDocument::DocumentDrop> document(opened,
                                                                        RasterDocument::DocumentDrop{ctx});
    if (mupdf_value<int>(ctx, [&] { return fz_needs_password(ctx, opened); }))
        throw Failure(PASSWORD_TEXT);
    // A truncated file loses its page tree, and repaired it would pass for an empty document.
    pdf_document* pdf = pdf_specifics(ctx, opened);
    if (pdf && mupdf_value<int>(ctx, [&] { return pdf_was_repaired(ctx, pdf); }) &&
        mupdf_value<int>(ctx, [&] { return fz_count_pages(ctx, opened); }) == 0)
        throw Failure(errors.last().isEmpty() ? DAMAGED_TEXT
                                              : DAMAGED_TEXT + QStringLiteral("\n\n") + errors.last());
    return document;
}

} // namespace

RasterDocument::RasterDocument(const QString& file_path) : document_(nullptr, DocumentDrop{nullptr})
{
    ctx_ = new_context();
    fz_context* ctx = ctx_.get();
    set_print_rendering(ctx);
    document_ = open_pdf(ctx, file_path);
    fz_document* document = document_.get();
    // Readers refuse by default to print what the document's permissions forbid; so does the job.
    if (!mupdf_value<int>(ctx, [&] { return fz_has_permission(ctx, document, FZ_PERMISSION_PRINT); }))
        throw Failure(NO_PRINTING_TEXT);
}

QString pdf_open_failure(const QString& file_path)
{
    try {
        const std::shared_ptr<fz_context> ctx = new_context();
        open_pdf(ctx.get(), file_path);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QString();
}

RasterDocument::~RasterDocument() = default;

int RasterDocument::page_count() const
{
    fz_context* ctx = ctx_.get();
    fz_document* document = document_.get();
    return mupdf_value<int>(ctx, [&] { return fz_count_pages(ctx, document); });
}

RasterPage RasterDocument::load_page(int index) const
{
    fz_context* ctx = ctx_.get();
    fz_document* document = document_.get();
    return RasterPage(ctx_, mupdf_value<fz_page*>(ctx, [&] { return fz_load_page(ctx, document, index); }));
}

void RasterDocument::close()
{
    document_.reset();
    ctx_.reset();
}

RasterPage::RasterPage(std::shared_ptr<fz_context> ctx, fz_page* page)
    : ctx_(std::move(ctx)), page_(page, PageDrop{ctx_.get()})
{
}

RasterPage::RasterPage(RasterPage&&) noexcept = default;
RasterPage::~RasterPage() = default;

QSizeF RasterPage::size_pt() const
{
    fz_context* ctx = ctx_.get();
    fz_page* page = page_.get();
    const fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, page); });
    return QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
}

namespace {

// The page turned, then scaled on the device's axes; and the pixel box MuPDF gives it.
std::pair<fz_matrix, fz_irect> page_transform(fz_context* ctx, fz_page* page, const RenderGeometry& geometry)
{
    const fz_matrix turned_scaled = fz_concat(fz_rotate(90.0f * float(geometry.quarter_turns)),
                                              fz_scale(float(geometry.zoom_x), float(geometry.zoom_y)));
    const fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, page); });
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, turned_scaled));
    return {fz_concat(turned_scaled, fz_translate(float(-box.x0), float(-box.y0))), box};
}

} // namespace

QSize RasterPage::pixel_size(const RenderGeometry& geometry) const
{
    const fz_irect box = page_transform(ctx_.get(), page_.get(), geometry).second;
    return QSize(box.x1 - box.x0, box.y1 - box.y0);
}

PageRecording::PageRecording(const RasterPage& page, const RenderGeometry& geometry)
    : ctx_(page.ctx_), list_(nullptr, ListDrop{page.ctx_.get()}), geometry_(geometry)
{
    fz_context* ctx = ctx_.get();
    fz_page* fz_pg = page.page_.get();
    const auto [ctm, box] = page_transform(ctx, fz_pg, geometry);
    pixels_ = QSize(box.x1 - box.x0, box.y1 - box.y0);
    if (pixels_.width() <= 0 || pixels_.height() <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    const float m[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
    std::memcpy(ctm_, m, sizeof ctm_);
    // The page is interpreted once; every band replays the recording, clipped to its rows.
    list_.reset(mupdf_value<fz_display_list*>(ctx, [&] { return record_print_page(ctx, fz_pg); }));
    images_ = std::make_unique<BilevelImages>(ctx, list_.get());
}

PageRecording::~PageRecording() = default;

// A renderer's context: the document's own (borrowed) or a clone (owned), with the error text kept
// while the renderer exists.
struct BandRenderer::Context {
    fz_context* ctx = nullptr;
    std::unique_ptr<fz_context, ContextDrop> clone;
    ErrorText error;
    fz_error_cb* previous = nullptr;
    void* previous_user = nullptr;

    explicit Context(fz_context* c, bool owned) : ctx(c)
    {
        if (owned)
            clone.reset(c);
        previous = fz_error_callback(ctx, &previous_user);
        fz_set_error_callback(ctx, ErrorText::keep, &error);
    }
    ~Context() { fz_set_error_callback(ctx, previous, previous_user); }
};

std::vector<std::unique_ptr<BandRenderer>> PageRecording::renderers(int count) const
{
    std::vector<std::unique_ptr<BandRenderer>> out;
    out.emplace_back(new BandRenderer(*this, std::make_unique<BandRenderer::Context>(ctx_.get(), false)));
    for (int t = 1; t < count; ++t) {
        fz_context* clone = fz_clone_context(ctx_.get());
        if (!clone)
            break;
        set_print_rendering(clone);
        out.emplace_back(new BandRenderer(*this, std::make_unique<BandRenderer::Context>(clone, true)));
    }
    return out;
}

BandRenderer::BandRenderer(const PageRecording& recording, std::unique_ptr<Context> context)
    : recording_(recording), context_(std::move(context))
{
}

BandRenderer::~BandRenderer() = default;

void BandRenderer::render(int top, int rows, uchar* bgra, qsizetype stride)
{
    fz_context* ctx = context_->ctx;
    context_->error.text.clear();
    const int width = recording_.pixels_.width();
    // MuPDF's pixmaps over our rows count their stride as four bytes a pixel.
    if (stride != qsizetype(width) * 4 || rows <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    const fz_irect area{0, top, width, top + rows};
    // Opaque BGRA in memory is what Format_RGB32 holds on every little-endian machine we build for.
    std::unique_ptr<fz_pixmap, PixmapDrop> pixmap(
        mupdf_value<fz_pixmap*>(ctx,
                                [&] {
                                    return fz_new_pixmap_with_bbox_and_data(ctx, fz_device_bgr(ctx), area,
                                                                            nullptr, 1, bgra);
                                }),
        PixmapDrop{ctx});
    fz_pixmap* pix = pixmap.get();
    mupdf_call(ctx, [&] { fz_clear_pixmap_with_value(ctx, pix, 0xff); });
    std::unique_ptr<fz_device, DeviceDrop> draw(
        mupdf_value<fz_device*>(ctx, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }),
        DeviceDrop{ctx});
    // Dropped before the draw device it passes to.
    const BilevelImages* images = recording_.images_.get();
    std::unique_ptr<fz_device, DeviceDrop> device(
        mupdf_value<fz_device*>(ctx, [&] { return new_print_device(ctx, draw.get(), pix, images); }),
        DeviceDrop{ctx});
    fz_device* dev = device.get();
    fz_display_list* list = recording_.list_.get();
    const fz_matrix ctm = to_matrix(recording_.ctm_);
    fz_cookie cookie{};
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, list, dev, ctm, fz_rect_from_irect(area), &cookie);
        fz_close_device(ctx, dev);
    });
    if (cookie.errors > 0)
        throw Failure(context_->error.text.isEmpty() ? PAGE_IMAGE_TEXT : context_->error.text);
}

BandLayout default_band_layout()
{
    return {int(std::max(1u, std::thread::hardware_concurrency())), PRINT_BAND_ROWS};
}

QImage _render_page_to_qimage(const RasterPage& page, int dpi)
{
    QImage image;
    render_page_into(page, dpi, image);
    return image;
}

void render_page_into(const RasterPage& page, int dpi, QImage& image)
{
    render_page_into(page, RenderGeometry::at_dpi(dpi), image, default_band_layout());
}

void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout)
{
    render_page_into(page, RenderGeometry::at_dpi(dpi), image, layout);
}

void render_page_into(const RasterPage& page, const RenderGeometry& geometry, QImage& image,
                      const BandLayout& layout)
{
    const PageRecording recording(page, geometry);
    const QSize size = recording.pixels();
    if (image.size() != size || image.format() != QImage::Format_RGB32) {
        image = QImage();
        image = QImage(size, QImage::Format_RGB32);
        if (image.isNull())
            throw Failure(NOT_ENOUGH_MEMORY_TEXT);
    }
    // MuPDF draws into the image's own buffer, so no pixmap has to be copied: at printer
    // resolutions that halves the memory a page needs and saves the copy. bits() detaches, so an
    // image still shared with a paint engine is copied rather than overwritten, and it renews the
    // image's cache key, so an engine that caches images by key never mistakes it for the last page.
    uchar* samples = image.bits();
    render_bands(recording, samples, image.bytesPerLine(),
                 layout.band_rows > 0 ? layout : default_band_layout());
}

} // namespace quillet
