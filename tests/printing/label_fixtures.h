#pragma once

#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace quillet::test {

// The widths, in modules, of the bars and spaces of text in Code 128 (code set B, printable ASCII):
// start character, data, check character and stop character, bar first.
QList<int> code128_modules(const QByteArray& text);

// The same for Code 39 (upper-case letters, digits and '-'), with its start and stop characters
// and the narrow gaps between characters; wide elements are wide modules wide.
QList<int> code39_modules(const QByteArray& text, int wide = 3);

// PDF operators filling the bars of modules (widths in modules, bar first) as one path, module_pt
// wide a module, from bars_pt's left edge, top and height (points from the top-left corner of a page
// page_h_pt high). Sets bars_pt's right edge to the last bar's.
QByteArray bar_ops(const QList<int>& modules, double module_pt, QRectF* bars_pt, double page_h_pt);

// The left and right edges, in points, of each bar of modules drawn from left_pt.
QList<QPair<double, double>> bar_edges(const QList<int>& modules, double module_pt, double left_pt);

// A QR code of text as rows of dark (true) and light modules, made by Debian's qrencode; empty
// when qrencode cannot be run.
QList<QList<bool>> qr_modules(const QByteArray& text);

// What the shipping label fixture holds, in points from the page's top-left corner.
struct LabelLayout {
    struct Barcode {
        QByteArray text;
        QRectF bars_pt; // from the first bar's left edge to the last bar's right edge
        double module_pt;
    };
    QList<Barcode> barcodes;
    QByteArray qr_text;
    struct Hairline {
        QLineF line_pt;
        double width_pt;
    };
    QList<Hairline> hairlines;
};

// A 4 x 6 in label of two Code 128 barcodes, a QR code and 0.1 pt hairlines, every edge off the
// 203-dpi pixel grid, written as a PDF of its own; false when the QR code cannot be made.
bool write_label_pdf(const QString& path, LabelLayout* layout);

// The image converted to 1 bit by Floyd-Steinberg error diffusion of its luminance, as a label
// printer's driver does: black (0) and white (255) in a Grayscale8 image.
QImage floyd_steinberg(const QImage& image);

// Every symbol zbarimg finds in image, as "TYPE:data" lines (for example "CODE-128:AB12").
QStringList zbar_symbols(const QImage& image, const QString& work_dir);

} // namespace quillet::test
