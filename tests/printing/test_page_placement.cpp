// Where a page goes on a printer's pixel grid, for grids no Linux print engine has (horizontal and
// vertical resolutions that differ): true size or one shrink factor, centred, whole device pixels
// within one pixel of the exact rectangle, and a pixel size that is MuPDF's own for the render.
#include "pdf_readback.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"

#include <QtTest>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

class PagePlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dir_ = make_temp_dir(); }
    void page_lands_on_whole_device_pixels_within_one_of_the_exact_rectangle_data();
    void page_lands_on_whole_device_pixels_within_one_of_the_exact_rectangle();

private:
    QString dir_;
};

void PagePlacementTest::page_lands_on_whole_device_pixels_within_one_of_the_exact_rectangle_data()
{
    QTest::addColumn<QSizeF>("page_pt");
    QTest::addColumn<int>("dpi_x");
    QTest::addColumn<int>("dpi_y");
    QTest::addColumn<QRectF>("printable_pt"); // on the paper, in points
    QTest::addColumn<int>("quarter_turns");
    QTest::addColumn<double>("shrink"); // expected factor; 1: true size

    const QRectF a4(0, 0, 595, 842);
    const QRectF a4_margins(14.17, 28.35, 566.5, 785.3);
    QTest::newRow("A5 on A4 at 300 x 600 dpi: true size on both axes")
        << QSizeF(419.53, 595.28) << 300 << 600 << a4_margins << 0 << 1.0;
    QTest::newRow("landscape A4 on A4 at 600 x 300 dpi: one factor, from the width")
        << QSizeF(841.89, 595.28) << 600 << 300 << a4_margins << 0 << a4_margins.width() / 841.89;
    QTest::newRow("true A4 on whole-point A4 at 300 dpi: overhangs 0.6 px a side, kept")
        << QSizeF(595.276, 841.89) << 300 << 300 << a4 << 0 << 1.0;
    QTest::newRow("the same at 600 dpi: 1.1 px a side, shrunk")
        << QSizeF(595.276, 841.89) << 600 << 600 << a4 << 0 << 595.0 / 595.276;
    QTest::newRow("a page 1 pt wider than the paper at 300 dpi: overhangs 2.1 px a side, shrunk")
        << QSizeF(596, 842) << 300 << 300 << a4 << 0 << 595.0 / 596.0;
    QTest::newRow("6 x 4 in turned onto 4 x 6 in at 203 x 406 dpi: true size")
        << QSizeF(432, 288) << 203 << 406 << QRectF(0, 0, 288, 432) << 1 << 1.0;
    QTest::newRow("200 x 200 in at 203 dpi onto 4 x 6 in: the label's pixels, not the page's")
        << QSizeF(14400, 14400) << 203 << 203 << QRectF(0, 0, 288, 432) << 0 << 288.0 / 14400;
}

void PagePlacementTest::page_lands_on_whole_device_pixels_within_one_of_the_exact_rectangle()
{
    QFETCH(QSizeF, page_pt);
    QFETCH(int, dpi_x);
    QFETCH(int, dpi_y);
    QFETCH(QRectF, printable_pt);
    QFETCH(int, quarter_turns);
    QFETCH(double, shrink);

    const double kx = dpi_x / 72.0;
    const double ky = dpi_y / 72.0;
    const DeviceGrid grid{dpi_x, dpi_y,
                          QRectF(printable_pt.x() * kx, printable_pt.y() * ky, printable_pt.width() * kx,
                                 printable_pt.height() * ky)};
    const PagePlacement placement = place_page(grid, page_pt, quarter_turns);
    QCOMPARE(placement.quarter_turns, quarter_turns);
    QVERIFY2(std::abs(placement.shrink - shrink) < 1e-9,
             qPrintable(QStringLiteral("shrink %1, expected %2").arg(placement.shrink).arg(shrink)));

    // The exact rectangle: the page turned, at true size or shrunk, centred on the printable one.
    const QSizeF turned = quarter_turns % 2 ? page_pt.transposed() : page_pt;
    const QSizeF exact(turned.width() * kx * shrink, turned.height() * ky * shrink);
    const QRectF expected(grid.printable.center() - QPointF(exact.width(), exact.height()) / 2, exact);
    const QString off = more_than_a_pixel_off(QRect(placement.position, placement.pixels), expected);
    QVERIFY2(off.isEmpty(), qPrintable(off));

    // MuPDF renders a page of that size at that geometry to exactly the placed pixels, so nothing
    // is cut or padded on the way to the device.
    const QString source = write_sized_pdf(dir_ + QStringLiteral("/sized.pdf"), page_pt);
    RasterDocument document(source);
    const RasterPage page = document.load_page(0);
    QCOMPARE(page.pixel_size(RenderGeometry{placement.zoom_x, placement.zoom_y, placement.quarter_turns}),
             placement.pixels);
}

QTEST_MAIN(PagePlacementTest)
#include "test_page_placement.moc"
