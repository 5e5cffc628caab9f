#include "print_fixture.h"

#include "label_fixtures.h"
#include "printing/band_pipeline.h"
#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"
#include "printing/print_job.h"

#include <QFile>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>

namespace quillet::test {

namespace {

// Titles in text render mode 7 (text as a clip), each clipping a fill of the whole page, with their
// baselines 0.1 pt apart over more than a band's height at 203 dpi: some of them lie just below a cut
// between two bands wherever the page lands on the paper. Written by hand: QPdfWriter writes no text
// clip. The text is the clip, not a font the driver gets: the job sends the driver images only.
bool write_text_clip_fixture(const QString& path, double width_mm, double height_mm)
{
    const QByteArray w = QByteArray::number(width_mm * 72 / 25.4, 'f', 2);
    const QByteArray h = QByteArray::number(height_mm * 72 / 25.4, 'f', 2);
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "q BT /H 20 Tf 7 Tr 12 " + QByteArray::number(40 + i * 0.1, 'f', 1) +
                   " Td (Clip Title) Tj ET 0 g 0 0 " + w + " " + h + " re f Q\n";
    const QList<QByteArray> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Count 1/Kids[3 0 R]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + w + " " + h +
            "]/Contents 4 0 R/Resources<</Font<</H 5 0 R>>>>>>",
        "<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    };
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace

bool write_fixture(const QString& path, double width_mm, double height_mm, const QString& kind, bool marked,
                   const QString& tag)
{
    if (kind == QLatin1String("text-clip"))
        return write_text_clip_fixture(path, width_mm, height_mm);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(width_mm, height_mm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QRectF page(0, 0, writer.width(), writer.height());
    if (kind == QLatin1String("grey")) {
        // Grey levels from light to dark in bands down the page, and a dark block.
        for (int i = 0; i < 8; ++i) {
            const int level = 230 - 25 * i;
            painter.fillRect(QRectF(0, page.height() * i / 8, page.width(), page.height() / 8),
                             QColor(level, level, level));
        }
        painter.fillRect(QRectF(page.width() / 4, page.height() / 3, page.width() / 2, page.height() / 6),
                         QColor(20, 20, 20));
    } else if (kind == QLatin1String("four-up")) {
        // A sheet of four labels, 2 x 2: each a 95 x 140 mm frame inside its quarter with a
        // Code 128 of 0.25 mm modules saying which one it is ("LBL-1-9042" to "LBL-4-9042").
        const double mm = 72.0 / 25.4;
        for (int q = 0; q < 4; ++q) {
            const QPointF origin((q % 2) * page.width() / 2 + 4.1 * mm,
                                 (q / 2) * page.height() / 2 + 3.3 * mm);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawRect(QRectF(origin + QPointF(0.5, 0.5), QSizeF(95 * mm - 1, 140 * mm - 1)));
            double x = origin.x() + 24.3;
            bool bar = true;
            for (int m : code128_modules("LBL-" + QByteArray::number(q + 1) + "-9042")) {
                const double w = m * 0.25 * mm;
                if (bar)
                    painter.fillRect(QRectF(x, origin.y() + 60.7, w, 90), Qt::black);
                x += w;
                bar = !bar;
            }
        }
    } else if (kind == QLatin1String("label") || kind == QLatin1String("logo")) {
        // Bars of several widths off the device's grid, a frame and hairlines, all black on white.
        painter.setPen(QPen(Qt::black, 2));
        painter.drawRect(page.adjusted(6, 6, -6, -6));
        double x = 20.3;
        for (int i = 0; x < page.width() - 30; ++i) {
            const double w = 0.93 * (1 + i % 4);
            painter.fillRect(QRectF(x, 40.6, w, 110), Qt::black);
            x += w + 0.93 * (1 + (i * 7) % 3);
        }
        painter.setPen(QPen(Qt::black, 0.1));
        for (int row = 0; row < 6; ++row)
            painter.drawLine(QPointF(18, 200.37 + row * 31), QPointF(page.width() - 18, 200.37 + row * 31));
        if (kind == QLatin1String("logo")) {
            // A carrier's logo of flat colours under the bars.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(220, 30, 40));
            painter.drawEllipse(QRectF(30, 380, 60, 60));
            painter.fillRect(QRectF(100, 385, 80, 25), QColor(20, 60, 200));
            painter.fillRect(QRectF(100, 415, 80, 25), QColor(250, 200, 0));
        }
    } else {
        painter.fillRect(page, QColor(32, 64, 192));
        if (marked) {
            const double side = std::min(page.width(), page.height()) / 5;
            painter.fillRect(QRectF(0, 0, side, side), QColor(224, 32, 32));
        }
        if (!tag.isEmpty()) {
            // Inside the top-left quarter, clear of the points the checker samples.
            const size_t hash = qHash(tag);
            const double x = page.width() * (0.25 + 0.2 * double(hash % 1000) / 1000);
            const double y = page.height() * (0.25 + 0.2 * double(hash / 1000 % 1000) / 1000);
            painter.fillRect(QRectF(x, y, 4, 4), Qt::white);
        }
    }
    return painter.end();
}

bool write_reference(const QPrinter& printer, const QString& pdf, bool rotate_to_fit, const QString& path,
                     Ink ink)
{
    quillet::RasterDocument document(pdf);
    const quillet::RasterPage page = document.load_page(0);
    const quillet::DeviceGrid grid = quillet::device_grid(printer);
    const quillet::PagePlacement placement = quillet::place_page_for_job(grid, page.size_pt(), rotate_to_fit);
    QImage image;
    if (ink == Ink::colour) {
        quillet::render_page_into(page, {placement.zoom_x, placement.zoom_y, placement.quarter_turns}, image,
                                  quillet::default_band_layout());
    } else {
        const RenderGeometry geometry{placement.zoom_x, placement.zoom_y, placement.quarter_turns, ink};
        image = QImage(page.pixel_size(geometry), QImage::Format_RGB32);
        BandBuffers buffers;
        BandPipeline pipeline(page, geometry, default_band_layout(), buffers, [] {});
        QPainter painter(&image);
        while (pipeline.more()) {
            PageBand band = pipeline.take_next();
            for (const BandTile& tile : band.tiles)
                painter.drawImage(tile.x, band.top + tile.y, tile.image);
            pipeline.recycle(std::move(band));
        }
    }
    QFile place(path + QStringLiteral(".txt"));
    if (!image.save(path, "PPM") || !place.open(QIODevice::WriteOnly))
        return false;
    place.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(placement.position.x())
                    .arg(placement.position.y())
                    .arg(image.width())
                    .arg(image.height())
                    .arg(grid.dpi_x)
                    .arg(grid.dpi_y)
                    .toLatin1());
    return true;
}

} // namespace quillet::test
