#include "printing/page_rasteriser.h"

#include "app/failure.h"

extern "C" {
#include <mupdf/fitz.h>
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

const QString PAGE_IMAGE_TEXT =
    QStringLiteral("Não foi possível criar a imagem da página / Could not create the page image.");

} // namespace

void RasterDocument::DocumentDrop::operator()(fz_document* document) const
{
    fz_drop_document(ctx, document);
}

void RasterPage::PageDrop::operator()(fz_page* page) const
{
    fz_drop_page(ctx, page);
}

RasterDocument::RasterDocument(const QString& file_path) : document_(nullptr, DocumentDrop{nullptr})
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        throw Failure(QStringLiteral("Não foi possível iniciar o MuPDF / Could not start MuPDF."));
    ctx_.reset(ctx, [](fz_context* c) { fz_drop_context(c); });
    mupdf_call(ctx, [&] { fz_register_document_handlers(ctx); });
    // MuPDF takes UTF-8 names everywhere (on Windows it opens them with the wide API).
    const QByteArray name = file_path.toUtf8();
    document_ = {mupdf_value<fz_document*>(ctx, [&] { return fz_open_document(ctx, name.constData()); }),
                 DocumentDrop{ctx}};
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

QImage _render_page_to_qimage(const RasterPage& page, int dpi)
{
    QImage image;
    render_page_into(page, dpi, image);
    return image;
}

void render_page_into(const RasterPage& page, int dpi, QImage& image)
{
    fz_context* ctx = page.ctx_.get();
    fz_page* fz_pg = page.page_.get();
    const float zoom = float(dpi) / 72.0f;
    const fz_matrix scale = fz_scale(zoom, zoom);
    const fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, fz_pg); });
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, scale));
    const int width = box.x1 - box.x0;
    const int height = box.y1 - box.y0;
    if (width <= 0 || height <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    if (image.size() != QSize(width, height) || image.format() != QImage::Format_RGB888) {
        image = QImage();
        image = QImage(width, height, QImage::Format_RGB888);
        if (image.isNull())
            throw Failure(PAGE_IMAGE_TEXT);
    }

    // MuPDF draws into the image's own buffer, so no pixmap has to be copied: at printer
    // resolutions that halves the memory a page needs and saves the copy. bits() detaches, so an
    // image still shared with a paint engine is copied rather than overwritten, and it renews the
    // image's cache key, so an engine that caches images by key never mistakes it for the last page.
    uchar* samples = image.bits();
    const int stride = int(image.bytesPerLine());
    std::unique_ptr<fz_pixmap, PixmapDrop> pixmap(
        mupdf_value<fz_pixmap*>(ctx,
                                [&] {
                                    return fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), width, height,
                                                                   nullptr, 0, stride, samples);
                                }),
        PixmapDrop{ctx});
    fz_pixmap* pix = pixmap.get();
    mupdf_call(ctx, [&] { fz_clear_pixmap_with_value(ctx, pix, 0xff); });
    std::unique_ptr<fz_device, DeviceDrop> device(
        mupdf_value<fz_device*>(ctx, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }),
        DeviceDrop{ctx});
    fz_device* dev = device.get();
    const fz_matrix ctm = fz_concat(scale, fz_translate(float(-box.x0), float(-box.y0)));
    mupdf_call(ctx, [&] {
        fz_run_page(ctx, fz_pg, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
    });
}

} // namespace quillet
