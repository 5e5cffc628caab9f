#include "print_fixture.h"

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

bool write_fixture(const QString& path, double width_mm, double height_mm, const QString& kind, bool marked,
                   const QString& tag)
{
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
    } else if (kind == QLatin1String("label")) {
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

bool write_reference(const QPrinter& printer, const QString& pdf, bool rotate_to_fit, const QString& path)
{
    quillet::RasterDocument document(pdf);
    const quillet::RasterPage page = document.load_page(0);
    const quillet::DeviceGrid grid = quillet::device_grid(printer);
    const quillet::PagePlacement placement = quillet::place_page_for_job(grid, page.size_pt(), rotate_to_fit);
    QImage image;
    quillet::render_page_into(page, {placement.zoom_x, placement.zoom_y, placement.quarter_turns}, image,
                              quillet::default_band_layout());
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
