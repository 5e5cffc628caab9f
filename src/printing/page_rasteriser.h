#pragma once

#include <QImage>
#include <QString>

#include <memory>

// MuPDF's own types; only page_rasteriser.cpp includes MuPDF's headers.
struct fz_context;
struct fz_document;
struct fz_page;

namespace quillet {

class RasterPage;

// A PDF opened with MuPDF for printing, with a context of its own. Every MuPDF failure becomes a
// Failure carrying MuPDF's own text.
class RasterDocument {
public:
    explicit RasterDocument(const QString& file_path);
    ~RasterDocument();
    RasterDocument(const RasterDocument&) = delete;
    RasterDocument& operator=(const RasterDocument&) = delete;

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
    friend void render_page_into(const RasterPage& page, int dpi, QImage& image);
    RasterPage(std::shared_ptr<fz_context> ctx, fz_page* page);

    std::shared_ptr<fz_context> ctx_;
    std::unique_ptr<fz_page, PageDrop> page_;
};

// The page at dpi / 72 on both axes as 24-bit RGB without alpha, drawn by MuPDF straight into the
// returned image's own pixels.
QImage _render_page_to_qimage(const RasterPage& page, int dpi);

// The same render into image. When image already has the page's pixel size its memory is drawn
// over (a print job of equal pages then touches fresh memory once, not once a page); otherwise
// the old image is released before the new one is allocated. Either way one page image exists.
void render_page_into(const RasterPage& page, int dpi, QImage& image);

} // namespace quillet
