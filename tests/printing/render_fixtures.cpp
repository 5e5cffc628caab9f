#include "render_fixtures.h"

#include "label_fixtures.h"
#include "printing_fixtures.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace quillet::test {

namespace {

QByteArray num(double value)
{
    return QByteArray::number(value, 'f', 4);
}

QByteArray ref(int object)
{
    return QByteArray::number(object) + " 0 R";
}

// "x y w h re" in PDF space for a rectangle given from the page's top-left corner.
QByteArray rect_op(const QRectF& r)
{
    return num(r.x()) + ' ' + num(FIXTURE_H_PT - r.bottom()) + ' ' + num(r.width()) + ' ' + num(r.height()) +
           " re";
}

QByteArray colour_op(const QColor& c)
{
    return num(c.redF()) + ' ' + num(c.greenF()) + ' ' + num(c.blueF()) + " rg";
}

QByteArray page_object(const QByteArray& contents_ref, const QByteArray& more = {})
{
    return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Contents " + contents_ref + more + ">>";
}

QByteArray flate(const QByteArray& data)
{
    return qCompress(data).mid(4); // qCompress puts the length before the zlib stream
}

} // namespace

QList<UsageCase> write_usage_pdf(const QString& path)
{
    enum Kind { square, button, screen_layer, print_layer, plain };
    struct Mark {
        const char* name;
        Kind kind;
        int flags;
        QColor colour;
        bool prints;
        bool on_screen;
    };
    const Mark marks[] = {
        {"square annotation without the Print flag", square, 0, QColor(255, 0, 0), false, true},
        {"square annotation with the Print flag", square, 4, QColor(0, 160, 0), true, true},
        {"square annotation marked NoView and Print", square, 32 | 4, QColor(0, 0, 255), true, false},
        {"square annotation marked Hidden and Print", square, 2 | 4, QColor(255, 0, 255), false, false},
        {"push button without the Print flag", button, 0, QColor(0, 200, 200), false, true},
        {"push button with the Print flag", button, 4, QColor(255, 128, 0), true, true},
        {"layer shown on screen only", screen_layer, 0, QColor(128, 0, 128), false, true},
        {"layer printed only", print_layer, 0, QColor(200, 200, 0), true, false},
        {"page content outside any layer", plain, 0, QColor(60, 60, 60), true, true},
    };

    // 1 catalogue, 2 pages, 3 page, 4 contents, 5 and 6 the layers; annotations and their
    // appearances follow.
    QList<QByteArray> objects(6);
    QList<UsageCase> cases;
    QByteArray content, annots, fields;
    int index = 0;
    for (const Mark& mark : marks) {
        const QRectF rect(24 + (index % 3) * 88, 30 + (index / 3) * 110, 64, 64);
        ++index;
        cases << UsageCase{mark.name, rect, mark.colour, mark.prints, mark.on_screen};
        const QByteArray fill = colour_op(mark.colour) + ' ' + rect_op(rect) + " f\n";
        if (mark.kind == plain) {
            content += fill;
        } else if (mark.kind == screen_layer || mark.kind == print_layer) {
            content += QByteArray(mark.kind == screen_layer ? "/OC /Screen" : "/OC /Paper") + " BDC " + fill +
                       "EMC\n";
        } else {
            const int annot = int(objects.size()) + 1;
            const QByteArray pdf_rect = "[" + num(rect.left()) + ' ' + num(FIXTURE_H_PT - rect.bottom()) +
                                        ' ' + num(rect.right()) + ' ' + num(FIXTURE_H_PT - rect.top()) + "]";
            QByteArray dict = "<</Type/Annot/Rect" + pdf_rect + "/F " + QByteArray::number(mark.flags) +
                              "/P 3 0 R/AP<</N " + ref(annot + 1) + ">>";
            if (mark.kind == square) {
                dict += "/Subtype/Square>>";
            } else {
                dict += "/Subtype/Widget/FT/Btn/Ff 65536/T(button " + QByteArray::number(index) + ")>>";
                fields += ref(annot) + ' ';
            }
            annots += ref(annot) + ' ';
            objects << dict
                    << pdf_stream(colour_op(mark.colour) + " 0 0 64 64 re f",
                                  "/Type/XObject/Subtype/Form/BBox[0 0 64 64]/Resources<<>>");
        }
    }
    objects[0] = "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[" + fields +
                 "]>>/OCProperties<</OCGs[5 0 R 6 0 R]/D<</Order[5 0 R 6 0 R]/ON[5 0 R]/OFF[6 0 R]"
                 "/AS[<</Event/View/Category[/View]/OCGs[5 0 R 6 0 R]>>"
                 "<</Event/Print/Category[/Print]/OCGs[5 0 R 6 0 R]>>]>>>>>>";
    objects[1] = "<</Type/Pages/Count 1/Kids[3 0 R]>>";
    objects[2] =
        page_object("4 0 R", "/Resources<</Properties<</Screen 5 0 R/Paper 6 0 R>>>>/Annots[" + annots + "]");
    objects[3] = pdf_stream(content);
    objects[4] = "<</Type/OCG/Name(Screen only)/Usage<</View<</ViewState/ON>>/Print<</PrintState/OFF>>>>>>";
    objects[5] = "<</Type/OCG/Name(Print only)/Usage<</View<</ViewState/OFF>>/Print<</PrintState/ON>>>>>>";
    write_raw_pdf(path, objects);
    return cases;
}

