#include "printing/page_rasteriser.h"

#include "app/failure.h"
#include "printing/bilevel_images.h"
#include "printing/crisp_device.h"
#include "printing/dither.h"
#include "printing/mupdf_calls.h"
#include "printing/print_draw_device.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet {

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

// The last error MuPDF reported on a context. A display list swallows the errors of the objects it
// replays (it only counts them in the cookie), so this is where their text is kept.
struct ErrorText {
    QString text;
    static void keep(void* user, const char* message)
    {
        static_cast<ErrorText*>(user)->text = QString::fromUtf8(message);
    }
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
    void forget() { error_.text.clear(); }

private:
    fz_context* ctx_;
    void* previous_user_ = nullptr;
    fz_error_cb* previous_;
    ErrorText error_;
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

// The allocations MuPDF could not get from the system, counted on each thread. A display list
// swallows the errors of what it replays and keeps only their text, so this is how a band render
// knows that memory ran out rather than that an object was broken. One that MuPDF then gets after
// emptying its store counts too: memory was that short.
thread_local int failed_allocations = 0;
// MuPDF's memory allocated on this thread less what this thread freed, and its high mark: what a band
// render costs, measured on the thread that draws it.
thread_local qint64 thread_bytes = 0;
thread_local qint64 thread_peak = 0;

// Each block carries its size in front, so that a free knows what it gives back; 16 bytes keep
// malloc's alignment.
constexpr size_t SIZE_HEADER = 16;

void note_bytes(qint64 change)
{
    thread_bytes += change;
    thread_peak = std::max(thread_peak, thread_bytes);
}

void* counted_malloc(void*, size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + SIZE_HEADER));
    if (!block) {
        ++failed_allocations;
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    note_bytes(qint64(size));
    return block + SIZE_HEADER;
}

void counted_free(void*, void* memory)
{
    if (!memory)
        return;
    unsigned char* block = static_cast<unsigned char*>(memory) - SIZE_HEADER;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    thread_bytes -= qint64(size);
    std::free(block);
}

void* counted_realloc(void*, void* old, size_t size)
{
    if (!old)
        return counted_malloc(nullptr, size);
    if (size == 0) {
        counted_free(nullptr, old);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(old) - SIZE_HEADER;
    size_t was = 0;
    std::memcpy(&was, block, sizeof was);
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + SIZE_HEADER));
    if (!moved) {
        ++failed_allocations;
        return nullptr;
    }
    std::memcpy(moved, &size, sizeof size);
    note_bytes(qint64(size) - qint64(was));
    return moved + SIZE_HEADER;
}

const fz_alloc_context COUNTED_ALLOCATOR = {nullptr, counted_malloc, counted_realloc, counted_free};

std::shared_ptr<fz_context> new_context()
{
    auto locks = std::make_shared<ContextLocks>();
    fz_context* ctx = fz_new_context(&COUNTED_ALLOCATOR, &locks->locks, FZ_STORE_DEFAULT);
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
        if (failure.kind() == Failure::Kind::out_of_memory)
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
    try {
        return RasterPage(ctx_,
                          mupdf_value<fz_page*>(ctx, [&] { return fz_load_page(ctx, document, index); }));
    } catch (const Failure& failure) {
        // MuPDF counts pages by the page tree's /Count, which a file may overstate: a page it counts
        // but cannot find in the tree is missing, whatever else failed on the way.
        pdf_document* pdf = pdf_specifics(ctx, document);
        if (failure.kind() == Failure::Kind::out_of_memory || !pdf)
            throw;
        try {
            mupdf_call(ctx, [&] { pdf_lookup_page_obj(ctx, pdf, index); });
        } catch (const Failure& lookup) {
            if (lookup.kind() == Failure::Kind::out_of_memory)
                throw lookup;
            throw Failure(failure.message(), Failure::Kind::missing_page);
        }
        throw;
    }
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
    fz_rect bounds = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, page); });
    // An area is moved to the origin first and then rendered as a page of its size, so that it
    // gets exactly the pixels and the rounding a page of that size would.
    fz_matrix to_area = fz_identity;
    if (!geometry.area.isEmpty()) {
        to_area =
            fz_translate(-(bounds.x0 + float(geometry.area.x())), -(bounds.y0 + float(geometry.area.y())));
        bounds = fz_make_rect(0, 0, float(geometry.area.width()), float(geometry.area.height()));
    }
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, turned_scaled));
    return {fz_concat(fz_concat(to_area, turned_scaled), fz_translate(float(-box.x0), float(-box.y0))), box};
}

