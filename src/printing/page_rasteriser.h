#pragma once

#include "app/failure.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <new>
#include <optional>
#include <vector>

// MuPDF's own types; only the rasteriser's sources include MuPDF's headers.
struct fz_context;
struct fz_document;
struct fz_page;
struct fz_display_list;

namespace quillet {

class RasterPage;

// The page as it prints, recorded once (a PDF by its Print usage). MuPDF errors propagate: call it
// through mupdf_value.
fz_display_list* record_print_page(fz_context* ctx, fz_page* page);

inline const QString PAGE_IMAGE_TEXT =
    QStringLiteral("Não foi possível criar a imagem da página / Could not create the page image.");
inline const QString NOT_ENOUGH_MEMORY_TEXT =
    QStringLiteral("Não há memória suficiente para preparar a página para impressão / There is not enough "
                   "memory to prepare the page for printing.");

// Runs body and returns its failure, none when it succeeds: a Failure as it was thrown, one of
// NOT_ENOUGH_MEMORY_TEXT when memory ran out, PAGE_IMAGE_TEXT for anything else. For worker
// threads, whose failures must reach the thread that reports them.
template <typename Body> std::optional<Failure> failure_of(Body body)
{
    try {
        body();
        return std::nullopt;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
    } catch (...) {
        return Failure(PAGE_IMAGE_TEXT);
    }
}

// The settings of print renders (set_print_rendering says why). MuPDF's edge rasteriser truncates
// coordinates to 1/256 pixel, so a stroke exactly one pixel wide can miss the one pixel centre it
// spans; two such steps more always cover one and rarely two.
inline constexpr int PRINT_GRAPHICS_AA_LEVEL = 9;
inline constexpr float PRINT_MIN_LINE_DOTS = 1.0f + 2.0f / 256.0f;

// A PDF opened with MuPDF for printing, with a context of its own. The context carries lock
// functions, so pages may be rendered on worker threads; it renders for print (above): bilevel edges,
// the print usage of annotations and optional content, and black-and-white images scaled without
// smoothing. Every MuPDF failure becomes a Failure carrying MuPDF's own text (NOT_ENOUGH_MEMORY_TEXT
// when MuPDF ran out of memory).
class RasterDocument {
public:
    // Throws Failure with MuPDF's text when the file cannot be read; with "damaged or not a PDF"
    // and MuPDF's text when it is no PDF that MuPDF can read, or a repaired one without pages; with
    // a text of its own when the PDF needs a password, or when its permissions forbid printing.
    explicit RasterDocument(const QString& file_path);
    ~RasterDocument();
    RasterDocument(const RasterDocument&) = delete;
    RasterDocument& operator=(const RasterDocument&) = delete;

    // Like every other use of the document, one thread at a time; it need not be the thread that
    // opened it.
    int page_count() const;
    RasterPage load_page(int index) const;
    // Releases the document and its file; safe to call again.
    void close();

    struct DocumentDrop {
        fz_context* ctx;
        void operator()(fz_document* document) const;
    };

private:
    std::shared_ptr<fz_context> ctx_;
    std::unique_ptr<fz_document, DocumentDrop> document_;
};

// Why MuPDF cannot open file_path as a PDF, in the words a RasterDocument would fail with (print
// permission aside); empty when it can.
QString pdf_open_failure(const QString& file_path);

// How a page is cut for rendering: horizontal bands of band_rows pixel rows, rendered by up to
// threads threads at once (1: all on the calling thread).
struct BandLayout {
    int threads = 1;
    int band_rows = 1;
};

// The band height of print renders. MuPDF clips a slanted edge to each band and steps it from the
// clipped end, so where the cuts fall moves such an edge by up to a pixel; the height is therefore
// fixed, and a page prints the same on any number of cores. Each band flattens every path that
// reaches into it: at 64 rows that doubled the time of a vector page at 600 dpi, at 256 rows the
// overhead is small while an A4 page still gives 28 bands to share out.
inline constexpr int PRINT_BAND_ROWS = 256;

// MuPDF's memory as the calling thread sees it: allocated on it and not freed by it, and the most
// of that since reset_mupdf_thread_peak() on it.
qint64 mupdf_thread_bytes();
qint64 mupdf_thread_peak();
void reset_mupdf_thread_peak();

// The layout the print job uses: PRINT_BAND_ROWS on every core.
BandLayout default_band_layout();

// What a render's pixels are for: a colour printer (opaque BGRA); a printer without colour (grey
// levels, rendered in MuPDF's grey colour space, never converted from colour afterwards); or
// black and white made by Quillet (grey levels of 0 and 255 only, each object cut or dithered as
// it is drawn: crisp_device.h).
enum class Ink { colour, grey, crisp };

// How a page is rendered: pixels per point on each axis (they differ on a device whose horizontal
// and vertical resolutions differ), turned a number of quarter turns clockwise, for ink.
struct RenderGeometry {
    double zoom_x = 1;
    double zoom_y = 1;
    int quarter_turns = 0;
    Ink ink = Ink::colour;
    // Only this part of the page, in points from its top-left corner, rendered as if it were the
    // page: its corner lands on pixel (0, 0) and nothing outside it is rasterised. Empty: the page.
    QRectF area;

