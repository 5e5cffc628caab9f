// Pages whose clips once broke the band render: text used as a clip with its baseline where a band's
// cut makes the clip miss the band, a path clip with an empty second rectangle, and a rectangle clip
// millions of dots across. Each prints through the real job to a PdfFormat printer and must end
// cleanly with its content: the dots MuPDF's own render draws in the same bands (which crashed on the
// same pages), with the area that must be black black.
#include "pdf_readback.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr double PAGE_W_PT = 288;
constexpr double PAGE_H_PT = 432;

// A 4 x 6 in page that draws content, with Helvetica as /H.
QString write_page(const QString& path, const QByteArray& content)
{
    return write_raw_pdf(path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                                "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Contents 4 0 R"
                                "/Resources<</Font<</H 5 0 R>>>>>>",
                                pdf_stream(content), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"});
}

// The share of dark dots among those whose centres lie in area_pt (points from the page's top-left).
double dark_share(const QImage& rgb888, const QRectF& area_pt, int dpi)
{
    const double scale = dpi / 72.0;
    const QRect area(
        QPoint(qCeil(area_pt.left() * scale - 0.5), qCeil(area_pt.top() * scale - 0.5)),
        QPoint(qCeil(area_pt.right() * scale - 0.5) - 1, qCeil(area_pt.bottom() * scale - 0.5) - 1));
    qint64 dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = rgb888.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            dark += line[3 * x] + line[3 * x + 1] + line[3 * x + 2] < 3 * 128 ? 1 : 0;
    }
    return area.isEmpty() ? 0 : double(dark) / (qint64(area.width()) * area.height());
}

} // namespace

class PrintHostileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostile_clips_print_their_content_data();
    void hostile_clips_print_their_content();

private:
    QString dir_;
};

void PrintHostileTest::initTestCase()
{
    dir_ = make_temp_dir();
}

void PrintHostileTest::hostile_clips_print_their_content_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRectF>("black_pt"); // from the page's top-left corner

    // The page filled black through the text of a title (render mode 7), then a square after the
    // clip. At 300 dpi these baselines put the title just below the cut between two bands, so that
    // the band above renders with the clip's area empty.
    const QRectF square(200, 372, 40, 40);
    for (const char* baseline : {"314.6", "315.1", "316.2"}) {
        QTest::addRow("text clip, baseline %s pt, 300 dpi", baseline)
            << QByteArray("q BT /H 24 Tf 7 Tr 36 ") + baseline +
                   " Td (Clip Title) Tj ET 0 g 0 0 288 432 re f Q 0 g 200 20 40 40 re f"
            << 300 << square;
    }
    QTest::newRow("text clip under a rectangle clip, 600 dpi")
        << QByteArray("q 20 20 250 400 re W n BT /H 30 Tf 7 Tr 30 180 Td (Clip) Tj ET 0 g 0 0 288 432 re f Q "
                      "0 g 200 20 40 40 re f")
        << 600 << square;

    // A thin rectangle and an empty one as one clip path: the strip shows wherever it lies.
    const QByteArray degenerate = "q 100 100 4 100 re 100 100 0 0 re W n 0 g 0 0 288 432 re f Q";
    for (int dpi : {203, 600, 1200})
        QTest::addRow("degenerate clip, %d dpi", dpi) << degenerate << dpi << QRectF(100.5, 232.5, 3, 99);
    QTest::newRow("degenerate clip stroked through, 300 dpi")
        << QByteArray("q 150 20 4 380 re 150 20 0 0 re W n 0 g 20 w 0 216 m 288 216 l S Q") << 300
        << QRectF(150.5, 207, 3, 18);

    // A rectangle clip about 1.7 billion dots across at 600 dpi.
    QTest::newRow("huge clip, 600 dpi")
        << QByteArray("q -100000000 -100000000 200000000 200000000 re W n 0 g 50 50 100 100 re f Q") << 600
        << QRectF(50.5, 282.5, 99, 99);
}

void PrintHostileTest::hostile_clips_print_their_content()
{
    QFETCH(QByteArray, content);
    QFETCH(int, dpi);
    QFETCH(QRectF, black_pt);
    const QString source = write_page(dir_ + QStringLiteral("/hostile.pdf"), content);

    const QImage printed = print_on_label_paper(source, dpi);
    QVERIFY(!printed.isNull());
    QCOMPARE(dark_share(printed, black_pt, dpi), 1.0);
    const QImage reference = mupdf_render(source, 0, dpi, Edges::print);
    QCOMPARE(printed.size(), reference.size());
    QVERIFY(printed == reference);
}

QTEST_MAIN(PrintHostileTest)
#include "test_print_hostile.moc"