double write_image_label_pdf(const QString& path, LabelImage kind)
{
    constexpr int W = 1200, H = 1800; // 4 x 6 in at 300 dpi
    QImage picture(W, H, QImage::Format_Grayscale8);
    if (kind == LabelImage::continuous_tone) {
        for (int y = 0; y < H; ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < W; ++x)
                line[x] = uchar(64 + 191 * x / (W - 1));
        }
    } else {
        picture.fill(255);
    }
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        const auto black = [&](int x, int y, int w, int h) { painter.fillRect(x, y, w, h, Qt::black); };
        black(30, 30, W - 60, 8); // the frame
        black(30, H - 38, W - 60, 8);
        black(30, 30, 8, H - 60);
        black(W - 38, 30, 8, H - 60);
        int x = 120;
        bool bar = true;
        for (int modules : code128_modules(LABEL_IMAGE_TEXT)) {
            if (bar)
                black(x, 160, 3 * modules, 360);
            x += 3 * modules;
            bar = !bar;
        }
        for (int i = 0; i < 40; ++i) // one-pixel lines one pixel apart
            black(120, 1500 + 2 * i, 900, 1);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(64);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(120, 720, QStringLiteral("SHIP TO: QUILLET LABS"));
        painter.drawText(120, 840, QStringLiteral("Rua das Flores 12, Porto"));
        painter.drawText(120, 960, QStringLiteral("4000-123 PORTUGAL  2.3 kg"));
    }
    qint64 dark = 0;
    for (int y = 0; y < H; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < W; ++x) {
            if (kind != LabelImage::continuous_tone)
                line[x] = line[x] < 128 ? 0 : 255;
            dark += line[x] < 128 ? 1 : 0;
        }
    }

    QByteArray samples;
    QByteArray format;
    switch (kind) {
    case LabelImage::one_bit:
    case LabelImage::image_mask:
        for (int y = 0; y < H; ++y) {
            const uchar* line = picture.constScanLine(y);
            for (int x = 0; x < W; x += 8) {
                uchar byte = 0;
                for (int b = 0; b < 8; ++b)
                    byte |= (line[x + b] ? 1 : 0) << (7 - b); // 1 is white, and leaves a mask unpainted
                samples += char(byte);
            }
        }
        format = kind == LabelImage::one_bit ? "/BitsPerComponent 1/ColorSpace/DeviceGray"
                                             : "/BitsPerComponent 1/ImageMask true";
        break;
    case LabelImage::eight_bit_grey:
    case LabelImage::continuous_tone:
        for (int y = 0; y < H; ++y)
            samples += QByteArray(reinterpret_cast<const char*>(picture.constScanLine(y)), W);
        format = "/BitsPerComponent 8/ColorSpace/DeviceGray";
        break;
    case LabelImage::eight_bit_rgb:
        for (int y = 0; y < H; ++y) {
            const uchar* line = picture.constScanLine(y);
            for (int x = 0; x < W; ++x)
                samples += QByteArray(3, char(line[x]));
        }
        format = "/BitsPerComponent 8/ColorSpace/DeviceRGB";
        break;
    }
    write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                         page_object("4 0 R", "/Resources<</XObject<</Im 5 0 R>>>>"),
                         pdf_stream("0 g 288 0 0 432 0 0 cm /Im Do"),
                         pdf_stream(flate(samples), "/Type/XObject/Subtype/Image/Width 1200/Height 1800" +
                                                        format + "/Filter/FlateDecode")});
    return double(dark) / (double(W) * H);
}

QList<Barcode> write_barcode_pdf(const QString& path)
{
    const double module = 0.25 * 72 / 25.4;
    const double height = 20 * 72 / 25.4;
    QList<Barcode> barcodes{
        {"CODE-128", "QUILLET-0123", code128_modules("QUILLET-0123"), module, QRectF(20.3, 40.2, 0, height)},
        {"CODE-39", "QUILLET39", code39_modules("QUILLET39"), module, QRectF(20.3, 140.2, 0, height)}};
    QByteArray content = "0 g\n";
    for (Barcode& barcode : barcodes)
        content += bar_ops(barcode.modules, barcode.module_pt, &barcode.bars_pt, FIXTURE_H_PT);
    write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                         page_object("4 0 R"), pdf_stream(content)});
    return barcodes;
}

