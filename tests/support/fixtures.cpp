/*
 * Makes PDF and raw files for tests and tells from a view's pixels whether a page has been
 * painted, by counting the dark pixels that make_pdf's drawing leaves.
 */
#include "fixtures.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace quillet::test {

QString make_pdf(const QString& path, const QList<QSizeF>& page_sizes_pt)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so page sizes serve directly as
    // coordinates.
    writer.setResolution(72);
    auto layout_for = [](QSizeF size) {
        return QPageLayout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    };
    // The first page starts with the painter, so its layout must be set before. An empty list
    // falls back to A4 and gives one blank page.
    writer.setPageLayout(layout_for(page_sizes_pt.value(0, a4_pt())));
    QPainter painter(&writer);
    for (int i = 0; i < page_sizes_pt.size(); ++i) {
        if (i > 0) {
            // Set before newPage() so that it applies to the page about to start.
            writer.setPageLayout(layout_for(page_sizes_pt[i]));
            writer.newPage();
        }
        const QRectF page(QPointF(0, 0), page_sizes_pt[i]);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawRect(page.adjusted(4, 4, -4, -4));
        painter.drawLine(page.topLeft(), page.bottomRight());
        QFont font = painter.font();
        font.setPointSizeF(qMin(page.width(), page.height()) / 6);
        painter.setFont(font);
        painter.drawText(page, Qt::AlignCenter, QString::number(i + 1));
    }
    // Finishes the PDF before the caller opens it.
    painter.end();
    return path;
}

QString write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

bool shows_page_drawing(const QAbstractScrollArea* view)
{
    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            dark += row[x] < 128;
    }
    return dark >= 40;
}

} // namespace quillet::test
