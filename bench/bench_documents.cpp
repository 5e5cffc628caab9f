#include "bench_documents.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRandomGenerator>

namespace quillet::bench {

namespace {

void set_page(QPdfWriter& writer, QSizeF size_pt)
{
    writer.setPageLayout(QPageLayout(QPageSize(size_pt, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
}

QString paragraph(int seed)
{
    static const QStringList words = {
        "printer", "page",   "raster", "label",  "spool",  "margin", "centre", "paper", "copies", "driver",
        "queue",   "ink",    "toner",  "sheet",  "render", "scale",  "shrink", "fit",   "dots",   "inch",
        "image",   "stride", "pixel",  "colour", "line",   "column", "border", "font",  "glyph",  "stroke"};
    QRandomGenerator random{quint32(seed)};
    QString text;
    const int count = 70 + int(random.bounded(50));
    for (int i = 0; i < count; ++i) {
        QString word = words[int(random.bounded(quint32(words.size())))];
        if (i == 0)
            word[0] = word[0].toUpper();
        text += word + (i + 1 == count ? QStringLiteral(".") : QStringLiteral(" "));
    }
    return text;
}

} // namespace

QString write_text_document(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    const QSizeF a4(595, 842);
    set_page(writer, a4);
    QPainter painter(&writer);
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPointSizeF(10.5);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPointSizeF(16);
    heading.setBold(true);
    int seed = 1;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        double y = 60;
        painter.setFont(heading);
        painter.drawText(QRectF(60, y, 475, 30), Qt::AlignLeft, QStringLiteral("Chapter %1").arg(page + 1));
        y += 40;
        painter.setFont(body);
        while (y < 760) {
            const QRectF box(60, y, 475, 800 - y);
            QRectF used;
            painter.drawText(box, Qt::TextWordWrap | Qt::AlignJustify, paragraph(seed++), &used);
            y += used.height() + 10;
        }
        painter.drawText(QRectF(60, 800, 475, 20), Qt::AlignCenter, QString::number(page + 1));
    }
    painter.end();
    return path;
}

QString write_vector_page(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    set_page(writer, QSizeF(595, 842));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(7);
    auto value = [&](double low, double high) { return low + random.generateDouble() * (high - low); };
    // Like a map or a CAD sheet: many small curved shapes and thin strokes across the page.
    for (int i = 0; i < 8000; ++i) {
        QPainterPath path;
        QPointF at(value(20, 575), value(20, 822));
        path.moveTo(at);
        for (int k = 0; k < 3; ++k) {
            const QPointF next = at + QPointF(value(-25, 25), value(-25, 25));
            path.cubicTo(at + QPointF(value(-15, 15), value(-15, 15)),
                         next + QPointF(value(-15, 15), value(-15, 15)), next);
            at = next;
        }
        const QColor colour = QColor::fromHsv(int(random.bounded(360)), 160, 220, 255);
        if (i % 2 == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
        } else {
            painter.setPen(QPen(colour.darker(), value(0.2, 2.5)));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawPath(path);
    }
    painter.end();
    return path;
}

QString write_label(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    set_page(writer, QSizeF(288, 432));
    QPainter painter(&writer);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(QRectF(8, 8, 272, 416));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    painter.setFont(font);
    painter.drawText(QRectF(18, 18, 252, 80), Qt::TextWordWrap,
                     QStringLiteral("SHIP TO:\nMaria Example\nRua das Flores 123\n01000-000 Sao Paulo SP"));
    font.setPointSizeF(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(18, 110, 252, 50), Qt::AlignCenter, QStringLiteral("BR 0042 7"));
    // A code-128-like row of bars: many thin filled rectangles, the label printer's daily bread.
    QRandomGenerator random(42);
    double x = 24;
    while (x < 264) {
        const double w = 0.75 * (1 + random.bounded(4));
        painter.fillRect(QRectF(x, 180, w, 110), Qt::black);
        x += w + 0.75 * (1 + random.bounded(3));
    }
    painter.setPen(QPen(Qt::black, 1));
    for (int row = 0; row < 6; ++row)
        painter.drawLine(QPointF(18, 310 + row * 18), QPointF(270, 310 + row * 18));
    painter.end();
    return path;
}

QString write_poster(const QString& path, QSizeF size_pt)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    set_page(writer, size_pt);
    QPainter painter(&writer);
    const double unit = std::min(size_pt.width(), size_pt.height()) / 40;
    painter.setPen(QPen(Qt::black, unit / 4));
    painter.drawRect(QRectF(QPointF(unit, unit), size_pt - QSizeF(2 * unit, 2 * unit)));
    for (double x = 2 * unit; x < size_pt.width() - 2 * unit; x += 2 * unit)
        painter.drawLine(QPointF(x, 2 * unit), QPointF(x, size_pt.height() - 2 * unit));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(4 * unit);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(QPointF(0, 0), size_pt), Qt::AlignCenter, QStringLiteral("POSTER 42"));
    painter.end();
    return path;
}

QString write_many_pages(const QString& path, int pages)
{
    // QPdfWriter would take longer to write 10000 pages than the job takes to print them.
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets << out.size();
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray content =
        "BT /F 24 Tf 72 760 Td (Page of a long document) Tj ET 0 g 2 w 50 50 495 742 re S";
    object("<</Type/Catalog/Pages 2 0 R>>");
    QByteArray kids;
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(5 + p) + " 0 R ";
    object("<</Type/Pages/Count " + QByteArray::number(pages) + "/Kids[" + kids + "]>>");
    object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    object("<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream");
    for (int p = 0; p < pages; ++p)
        object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</Font<</F 3 0 R>>>>/Contents 4 0 "
               "R>>");
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return QString();
    return path;
}

QString write_nested_forms(const QString& path, int depth)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets << out.size();
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto stream = [](const QByteArray& dict, const QByteArray& data) {
        return "<<" + dict + "/Length " + QByteArray::number(data.size()) + ">>stream\n" + data +
               "\nendstream";
    };
    const QByteArray form = "/Type/XObject/Subtype/Form/BBox[0 0 595 842]";
    object("<</Type/Catalog/Pages 2 0 R>>");
    object("<</Type/Pages/Count 1/Kids[3 0 R]>>");
    object(
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</XObject<</X 5 0 R>>>>/Contents 4 0 R>>");
    object(stream({}, "/X Do"));
    for (int k = 0; k < depth; ++k)
        object(stream(form + "/Resources<</XObject<</X " + QByteArray::number(6 + k) + " 0 R>>>>",
                      "/X Do /X Do"));
    object(stream(form, "0 g 100 100 200 200 re f"));
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return QString();
    return path;
}

} // namespace quillet::bench