QList<Hairline> write_hairline_pdf(const QString& path, int dpi)
{
    const double pt = 72.0 / dpi; // points a pixel
    QList<Hairline> lines;
    QByteArray content = "0 g 0 G 0.1 w\n";
    for (int i = 0; i <= 32; ++i) {
        const double at = (40 + 5 * i + i / 32.0) * pt; // the centre sweeps one pixel, 1/32 at a time
        lines << Hairline{QLineF(20, at, 130, at), false} << Hairline{QLineF(150, at, 270, at), true}
              << Hairline{QLineF(at, 150, at, 280), false} << Hairline{QLineF(at, 300, at, 420), true};
    }
    for (const Hairline& h : lines) {
        const QLineF& l = h.line_pt;
        if (!h.filled) {
            content += num(l.x1()) + ' ' + num(FIXTURE_H_PT - l.y1()) + " m " + num(l.x2()) + ' ' +
                       num(FIXTURE_H_PT - l.y2()) + " l S\n";
        } else {
            const QRectF rule = l.y1() == l.y2() ? QRectF(l.x1(), l.y1() - 0.1, l.length(), 0.2)
                                                 : QRectF(l.x1() - 0.1, l.y1(), 0.2, l.length());
            content += rect_op(rule) + " f\n";
        }
    }
    write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                         page_object("4 0 R"), pdf_stream(content)});
    return lines;
}

void write_clip_pdf(const QString& path, bool transparent_annotation)
{
    const QByteArray content =
        // A partial rectangle over a larger fill, and text cut through its glyphs.
        "q 20.3 350.2 80.4 40.3 re W n 1 0 0 rg 10 340 200 70 re f BT /H 30 Tf 0 g 15 360 Td (Clipped) Tj ET "
        "Q\n"
        // Nested rectangles: only their overlap shows.
        "q 120.6 340.6 100 60 re W n q 160.3 320.7 100 60 re W n 0 0 1 rg 100 300 180 120 re f Q Q\n"
        // An empty rectangle, and one of no height: nothing shows.
        "q 20 300 0 0 re W n 0 g 0 0 288 432 re f Q q 20 300 100 0 re W n 0 g 0 0 288 432 re f Q\n"
        // Taller than a band of rows at every resolution, with stripes across the band edges.
        "q 230.4 20.4 40 300 re W n 0 0.6 0 rg 220 10 20 410 re f 0 g 240 30 40 3 re f 240 180 40 2 re f Q\n"
        // A frame clipped even-odd, with a rectangle clip inside it.
        "q 20 160 100 100 re 40 180 60 60 re W* n 1 0.5 0 rg 10 150 120 120 re f "
        "20.5 200.5 40 20 re W n 0 g 0 0 288 432 re f Q\n"
        "BT /H 8 Tf 0 g 20 100 Td (after every clip) Tj ET";
    // The annotation's appearance is clipped to its box and holds a transparency group and a soft mask;
    // MuPDF then draws the page's content in a group of its own.
    const QByteArray appearance = "/Soft gs 0 0.5 1 rg -10 -10 90 90 re f /Fm Do";
    const QByteArray group = "q 0 0 30 30 re W n 1 1 0 rg -10 -10 60 60 re f Q";
    const QByteArray mask = "1 g 0 0 70 50 re f 0 g 10 10 30 20 re f";
    write_raw_pdf(
        path,
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
         page_object("4 0 R", QByteArray("/Resources<</Font<</H 5 0 R>>>>") +
                                  (transparent_annotation ? "/Annots[6 0 R]" : "")),
         pdf_stream(content), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
         "<</Type/Annot/Subtype/Square/Rect[150.3 160.6 220.3 210.6]/F 4/AP<</N 7 0 R>>>>",
         pdf_stream(appearance,
                    "/Type/XObject/Subtype/Form/BBox[0 0 70 50]/Resources<<"
                    "/XObject<</Fm 8 0 R>>/ExtGState<</Soft<</SMask<</S/Luminosity/G 9 0 R>>>>>>>>"),
         pdf_stream(group, "/Type/XObject/Subtype/Form/BBox[0 0 60 60]/Matrix[1 0 0 1 20 10]"
                           "/Group<</S/Transparency/I true>>"),
         pdf_stream(mask,
                    "/Type/XObject/Subtype/Form/BBox[0 0 70 50]/Group<</S/Transparency/CS/DeviceGray>>")});
}

void write_text_pdf(const QString& path)
{
    QByteArray content = "0 g BT\n";
    double y = FIXTURE_H_PT - 30;
    for (const char* font : {"/H", "/T"}) {
        for (int size : {5, 6, 8, 10, 12}) {
            for (int line = 0; line < 3; ++line) {
                content += QByteArray(font) + ' ' + QByteArray::number(size) + " Tf 1 0 0 1 14 " + num(y) +
                           " Tm (Sphinx of black quartz 0123456789) Tj\n";
                y -= size * 1.3;
            }
        }
    }
    content += "ET";
    write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                         page_object("4 0 R", "/Resources<</Font<</H 5 0 R/T 6 0 R>>>>"), pdf_stream(content),
                         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                         "<</Type/Font/Subtype/Type1/BaseFont/Times-Bold>>"});
}

} // namespace quillet::test