    static RenderGeometry at_dpi(int dpi) { return {dpi / 72.0, dpi / 72.0, 0, Ink::colour, {}}; }
};

// One loaded page. It keeps the MuPDF context alive, so it may outlive its document's close().
class RasterPage {
public:
    RasterPage(RasterPage&&) noexcept;
    // A defaulted move-assignment would drop the old context before the old page, whose drop
    // still needs it.
    RasterPage& operator=(RasterPage&&) = delete;
    ~RasterPage();

    // The page's own size in points, before any turn.
    QSizeF size_pt() const;
    // The pixel size of its render at geometry: MuPDF's rounding of the page's box.
    QSize pixel_size(const RenderGeometry& geometry) const;

    struct PageDrop {
        fz_context* ctx;
        void operator()(fz_page* page) const;
    };

private:
    friend class RasterDocument;
    friend class PageRecording;
    friend struct InkScan;
    RasterPage(std::shared_ptr<fz_context> ctx, fz_page* page);

    std::shared_ptr<fz_context> ctx_;
    std::unique_ptr<fz_page, PageDrop> page_;
};

class BandRenderer;
class BilevelImages;
class ImageCuts;

// A page interpreted once (a MuPDF display list) for rendering at one geometry, whose rows can
// then be drawn band by band, on several threads at once. Making it and its first renderer use the
// document's context, so they belong to one thread at a time like the document; the other
// renderers have contexts of their own.
class PageRecording {
public:
    PageRecording(const RasterPage& page, const RenderGeometry& geometry);
    ~PageRecording();
    PageRecording(const PageRecording&) = delete;
    PageRecording& operator=(const PageRecording&) = delete;

    // The render's size: page.pixel_size(geometry).
    QSize pixels() const { return pixels_; }
    Ink ink() const { return geometry_.ink; }
    // Renderers for up to count threads, the first on the document's context, the others each on
    // a clone of it; fewer when MuPDF cannot clone the context. They must not outlive the recording.
    std::vector<std::unique_ptr<BandRenderer>> renderers(int count) const;

    struct ListDrop {
        fz_context* ctx;
        void operator()(fz_display_list* list) const;
    };

private:
    friend class BandRenderer;
    std::shared_ptr<fz_context> ctx_;
    std::unique_ptr<fz_display_list, ListDrop> list_;
    RenderGeometry geometry_;
    QSize pixels_;
    float ctm_[6];
    std::unique_ptr<BilevelImages> images_; // the list's black-and-white images, for every band
    std::unique_ptr<ImageCuts> cuts_;       // with Ink::crisp: how each other image is made bilevel
};

// What one thread draws bands of a recording with.
class BandRenderer {
public:
    ~BandRenderer();
    BandRenderer(const BandRenderer&) = delete;
    BandRenderer& operator=(const BandRenderer&) = delete;

    // Draws rows [top, top + rows) of the render into bits: for Ink::colour opaque pixels in
    // Format_RGB32's layout, stride bytes from one row to the next (exactly 4 bytes a pixel); for
    // the other inks grey levels, one byte a pixel, stride at least the width. The pixels depend
    // only on the rows asked for, never on which renderer draws them. Throws Failure.
    void render(int top, int rows, uchar* bits, qsizetype stride);

private:
    friend class PageRecording;
    struct Context;
    BandRenderer(const PageRecording& recording, std::unique_ptr<Context> context);
    const PageRecording& recording_;
    std::unique_ptr<Context> context_;
};

} // namespace quillet
