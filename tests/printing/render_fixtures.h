#pragma once

#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>

namespace quillet::test {

// Every fixture here is a 4 x 6 in page (288 x 432 pt); positions are in points from its top-left
// corner.
inline constexpr double FIXTURE_W_PT = 288.0;
inline constexpr double FIXTURE_H_PT = 432.0;

// One square of the usage fixture: an annotation with given flags, or content in a layer, filled
// with a colour of its own.
struct UsageCase {
    QByteArray name;
    QRectF rect_pt;
    QColor colour;
    bool prints;
    bool on_screen; // drawn by MuPDF's View usage
};

// A page of squares: annotations with and without the Print flag, NoView and Hidden, push buttons
// with and without it, and two optional-content layers (one shown on screen only, one printed only).
QList<UsageCase> write_usage_pdf(const QString& path);

// How the image label stores its picture.
enum class LabelImage { one_bit, image_mask, eight_bit_grey, eight_bit_rgb, continuous_tone };

// A label drawn as one 300-dpi image (1200 x 1800) covering the page: a frame, a Code 128 of
// LABEL_IMAGE_TEXT with 3-pixel modules and lines of text. All its samples are black or white,
// except for continuous_tone, whose background is a grey ramp. Returns the image's dark share.
inline const QByteArray LABEL_IMAGE_TEXT = "QUILLET-300";
double write_image_label_pdf(const QString& path, LabelImage kind);

// A Code 128 and a Code 39 with 0.25 mm modules, 20 mm tall, starting off the 203-dpi grid.
struct Barcode {
    QByteArray symbology; // as zbarimg names it
    QByteArray text;
    QList<int> modules;
    double module_pt;
    QRectF bars_pt;
};
QList<Barcode> write_barcode_pdf(const QString& path);

// A 0.1 pt stroke, or a rule filled 0.2 pt thin, horizontal or vertical.
struct Hairline {
    QLineF line_pt;
    bool filled;
};
// Hairlines that sweep their centre across one pixel at dpi in steps of 1/32 pixel, edges on the
// pixel grid included, horizontal and vertical, stroked and filled.
QList<Hairline> write_hairline_pdf(const QString& path, int dpi);

// Fills and text under clips of every kind: rectangles (partial, nested, empty, taller than a band of
// rows) and a frame clipped even-odd with a rectangle inside it; with transparent_annotation also an
// annotation whose appearance holds a transparency group and a soft mask. Every edge is horizontal or
// vertical and nothing is thinner than a dot, so MuPDF's own render is the reference in bands of any
// height.
void write_clip_pdf(const QString& path, bool transparent_annotation);

// Lines of Helvetica and Times-Bold from 5 to 12 pt.
void write_text_pdf(const QString& path);

} // namespace quillet::test
