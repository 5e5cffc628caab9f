#include "ink_fixtures.h"

#include "label_fixtures.h"
#include "pdf_readback.h"
#include "printing_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>

namespace quillet::test {

namespace {

constexpr double LABEL_W = 288;
constexpr double LABEL_H = 432;

const char* const SCAN_CODES[] = {"QUILLET-0001", "BR-4711-X", "9876543210"};
const char* const SCAN_QR = "https://example.invalid/s/4711";

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// Bars, QR code, text and hairlines of a label, all black; false when qrencode is missing.
bool label_content(QByteArray* content)
{
    const QList<QList<bool>> qr = qr_modules(SCAN_QR);
    if (qr.isEmpty())
        return false;
    QByteArray ops = "0 g\n";
    double top = 24;
    for (const char* code : SCAN_CODES) {
        QRectF bars(22.4, top, 0, 58);
        ops += bar_ops(code128_modules(code), 1.13, &bars, LABEL_H);
        top += 78;
    }
    const double qr_x = 30.6, qr_y = 262.2, module = 2.9;
    for (qsizetype r = 0; r < qr.size(); ++r) {
        for (qsizetype c = 0; c < qr[r].size(); ++c) {
            if (qr[r][c])
                ops += num(qr_x + c * module) + ' ' + num(LABEL_H - qr_y - (r + 1) * module) + ' ' +
                       num(module) + ' ' + num(module) + " re\n";
        }
    }
    ops += "f\nBT /F1 12 Tf 150 150 Td (SHIP TO: Maria Example) Tj 0 -16 Td (01000-000 Sao Paulo) Tj ET\n";
    ops += "0.2 w 140 120 m 270 120 l S\n";
    *content = ops;
    return true;
}

const QByteArray FONT = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";

QString write_page(const QString& path, double w, double h, const QByteArray& content,
                   const QByteArray& image = {})
{
    const QByteArray resources = "/Resources<</Font<</F1 5 0 R>>" +
                                 (image.isEmpty() ? QByteArray() : QByteArray("/XObject<</Im1 6 0 R>>")) +
                                 ">>";
    QList<QByteArray> objects{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + num(w) + ' ' + num(h) + ']' +
                                  resources + "/Contents 4 0 R>>",
                              pdf_stream(content), FONT};
    if (!image.isEmpty())
        objects << image;
    return write_raw_pdf(path, objects);
}

QByteArray zlib(const QByteArray& data)
{
    return qCompress(data).mid(4); // qCompress puts the length before the zlib stream
}

// An image XObject of image's pixels: grey, RGB or 1 bit, deflated; or grey as a JPEG.
QByteArray image_object(const QImage& image, bool jpeg = false)
{
    const QByteArray size =
        "/Width " + QByteArray::number(image.width()) + "/Height " + QByteArray::number(image.height());
    if (jpeg) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG", 80);
        return pdf_stream(encoded, "/Type/XObject/Subtype/Image" + size +
                                       "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode");
    }
    QByteArray samples;
    QByteArray dictionary;
    if (image.format() == QImage::Format_Mono) {
        for (int y = 0; y < image.height(); ++y)
            samples +=
                QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), (image.width() + 7) / 8);
        dictionary = "/ColorSpace/DeviceGray/BitsPerComponent 1";
    } else if (image.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < image.height(); ++y)
            samples += QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
        dictionary = "/ColorSpace/DeviceGray/BitsPerComponent 8";
    } else {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            samples += QByteArray(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        dictionary = "/ColorSpace/DeviceRGB/BitsPerComponent 8";
    }
    return pdf_stream(zlib(samples),
                      "/Type/XObject/Subtype/Image" + size + dictionary + "/Filter/FlateDecode");
}

QImage colour_logo()
{
    QImage logo(300, 150, QImage::Format_RGB888);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 40));
    p.drawEllipse(QRectF(10, 10, 130, 130));
    p.setBrush(QColor(20, 60, 200));
    p.drawRect(QRectF(160, 20, 120, 60));
    p.setBrush(QColor(250, 200, 0));
    p.drawRect(QRectF(160, 90, 120, 50));
    return logo;
}

QImage grey_logo()
{
    QImage logo(300, 150, QImage::Format_Grayscale8);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(75, 75), 70);
    shade.setColorAt(0, QColor(230, 230, 230));
    shade.setColorAt(1, QColor(30, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(5, 5, 140, 140));
    QLinearGradient ramp(QPointF(160, 0), QPointF(290, 0));
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, QColor(240, 240, 240));
    p.setBrush(ramp);
    p.drawRect(QRectF(160, 20, 130, 110));
    return logo;
}

