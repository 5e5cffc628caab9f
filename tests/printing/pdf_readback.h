#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

namespace quillet::test {

// One image as a PDF page draws it: where (points from the page's top-left corner) and its pixels.
struct PlacedImage {
    QRectF rect_pt;
    QSize pixels;
    QImage image; // RGB888, decoded by MuPDF
};

struct ReadbackPage {
    QSizeF size_pt;
    QList<PlacedImage> images;
};

// Runs every page of a PDF through a MuPDF device that records each drawn image. Fails the test
// (empty result and a QWARN) when MuPDF cannot read the file.
QList<ReadbackPage> read_placed_images(const QString& pdf_path);

// MuPDF's own render of one page at dpi, the reference the print job must reproduce exactly.
QImage mupdf_render(const QString& pdf_path, int page_index, int dpi);

} // namespace quillet::test
