// Labels as a thermal printer gets them: the print job's page read back from a real PdfFormat
// printer's output exactly as the device receives it (1:1 on its pixels, also when the label is
// shrunk onto smaller stock), turned into 1 bit by error diffusion as label drivers do, then checked
// for ragged bars, readable codes and hairlines that survive.
#include "label_fixtures.h"
#include "pdf_readback.h"
#include "printing/print_job.h"
#include "test_env.h"

#include <QHash>
#include <QPageLayout>
#include <QPrinter>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr int DPI = 203;

// Of the pixel rows wholly inside a barcode's bars (with its quiet zones), the share that differs
// from the commonest one. A crisp barcode has 0: every row across it is the same row of bars. PX is
// the image's pixels a point.
double ragged_rows(const QImage& bilevel, const LabelLayout::Barcode& barcode, double PX)
{
    const double quiet = 10 * barcode.module_pt;
    const int x0 = std::max(0, int(std::floor((barcode.bars_pt.left() - quiet) * PX)));
    const int x1 = std::min(bilevel.width(), int(std::ceil((barcode.bars_pt.right() + quiet) * PX)));
    const int y0 = int(std::ceil(barcode.bars_pt.top() * PX));
    const int y1 = int(std::floor(barcode.bars_pt.bottom() * PX));
    QHash<QByteArray, int> counts;
    for (int y = y0; y < y1; ++y)
        ++counts[QByteArray(reinterpret_cast<const char*>(bilevel.constScanLine(y)) + x0, x1 - x0)];
    int commonest = 0;
    for (int count : counts)
        commonest = std::max(commonest, count);
    return 1.0 - double(commonest) / (y1 - y0);
}

// The positions along a hairline (columns of a horizontal one, rows of a vertical one) where no
// black pixel lies within a pixel of it.
int hairline_gaps(const QImage& bilevel, const QLineF& line_pt, double PX)
{
    const bool horizontal = line_pt.y1() == line_pt.y2();
    const double across = (horizontal ? line_pt.y1() : line_pt.x1()) * PX;
    const int from = int(std::ceil((horizontal ? line_pt.x1() : line_pt.y1()) * PX)) + 1;
    const int to = int(std::floor((horizontal ? line_pt.x2() : line_pt.y2()) * PX)) - 1;
    int gaps = 0;
    for (int along = from; along < to; ++along) {
        bool black = false;
        for (int a = int(std::floor(across)) - 1; a <= int(std::floor(across)) + 1; ++a)
            black = black ||
                    (horizontal ? bilevel.pixelColor(along, a) : bilevel.pixelColor(a, along)) == Qt::black;
        gaps += black ? 0 : 1;
    }
    return gaps;
}

} // namespace

class LabelPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void label_prints_crisp_and_readable_data();
    void label_prints_crisp_and_readable();

private:
    QString dir_;
    QString label_;
    LabelLayout layout_;
};

void LabelPrintTest::initTestCase()
{
    dir_ = make_temp_dir();
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    label_ = dir_ + QStringLiteral("/label.pdf");
    if (!write_label_pdf(label_, &layout_))
        QSKIP("qrencode is missing (Debian's qrencode)");
}

void LabelPrintTest::label_prints_crisp_and_readable_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<bool>("crisp"); // bars without ragged rows, hairlines without gaps

    const QPageSize label_paper(QSizeF(4, 6), QPageSize::Inch);
    QTest::newRow("4x6 in label on 4x6 in paper") << "printed" << label_paper << true;
    // Rendered at the shrunk size, not resampled: as crisp as the label at true size.
    QTest::newRow("4x6 in label shrunk onto 100x150 mm paper")
        << "printed-shrunk" << QPageSize(QSizeF(100, 150), QPageSize::Millimeter) << true;
    // The same label with anti-aliased edges, as a screen render would have it: the checks above
    // must see the ragged bars and broken hairlines it gives once diffused to 1 bit.
    QTest::newRow("anti-aliased render, for contrast") << "smooth" << label_paper << false;
}

void LabelPrintTest::label_prints_crisp_and_readable()
{
    QFETCH(QString, route);
    QFETCH(QPageSize, paper);
    QFETCH(bool, crisp);

    QImage page;
    double px = DPI / 72.0;
    if (route == QLatin1String("smooth")) {
        page = mupdf_render(label_, 0, DPI, Edges::smooth, 0);
    } else {
        const QString output = dir_ + QStringLiteral("/label-") + route + QStringLiteral(".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setResolution(DPI);
        printer.setPageLayout(
            QPageLayout(paper, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
        printer.setFullPage(false);
        print_pdf_on_printer(printer, label_, 1, nullptr);
        const QList<ReadbackPage> pages = read_placed_images(output);
        QCOMPARE(pages.size(), 1);
        // What the driver is handed, pixel for pixel on its own dots.
        const DevicePage device = assemble_device_page(pages[0], DPI);
        QVERIFY2(device.problem.isEmpty(), qPrintable(device.problem));
        page = device.image;
        if (route == QLatin1String("printed")) {
            QCOMPARE(page.size(), QSize(812, 1218));
        } else {
            // 283 x 425 pt of paper (whole points): shrunk to its width.
            QCOMPARE(page.size(), QSize(798, 1197));
            px *= printer.pageLayout().paintRect(QPageLayout::Point).width() / 288.0;
        }
    }
    const QImage bilevel = floyd_steinberg(page);

    QStringList expected{QStringLiteral("QR-Code:") + QString::fromLatin1(layout_.qr_text)};
    for (const LabelLayout::Barcode& barcode : layout_.barcodes)
        expected << QStringLiteral("CODE-128:") + QString::fromLatin1(barcode.text);
    expected.sort();
    if (route != QLatin1String("smooth"))
        QCOMPARE(zbar_symbols(bilevel, dir_), expected);

    for (const LabelLayout::Barcode& barcode : layout_.barcodes) {
        const double ragged = ragged_rows(bilevel, barcode, px);
        QVERIFY2(crisp ? ragged == 0.0 : ragged > 0.5, qPrintable(QStringLiteral("%1: %2 % of rows ragged")
                                                                      .arg(QString::fromLatin1(barcode.text))
                                                                      .arg(ragged * 100)));
    }
    for (const LabelLayout::Hairline& hairline : layout_.hairlines) {
        const int gaps = hairline_gaps(bilevel, hairline.line_pt, px);
        QVERIFY2(crisp ? gaps == 0 : gaps > 0, qPrintable(QStringLiteral("%1 gaps in a hairline").arg(gaps)));
    }
}

QTEST_MAIN(LabelPrintTest)
#include "test_label_print.moc"
