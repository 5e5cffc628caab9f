// The rasteriser on its own: its pixels against MuPDF's plain render of the page with the same edge
// settings and bands, however many threads share the bands out.
#include "fixtures.h"
#include "pdf_readback.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include "printing/page_rasteriser.h"

#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// The first pixel where two images differ, for a readable failure; empty when they are equal.
QString first_difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("size %1 x %2 against %3 x %4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return QString();
}

} // namespace

class PageRasteriserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dir_ = make_temp_dir(); }
    void bands_on_any_threads_give_the_plain_render_data();
    void bands_on_any_threads_give_the_plain_render();

private:
    QString dir_;
};

void PageRasteriserTest::bands_on_any_threads_give_the_plain_render_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("band_rows");
    QTest::addColumn<int>("dpi");
    // The page's frame, diagonal and page number cross many band boundaries.
    QTest::newRow("one band, one thread") << 1 << 100000 << 203;
    QTest::newRow("bands of 7 rows on one thread") << 1 << 7 << 203;
    QTest::newRow("bands of 7 rows on 3 threads") << 3 << 7 << 203;
    QTest::newRow("bands of 64 rows on 8 threads") << 8 << 64 << 300;
    QTest::newRow("more threads than bands") << 16 << 500 << 203;
    QTest::newRow("the job's own layout") << 0 << PRINT_BAND_ROWS << 300;
}

void PageRasteriserTest::bands_on_any_threads_give_the_plain_render()
{
    QFETCH(int, threads);
    QFETCH(int, band_rows);
    QFETCH(int, dpi);
    const QString source = make_pdf(dir_ + QStringLiteral("/bands.pdf"), {a5_pt()});
    RasterDocument document(source);
    QImage image;
    if (threads == 0)
        render_page_into(document.load_page(0), dpi, image);
    else
        render_page_into(document.load_page(0), dpi, image, BandLayout{threads, band_rows});
    QCOMPARE(image.format(), QImage::Format_RGB32);
    const QImage reference = mupdf_render(source, 0, dpi, Edges::print, band_rows);
    const QString difference = first_difference(image.convertToFormat(QImage::Format_RGB888), reference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(PageRasteriserTest)
#include "test_page_rasteriser.moc"
