#pragma once

#include <QImage>
#include <QString>

#include <memory>

// MuPDF's own types; only the rasteriser's sources include MuPDF's headers.
struct fz_context;
struct fz_document;
struct fz_page;

namespace quillet {

class RasterPage;

// How print renders draw: shapes filled by pixel centres (MuPDF's graphics anti-aliasing level 9,
// which draws no grey), so that each edge lands within half a dot of its place; text without
// anti-aliasing; strokes, and rectangles filled thinner than that, at least PRINT_MIN_LINE_DOTS wide.
// MuPDF's edge rasteriser truncates coordinates to 1/256 pixel, so a stroke exactly one pixel wide
// can miss the one pixel centre it spans; two such steps more always cover one and rarely two.
inline constexpr int PRINT_GRAPHICS_AA_LEVEL = 9;
inline constexpr float PRINT_MIN_LINE_DOTS = 1.0f + 2.0f / 256.0f;

// A PDF opened with MuPDF for printing, with a context of its own. The context carries lock
// functions, so pages may be rendered on worker threads; it renders for print (above): bilevel edges,
// the print usage of annotations and optional content, and black-and-white images scaled without
// smoothing. Every MuPDF failure becomes a Failure carrying MuPDF's own text.
class RasterDocument {
public:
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

// The layout the print job uses: PRINT_BAND_ROWS on every core.
BandLayout default_band_layout();

// One loaded page. It keeps the MuPDF context alive, so it may outlive its document's close().
class RasterPage {
public:
    RasterPage(RasterPage&&) noexcept;
    // A defaulted move-assignment would drop the old context before the old page, whose drop
    // still needs it.
    RasterPage& operator=(RasterPage&&) = delete;
    ~RasterPage();

    struct PageDrop {
        fz_context* ctx;
        void operator()(fz_page* page) const;
    };

private:
    friend class RasterDocument;
    friend void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout);
    RasterPage(std::shared_ptr<fz_context> ctx, fz_page* page);

    std::shared_ptr<fz_context> ctx_;
    std::unique_ptr<fz_page, PageDrop> page_;
};

// The page at dpi / 72 on both axes, opaque, as Format_RGB32: the one format Qt's Windows print
// engine draws without first copying the whole image into it.
QImage _render_page_to_qimage(const RasterPage& page, int dpi);

// The same render into image, drawn by MuPDF straight into the image's own pixels: the page is
// recorded once, then each band is drawn into its own rows. When image already has the page's
// pixel size and format its memory is drawn over (a print job of equal pages then touches fresh
// memory once, not once a page); otherwise the old image is released before the new one is
// allocated. Either way one page image exists. The pixels depend on the band height, never on the
// number of threads.
void render_page_into(const RasterPage& page, int dpi, QImage& image);
void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout);

} // namespace quillet
