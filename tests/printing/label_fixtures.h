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