fz_matrix to_matrix(const float (&m)[6])
{
    return fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace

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
    images_ = std::make_unique<BilevelImages>(ctx, list_.get(), ctm, pixels_);
    if (geometry.ink == Ink::crisp)
        cuts_ = std::make_unique<ImageCuts>(ctx, list_.get(), ctm, pixels_, *images_);
}

PageRecording::~PageRecording() = default;

// A renderer's context: the document's own (borrowed) or a clone (owned), with the error text kept
// while the renderer exists.
struct BandRenderer::Context {
    fz_context* ctx;
    std::unique_ptr<fz_context, ContextDrop> clone;
    ErrorWatch errors; // declared after clone: it gives the callback back before a clone is dropped

    Context(fz_context* c, bool owned) : ctx(c), clone(owned ? c : nullptr), errors(c) {}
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

void BandRenderer::render(int top, int rows, uchar* bits, qsizetype stride)
{
    fz_context* ctx = context_->ctx;
    context_->errors.forget();
    const int width = recording_.pixels_.width();
    const Ink ink = recording_.geometry_.ink;
    // MuPDF's colour pixmaps over our rows count their stride as four bytes a pixel.
    if ((ink == Ink::colour ? stride != qsizetype(width) * 4 : stride < width) || rows <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    const fz_irect area{0, top, width, top + rows};
    // Opaque BGRA in memory is what Format_RGB32 holds on every little-endian machine we build for.
    // A printer without colour gets MuPDF's grey rendering, whose levels come from each object's
    // own colour space rather than from an RGB render converted afterwards.
    std::unique_ptr<fz_pixmap, PixmapDrop> pixmap(
        mupdf_value<fz_pixmap*>(ctx,
                                [&] {
                                    if (ink == Ink::colour)
                                        return fz_new_pixmap_with_bbox_and_data(ctx, fz_device_bgr(ctx), area,
                                                                                nullptr, 1, bits);
                                    fz_pixmap* grey = fz_new_pixmap_with_data(
                                        ctx, fz_device_gray(ctx), width, rows, nullptr, 0, int(stride), bits);
                                    grey->x = 0;
                                    grey->y = top;
                                    return grey;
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
    fz_device* print = device.get();
    // Dropped before the print device it passes to.
    std::unique_ptr<fz_device, DeviceDrop> crisp(
        ink == Ink::crisp
            ? mupdf_value<fz_device*>(
                  ctx, [&] { return new_crisp_device(ctx, print, pix, images, recording_.cuts_.get()); })
            : nullptr,
        DeviceDrop{ctx});
    fz_device* dev = crisp ? crisp.get() : print;
    fz_display_list* list = recording_.list_.get();
    const fz_matrix ctm = to_matrix(recording_.ctm_);
    fz_cookie cookie{};
    const int failed_before = failed_allocations;
    mupdf_call(ctx, [&] {
        fz_run_display_list(ctx, list, dev, ctm, fz_rect_from_irect(area), &cookie);
        if (dev != print)
            fz_close_device(ctx, dev);
        fz_close_device(ctx, print);
    });
    if (cookie.errors > 0 && failed_allocations != failed_before)
        throw Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
    if (cookie.errors > 0)
        throw Failure(context_->errors.last().isEmpty() ? PAGE_IMAGE_TEXT : context_->errors.last());
    // What no object's own rule made black and white (translucent groups, blend modes) is
    // diffused like continuous tone; pixels already black or white stay as they are.
    if (ink == Ink::crisp && !is_bilevel(bits, width, rows, stride))
        diffuse_to_bilevel(bits, width, rows, stride);
}

qint64 mupdf_thread_bytes()
{
    return thread_bytes;
}

qint64 mupdf_thread_peak()
{
    return thread_peak;
}

void reset_mupdf_thread_peak()
{
    thread_peak = thread_bytes;
}

BandLayout default_band_layout()
{
    return {int(std::max(1u, std::thread::hardware_concurrency())), PRINT_BAND_ROWS};
}

} // namespace quillet
