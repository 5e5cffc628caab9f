#include "printing/page_rasteriser.h"

#include "app/failure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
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

struct ListDrop {
    fz_context* ctx;
    void operator()(fz_display_list* list) const { fz_drop_display_list(ctx, list); }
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

// Label printers turn grey into scattered dots, so print renders are bilevel at the edges: no
// anti-aliasing of text or graphics. Strokes are made at least one device pixel wide, so that no
// hairline can fall between the pixels of a coarse printer. Clones copy these settings; they are set
// on each clone all the same, so a band never depends on what cloning copies.
void set_print_rendering(fz_context* ctx)
{
    fz_set_aa_level(ctx, 0);
    fz_set_graphics_min_line_width(ctx, 1.0f);
}

const QString PAGE_IMAGE_TEXT =
    QStringLiteral("Não foi possível criar a imagem da página / Could not create the page image.");

// What a band needs; all of it stays unchanged while the bands render.
struct PageRender {
    fz_display_list* list;
    fz_matrix ctm;
    int width;
    int height;
    uchar* samples;
    qsizetype stride;
    int band_rows;
};

// The last error MuPDF reported on a context. A display list swallows the errors of the objects it
// replays (it only counts them in the cookie), so this is where their text is kept.
struct ErrorText {
    QString text;
    static void keep(void* user, const char* message)
    {
        static_cast<ErrorText*>(user)->text = QString::fromUtf8(message);
    }
};

// Draws band index into its rows of the page image, on ctx (the calling thread's own context).
void render_band(fz_context* ctx, const PageRender& page, int index, ErrorText& error)
{
    error.text.clear();
    const int y0 = index * page.band_rows;
    const int y1 = std::min(page.height, y0 + page.band_rows);
    const fz_irect rows{0, y0, page.width, y1};
    // Opaque BGRA in memory is what Format_RGB32 holds on every little-endian machine we build for.
    std::unique_ptr<fz_pixmap, PixmapDrop> pixmap(
        mupdf_value<fz_pixmap*>(ctx,
                                [&] {
                                    return fz_new_pixmap_with_bbox_and_data(ctx, fz_device_bgr(ctx), rows,
                                                                            nullptr, 1,
                                                                            page.samples + y0 * page.stride);
                                }),
        PixmapDrop{ctx});
    fz_pixmap* pix = pixmap.get();
    mupdf_call(ctx, [&] { fz_clear_pixmap_with_value(ctx, pix, 0xff); });
    std::unique_ptr<fz_device, DeviceDrop> device(
        mupdf_value<fz_device*>(ctx, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }),
        DeviceDrop{ctx});
    fz_device* dev = device.get();
    fz_cookie cookie{};
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, page.list, dev, page.ctm, fz_rect_from_irect(rows), &cookie);
        fz_close_device(ctx, dev);
    });
    if (cookie.errors > 0)
        throw Failure(error.text.isEmpty() ? PAGE_IMAGE_TEXT : error.text);
}

// Renders every band: the calling thread on ctx, and up to threads - 1 more threads on clones of
// it. The first failing band (lowest index) decides the failure, so a job fails the same way however
// it is cut.
void render_bands(fz_context* ctx, const PageRender& page, int threads)
{
    const int bands = (page.height + page.band_rows - 1) / page.band_rows;
    threads = std::clamp(threads, 1, bands);

    std::atomic<int> next{0};
    std::mutex failed_lock;
    std::optional<std::pair<int, QString>> failed;
    const auto worker = [&](fz_context* c) {
        ErrorText error;
        void* previous_user = nullptr;
        fz_error_cb* previous = fz_error_callback(c, &previous_user);
        fz_set_error_callback(c, ErrorText::keep, &error);
        for (int index = next++; index < bands; index = next++) {
            QString message;
            try {
                render_band(c, page, index, error);
                continue;
            } catch (const Failure& failure) {
                message = failure.message();
            } catch (...) {
                message = PAGE_IMAGE_TEXT;
            }
            {
                const std::lock_guard<std::mutex> guard(failed_lock);
                if (!failed || index < failed->first)
                    failed.emplace(index, message);
            }
            // Later bands cannot change the outcome; earlier ones, all begun already, may.
            next = bands;
        }
        fz_set_error_callback(c, previous, previous_user);
    };

    std::vector<std::unique_ptr<fz_context, ContextDrop>> clones;
    for (int t = 1; t < threads; ++t) {
        fz_context* clone = fz_clone_context(ctx);
        if (!clone)
            throw Failure(PAGE_IMAGE_TEXT);
        set_print_rendering(clone);
        clones.emplace_back(clone);
    }
    std::vector<std::thread> helpers;
    helpers.reserve(clones.size());
    for (auto& clone : clones) {
        try {
            helpers.emplace_back(worker, clone.get());
        } catch (const std::system_error&) {
            break; // the system has no thread to spare: fewer threads share the bands
        }
    }
    worker(ctx);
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

QSize RasterPage::pixel_size(int dpi) const
{
    fz_context* ctx = ctx_.get();
    fz_page* fz_pg = page_.get();
    const float zoom = float(dpi) / 72.0f;
    const fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, fz_pg); });
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, fz_scale(zoom, zoom)));
    return QSize(box.x1 - box.x0, box.y1 - box.y0);
}

void render_page_into(const RasterPage& page, int dpi, QImage& image, PageTurn turn)
{
    render_page_into(page, dpi, image, BandLayout{0, 0}, turn);
}

void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout, PageTurn turn)
{
    fz_context* ctx = page.ctx_.get();
    fz_page* fz_pg = page.page_.get();
    const float zoom = float(dpi) / 72.0f;
    // MuPDF's device space runs down the page, so its 90° is a clockwise quarter turn; it is exact
    // (MuPDF takes multiples of 90° as whole sines), so the turned image is the upright one's size
    // transposed.
    const fz_matrix view =
        fz_concat(fz_scale(zoom, zoom), fz_rotate(turn == PageTurn::clockwise ? 90.0f : 0.0f));
    const fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, fz_pg); });
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, view));
    const int width = box.x1 - box.x0;
    const int height = box.y1 - box.y0;
    if (width <= 0 || height <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    const BandLayout chosen = layout.band_rows > 0 ? layout : default_band_layout();

    // The page is interpreted once; every band replays the recording, clipped to its rows.
    std::unique_ptr<fz_display_list, ListDrop> list(
        mupdf_value<fz_display_list*>(ctx, [&] { return fz_new_display_list_from_page(ctx, fz_pg); }),
        ListDrop{ctx});

    if (image.size() != QSize(width, height) || image.format() != QImage::Format_RGB32) {
        image = QImage();
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull())
            throw Failure(PAGE_IMAGE_TEXT);
    }
    // MuPDF draws into the image's own buffer, so no pixmap has to be copied: at printer
    // resolutions that halves the memory a page needs and saves the copy. bits() detaches, so an
    // image still shared with a paint engine is copied rather than overwritten, and it renews the
    // image's cache key, so an engine that caches images by key never mistakes it for the last page.
    const PageRender render{list.get(),      fz_concat(view, fz_translate(float(-box.x0), float(-box.y0))),
                            width,           height,
                            image.bits(),    image.bytesPerLine(),
                            chosen.band_rows};
    // MuPDF's pixmaps over our rows count their stride as four bytes a pixel.
    if (render.stride != qsizetype(width) * 4)
        throw Failure(PAGE_IMAGE_TEXT);
    render_bands(ctx, render, chosen.threads);
}

} // namespace quillet
