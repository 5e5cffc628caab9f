#pragma once

#include "printing/page_rasteriser.h"

#include <QImage>
#include <QList>
#include <QPoint>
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

// A page's images as the device gets them, put together: each image must lie 1:1 on the device's
// pixels at dpi (its rectangle spans exactly its pixel count at a whole pixel, within 0.01 pixel);
// image then holds them all (RGB888, white where none lies) and position is its top-left pixel,
// counted from the paper's corner. problem says what broke the rule (empty when none did, and
// when the page has no image).
struct DevicePage {
    QImage image;
    QPoint position;
    QString problem;
};
DevicePage assemble_device_page(const ReadbackPage& page, int dpi);

// What the printer receives for source printed by the job at dpi on 4 x 6 in paper without margins,
// put together on the paper's dots; null when the output is not one page of bands lying 1:1 on them.
QImage print_on_label_paper(const QString& source, int dpi);

// Empty when every edge of placed (whole device pixels) lies within one device pixel of the same
// edge of exact; else a text saying where each lies.
QString more_than_a_pixel_off(const QRect& placed, const QRectF& exact);

// Whether the page reached the device 1:1 at dpi as exactly reference, MuPDF's own render.
bool device_page_is(const ReadbackPage& page, int dpi, const QImage& reference);

// How a render treats the page: with MuPDF's print settings as the print job sets them (fills by
// pixel centres, text without anti-aliasing, strokes at least PRINT_MIN_LINE_DOTS wide, the Print
// usage of annotations and optional content), or with MuPDF's defaults, as a screen shows a page, or
// with MuPDF's anti-aliasing level 0, which fills every pixel a shape touches (and the print usage).
enum class Edges { print, smooth, touched };

// MuPDF's own render of one page at dpi, RGB without alpha, on one thread straight from the page
// (no display list), band by band of band_rows rows clipped on one whole-page pixmap (0: in one
// piece): the reference the print job must reproduce exactly where the page has neither a black-and-
// white image nor a rectangle filled thinner than a dot, which the job draws by rules of its own.
QImage mupdf_render(const QString& pdf_path, int page_index, int dpi, Edges edges = Edges::print,
                    int band_rows = PRINT_BAND_ROWS);
// The same at zoom_x, zoom_y pixels a point, turned quarter_turns clockwise.
QImage mupdf_render(const QString& pdf_path, int page_index, double zoom_x, double zoom_y, int quarter_turns,
                    Edges edges = Edges::print, int band_rows = PRINT_BAND_ROWS);

} // namespace quillet::test