// The label as a scanner gives it: a 300-dpi grey render, softened, on tinted paper, with noise.
QImage scanned(const QString& vector_pdf, int paper, int ink, double noise)
{
    const QImage render =
        mupdf_render(vector_pdf, 0, 300, Edges::smooth, 0).convertToFormat(QImage::Format_Grayscale8);
    const int w = render.width(), h = render.height();
    QImage scan(w, h, QImage::Format_Grayscale8);
    QRandomGenerator random(2027);
    for (int y = 0; y < h; ++y) {
        uchar* out = scan.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const uchar* in = render.constScanLine(std::clamp(y + dy, 0, h - 1));
                for (int dx = -1; dx <= 1; ++dx)
                    sum += in[std::clamp(x + dx, 0, w - 1)];
            }
            const double level = ink + (paper - ink) * (sum / 9.0) / 255.0;
            // Box–Muller: gaussian noise of the scanner's sensor.
            const double u1 = std::max(1e-9, random.generateDouble()), u2 = random.generateDouble();
            const double gauss = std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
            out[x] = uchar(std::clamp(int(std::lround(level + noise * gauss)), 0, 255));
        }
    }
    return scan;
}

} // namespace

QString ink_fixture_name(InkFixture kind)
{
    switch (kind) {
    case InkFixture::vector_label:
        return QStringLiteral("vector");
    case InkFixture::colour_logo:
        return QStringLiteral("colour-logo");
    case InkFixture::grey_logo:
        return QStringLiteral("grey-logo");
    case InkFixture::noisy_scan:
        return QStringLiteral("noisy-scan");
    case InkFixture::clean_scan:
        return QStringLiteral("clean-scan");
    case InkFixture::bilevel_scan:
        return QStringLiteral("1-bit-scan");
    case InkFixture::office_page:
        return QStringLiteral("office-page");
    }
    return QString();
}

QList<QRectF> label_fixture_barcodes()
{
    QList<QRectF> barcodes;
    double top = 24;
    for (const char* code : SCAN_CODES) {
        QRectF bars(22.4, top, 0, 58);
        bar_ops(code128_modules(code), 1.13, &bars, LABEL_H);
        barcodes << bars;
        top += 78;
    }
    return barcodes;
}

QRectF label_fixture_logo()
{
    return QRectF(150, 262, 120, 60);
}

QByteArrayList scan_fixture_symbols()
{
    QByteArrayList symbols;
    for (const char* code : SCAN_CODES)
        symbols << QByteArray("CODE-128:") + code;
    symbols << QByteArray("QR-Code:") + SCAN_QR;
    return symbols;
}

QString write_ink_fixture(const QString& path, InkFixture kind)
{
    if (kind == InkFixture::office_page) {
        QByteArray ops = "BT /F1 10 Tf 56 780 Td 14 TL\n";
        for (int line = 0; line < 40; ++line)
            ops += "(Quarterly figures for the print room, line " + QByteArray::number(line + 1) + ") '\n";
        ops += "ET\n0.6 G 0.3 w\n";
        for (int rule = 0; rule < 12; ++rule)
            ops += "56 " + num(770 - rule * 50.3) + " m 539 " + num(770 - rule * 50.3) + " l S\n";
        ops += "0 G 0.5 w [4 3] 0 d 56 120 m 539 120 l S\n";
        return write_page(path, 595, 842, ops);
    }
    QByteArray content;
    if (!label_content(&content))
        return QString();
    switch (kind) {
    case InkFixture::vector_label:
        return write_page(path, LABEL_W, LABEL_H, content);
    case InkFixture::colour_logo:
    case InkFixture::grey_logo: {
        const QImage logo = kind == InkFixture::colour_logo ? colour_logo() : grey_logo();
        // 120 x 60 pt, beside the QR code.
        const QRectF at = label_fixture_logo();
        content += "q " + num(at.width()) + " 0 0 " + num(at.height()) + ' ' + num(at.x()) + ' ' +
                   num(LABEL_H - at.bottom()) + " cm /Im1 Do Q\n";
        return write_page(path, LABEL_W, LABEL_H, content, image_object(logo));
    }
    case InkFixture::noisy_scan:
    case InkFixture::clean_scan:
    case InkFixture::bilevel_scan: {
        const QString vector = path + QStringLiteral(".vector.pdf");
        write_page(vector, LABEL_W, LABEL_H, content);
        QImage scan =
            kind == InkFixture::noisy_scan ? scanned(vector, 196, 62, 16) : scanned(vector, 238, 24, 4);
        QFile::remove(vector);
        QByteArray image;
        if (kind == InkFixture::bilevel_scan) {
            QImage bits(scan.size(), QImage::Format_Mono);
            bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            for (int y = 0; y < scan.height(); ++y) {
                for (int x = 0; x < scan.width(); ++x)
                    bits.setPixel(x, y, scan.constScanLine(y)[x] > 128 ? 1 : 0);
            }
            image = image_object(bits);
        } else {
            image = image_object(scan, true);
        }
        return write_page(path, LABEL_W, LABEL_H, "q 288 0 0 432 0 0 cm /Im1 Do Q\n", image);
    }
    case InkFixture::office_page:
        break;
    }
    return QString();
}

} // namespace quillet::test
