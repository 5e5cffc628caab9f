// What a print render draws, read back from a real PdfFormat printer's output: annotations and
// layers by their print usage, black-and-white images that stay black and white, bars as wide as they
// are drawn, hairlines that stay whole and text of its true weight.
#include "label_fixtures.h"
#include "pdf_readback.h"
#include "printing/print_job.h"
#include "render_fixtures.h"
#include "test_env.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

// Prints small generated PDFs through print_on_label_paper and checks the pixels that come back,
// either by counting (grey pixels, dark runs, gaps) or by exact equality with a render from
// mupdf_render. Qt Test runs initTestCase first; it prints the usage fixture once and writes the
// barcode fixture, and the later slots read both from members without changing them. The counting
// helpers read three bytes a pixel and convert nothing. Rows named "for contrast" put a render
// through a check that it has to fail, which proves the check can see the difference. LabelImage
// is a metatype because QFETCH carries it in a QVariant.
Q_DECLARE_METATYPE(quillet::test::LabelImage)

namespace {

// What the job draws, or MuPDF's own render for comparison.
QImage page_image(const QString& source, int dpi, const QString& route)
{
    // The names must match exactly: any other text, "touched" included, gets the render at the end
    // of the function.
    if (route == QLatin1String("printed"))
        return print_on_label_paper(source, dpi);
    if (route == QLatin1String("MuPDF print render"))
        return mupdf_render(source, 0, dpi, Edges::print);
    return mupdf_render(source, 0, dpi, Edges::touched);
}

// There is no tolerance, because one smoothed pixel is enough to matter to the callers: (1, 1, 1)
// is not black, and pure red (255, 0, 0) fails too because its channels differ.
bool is_black_or_white(const uchar* rgb)
{
    return rgb[0] == rgb[1] && rgb[1] == rgb[2] && (rgb[0] == 0 || rgb[0] == 255);
}

// The offset 3 * x holds only for a packed three-byte format, so the caller must pass such an
// image. An image without pixels also gives 0, so a zero says something only together with the
// size.
int grey_pixels(const QImage& rgb888)
{
    int grey = 0;
    for (int y = 0; y < rgb888.height(); ++y) {
        const uchar* line = rgb888.constScanLine(y);
        for (int x = 0; x < rgb888.width(); ++x)
            grey += is_black_or_white(line + 3 * x) ? 0 : 1;
    }
    return grey;
}

// The three channels together must stay below 384, a mean below 128: (127, 128, 128) is dark and
// (128, 128, 128) is not. The position is not checked, so x and y must lie inside the image.
bool dark(const QImage& rgb888, int x, int y)
{
    const uchar* p = rgb888.constScanLine(y) + 3 * x;
    return p[0] + p[1] + p[2] < 3 * 128;
}

// The result runs from 0 to 1. Width and height are multiplied as doubles, so the pixel count
// cannot overflow an int.
double dark_share(const QImage& rgb888)
{
    qint64 count = 0;
    for (int y = 0; y < rgb888.height(); ++y) {
        for (int x = 0; x < rgb888.width(); ++x)
            count += dark(rgb888, x, y) ? 1 : 0;
    }
    return double(count) / (double(rgb888.width()) * rgb888.height());
}

// The area must lie inside the image and hold at least one pixel, since the sums are divided by
// its size. QRect's right and bottom are the last pixels inside it, hence the <= in both loops.
QColor mean_colour(const QImage& rgb888, const QRect& area)
{
    qint64 r = 0, g = 0, b = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const uchar* p = rgb888.constScanLine(y) + 3 * x;
            r += p[0];
            g += p[1];
            b += p[2];
        }
    }
    const qint64 n = qint64(area.width()) * area.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// The dark runs of row y between x0 and x1, as [first, last + 1) pixel columns.
QList<QPair<int, int>> dark_runs(const QImage& rgb888, int y, int x0, int x1)
{
    QList<QPair<int, int>> runs;
    for (int x = x0; x < x1; ++x) {
        if (!dark(rgb888, x, y))
            continue;
        const int start = x;
        // Stops on the first light column or at x1, so a run that reaches x1 is cut there. With
        // columns 4 to 6 dark the pair is (4, 7), and the outer loop goes on at 8 because 7 is
        // already known to be light.
        while (x < x1 && dark(rgb888, x, y))
            ++x;
        runs << qMakePair(start, x);
    }
    return runs;
}

} // namespace

// A slot ending in _data fills the table of the slot named without it. Qt Test calls it after
// initTestCase, so the usage rows can be built from the list that initTestCase fills.
class PrintRenderingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void annotations_and_layers_print_by_their_print_usage_data();
    void annotations_and_layers_print_by_their_print_usage();
    void usage_page_prints_as_mupdfs_print_render();
    void clipped_content_prints_as_mupdfs_print_render_data();
    void clipped_content_prints_as_mupdfs_print_render();
    void black_and_white_images_print_without_grey_data();
    void black_and_white_images_print_without_grey();
    void continuous_tone_images_keep_smoothing_data();
    void continuous_tone_images_keep_smoothing();
    void bars_keep_their_drawn_width_data();
    void bars_keep_their_drawn_width();
    void barcodes_scan_at_203_dpi();
    void hairlines_stay_whole_data();
    void hairlines_stay_whole();
    void text_keeps_its_weight_data();
    void text_keeps_its_weight();

private:
    QString dir_;
    QString usage_pdf_;
    // Each usage row carries just an index into this list, so its order must not change once the
    // rows exist.
    QList<UsageCase> usage_cases_;
    QImage usage_printed_;
    QImage usage_on_screen_;
    QString barcode_pdf_;
    QList<Barcode> barcodes_;
};

void PrintRenderingTest::initTestCase()
{
    dir_ = make_temp_dir();
    usage_pdf_ = dir_ + QStringLiteral("/usage.pdf");
    usage_cases_ = write_usage_pdf(usage_pdf_);
    usage_printed_ = print_on_label_paper(usage_pdf_, 203);
    // 4 x 6 in at 203 dpi is 812 x 1218. If this fails, Qt Test runs none of the other slots,
    // which would measure at wrong places.
    QCOMPARE(usage_printed_.size(), QSize(812, 1218));
    // The same 203 dpi as the print, so that one pixel area serves for both images.
    usage_on_screen_ = mupdf_render(usage_pdf_, 0, 203, Edges::smooth, 0);
    barcode_pdf_ = dir_ + QStringLiteral("/barcodes.pdf");
    barcodes_ = write_barcode_pdf(barcode_pdf_);
}

void PrintRenderingTest::annotations_and_layers_print_by_their_print_usage_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < usage_cases_.size(); ++i)
        QTest::newRow(usage_cases_[i].name.constData()) << int(i);
}

void PrintRenderingTest::annotations_and_layers_print_by_their_print_usage()
{
    QFETCH(int, index);
    const UsageCase& c = usage_cases_[index];
    const double px = 203 / 72.0;
    // The 8 pt taken off each side, about 22 px at 203 dpi, keep edge pixels out of the mean.
    const QRectF inner = c.rect_pt.adjusted(8, 8, -8, -8);
    // Rounds inward: a left side at 10 pt is 28.2 px and starts at 29, a right side at 100 pt is
    // 281.9 px and ends at 281. Both corners belong to the area, as mean_colour expects.
    const QRect area(QPoint(int(std::ceil(inner.left() * px)), int(std::ceil(inner.top() * px))),
                     QPoint(int(inner.right() * px), int(inner.bottom() * px)));
    const auto shows = [&](const QImage& image) {
        const QColor mean = mean_colour(image, area);
        const bool white = mean.red() > 250 && mean.green() > 250 && mean.blue() > 250;
        const bool own = std::abs(mean.red() - c.colour.red()) < 40 &&
                         std::abs(mean.green() - c.colour.green()) < 40 &&
                         std::abs(mean.blue() - c.colour.blue()) < 40;
        if (!white && !own)
            qWarning() << "neither white nor its colour:" << mean;
        // A very pale case colour could pass both tests, so a white mean never counts as showing
        // it.
        return own && !white;
    };
    QCOMPARE(shows(usage_printed_), c.prints);
    // The screen's usage draws the same page otherwise, so each case tells the two usages apart or
    // holds in both.
    QCOMPARE(shows(usage_on_screen_), c.on_screen);
}

void PrintRenderingTest::usage_page_prints_as_mupdfs_print_render()
{
    // In bands as the job draws them: the clip of an annotation's appearance misses most of them.
    const QImage reference = mupdf_render(usage_pdf_, 0, 203, Edges::print);
    // Compared first because a failure here prints both sizes, while the QVERIFY after it can say
    // only that the images differ.
    QCOMPARE(usage_printed_.size(), reference.size());
    QVERIFY(usage_printed_ == reference);
}

void PrintRenderingTest::clipped_content_prints_as_mupdfs_print_render_data()
{
    QTest::addColumn<bool>("transparent_annotation");
    QTest::addColumn<int>("dpi");
    for (int dpi : {203, 600})
        QTest::addRow("clips at %d dpi", dpi) << false << dpi;
    QTest::newRow("clips under a page group, and a transparent annotation") << true << 203;
}

void PrintRenderingTest::clipped_content_prints_as_mupdfs_print_render()
{
    QFETCH(bool, transparent_annotation);
    QFETCH(int, dpi);
    // The rows share this path and each writes it anew, so both renders of a row must be made
    // before the next row begins.
    const QString source = dir_ + QStringLiteral("/clips.pdf");
    write_clip_pdf(source, transparent_annotation);
    const QImage printed = print_on_label_paper(source, dpi);
    // In bands, as above: most clips miss most bands.
    const QImage reference = mupdf_render(source, 0, dpi, Edges::print);
    QCOMPARE(printed.size(), reference.size());
    QVERIFY(printed == reference);
}

void PrintRenderingTest::black_and_white_images_print_without_grey_data()
{
    QTest::addColumn<LabelImage>("kind");
    QTest::addColumn<int>("dpi");
    for (int dpi : {203, 250, 300, 400, 600})
        QTest::addRow("1-bit image at %d dpi", dpi) << LabelImage::one_bit << dpi;
    // One resolution where the image is reduced and one where it is enlarged are enough for the
    // other kinds; the 1-bit image takes the whole range.
    for (int dpi : {203, 400}) {
        QTest::addRow("image mask at %d dpi", dpi) << LabelImage::image_mask << dpi;
        QTest::addRow("8-bit grey image of black and white at %d dpi", dpi)
            << LabelImage::eight_bit_grey << dpi;
        QTest::addRow("8-bit RGB image of black and white at %d dpi", dpi)
            << LabelImage::eight_bit_rgb << dpi;
    }
}

void PrintRenderingTest::black_and_white_images_print_without_grey()
{
    QFETCH(LabelImage, kind);
    QFETCH(int, dpi);
    // The kind is part of the name, so different kinds keep separate files, while the rows of one
    // kind rewrite theirs with the same content.
    const QString source = dir_ + QStringLiteral("/image-label-%1.pdf").arg(int(kind));
    const double source_dark = write_image_label_pdf(source, kind);

    const QImage printed = print_on_label_paper(source, dpi);
    QCOMPARE(printed.size(), QSize(4 * dpi, 6 * dpi));
    const int grey = grey_pixels(printed);
    const QImage smoothed = mupdf_render(source, 0, dpi, Edges::print);
    const int smoothed_grey = grey_pixels(smoothed);
    // Used only for the percentage in the log; the checks below work on whole counts and shares.
    const double pixels = double(printed.width()) * printed.height();
    qInfo("%d dpi: %d grey pixels printed; MuPDF's smoothing gives %.2f %%", dpi, grey,
          100.0 * smoothed_grey / pixels);
    QCOMPARE(grey, 0);
    if (dpi != 300) // the fixture shows the fault wherever the image is scaled
        QVERIFY(smoothed_grey > 0);
    // Scaled by sampling, the picture keeps its black share and its barcode.
    QVERIFY2(
        std::abs(dark_share(printed) - source_dark) < 0.01,
        qPrintable(QStringLiteral("dark share %1 against %2").arg(dark_share(printed)).arg(source_dark)));
    // Stands after the pixel checks, so these have already been made on a machine without the
    // scanner.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    // The whole list is compared: no symbol, a second one or a misread text each fail.
    QCOMPARE(zbar_symbols(printed, dir_), QStringList{QStringLiteral("CODE-128:") + LABEL_IMAGE_TEXT});
}

void PrintRenderingTest::continuous_tone_images_keep_smoothing_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("reduced, 203 dpi") << 203;
    QTest::newRow("enlarged, 400 dpi") << 400;
}

void PrintRenderingTest::continuous_tone_images_keep_smoothing()
{
    QFETCH(int, dpi);
    const QString source = dir_ + QStringLiteral("/image-label-ramp.pdf");
    write_image_label_pdf(source, LabelImage::continuous_tone);
    const QImage printed = print_on_label_paper(source, dpi);
    QCOMPARE(printed.size(), QSize(4 * dpi, 6 * dpi));
    // Exact equality shows that the handling of black-and-white images leaves this one alone:
    // sampling it without smoothing would change pixels at either resolution.
    QVERIFY(printed == mupdf_render(source, 0, dpi, Edges::print));
}

void PrintRenderingTest::bars_keep_their_drawn_width_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("true_width"); // every bar edge within half a dot of its place
    for (int dpi : {203, 300, 600})
        QTest::addRow("printed at %d dpi", dpi) << "printed" << dpi << true;
    // MuPDF's level 0 widens every bar by about a dot: the checks must see that.
    QTest::newRow("every touched pixel filled, for contrast") << "touched" << 203 << false;
}

void PrintRenderingTest::bars_keep_their_drawn_width()
{
    QFETCH(QString, route);
    QFETCH(int, dpi);
    QFETCH(bool, true_width);
    const QImage image = page_image(barcode_pdf_, dpi, route);
    QCOMPARE(image.size(), QSize(4 * dpi, 6 * dpi));
    QCOMPARE(grey_pixels(image), 0);
    const double px = dpi / 72.0;
    for (const Barcode& barcode : barcodes_) {
        const QList<QPair<double, double>> bars =
            bar_edges(barcode.modules, barcode.module_pt, barcode.bars_pt.left());
        // Ten pixels more on each side let a widened outer bar be seen at its full width instead
        // of being cut at the edge of the search.
        const int x0 = int(barcode.bars_pt.left() * px) - 10;
        const int x1 = int(barcode.bars_pt.right() * px) + 10;
        // One row is left out at the top and one or two at the bottom, where a bar may cover a
        // pixel row only in part.
        const int top = int(std::ceil(barcode.bars_pt.top() * px)) + 1;
        const int bottom = int(barcode.bars_pt.bottom() * px) - 1;
        const QList<QPair<int, int>> runs = dark_runs(image, (top + bottom) / 2, x0, x1);
        for (int y = top; y < bottom; ++y)
            QCOMPARE(dark_runs(image, y, x0, x1), runs); // every row across the code is the same row

        // A space that closes up joins two bars into one run.
        if (true_width)
            QCOMPARE(runs.size(), bars.size());
        // Unequal counts start at 1 dot, above the limit of 0.5 + 1/128, so a closed space counts
        // as a misplaced edge even if the pairs compared below happen to lie close.
        double worst = runs.size() == bars.size() ? 0 : 1, geometry = 0;
        int dots = 0;
        for (qsizetype i = 0; i < std::min(runs.size(), bars.size()); ++i)
            worst = std::max({worst, std::abs(runs[i].first - bars[i].first * px),
                              std::abs(runs[i].second - bars[i].second * px)});
        for (const auto& [left, right] : bars)
            geometry += (right - left) * px;
        for (const auto& [first, end] : runs)
            dots += end - first;
        qInfo("%s at %d dpi: %d dark dots across in %d runs, %.1f in %d bars by its geometry; worst edge "
              "%.3f dot off",
              barcode.symbology.constData(), dpi, dots, int(runs.size()), geometry, int(bars.size()), worst);
        // MuPDF's edge rasteriser places edges to 1/256 dot.
        QCOMPARE(worst <= 0.5 + 1.0 / 128, true_width);
    }
}

void PrintRenderingTest::barcodes_scan_at_203_dpi()
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    const QImage printed = print_on_label_paper(barcode_pdf_, 203);
    QStringList expected;
    for (const Barcode& barcode : barcodes_)
        expected << QString::fromLatin1(barcode.symbology + ':' + barcode.text);
    // Lists compare entry by entry, so sorting frees the expectation from the order in which the
    // fixture draws its codes.
    expected.sort();
    QCOMPARE(zbar_symbols(printed, dir_), expected);
    // As a label driver diffuses it to one bit: the same, for a bilevel page.
    QCOMPARE(zbar_symbols(floyd_steinberg(printed), dir_), expected);
}

void PrintRenderingTest::hairlines_stay_whole_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("rules_whole");
    for (int dpi : {203, 300, 600})
        QTest::addRow("printed at %d dpi", dpi) << "printed" << dpi << true;
    // Filled by pixel centres without the job's widening, a rule thinner than a dot vanishes
    // wherever it misses the centres: the check must see that.
    QTest::newRow("MuPDF's own print render at 203 dpi, for contrast")
        << "MuPDF print render" << 203 << false;
}

void PrintRenderingTest::hairlines_stay_whole()
{
    QFETCH(QString, route);
    QFETCH(int, dpi);
    QFETCH(bool, rules_whole);
    // The fixture is made for one resolution, so its file is named by it.
    const QString source = dir_ + QStringLiteral("/hairlines-%1.pdf").arg(dpi);
    const QList<Hairline> lines = write_hairline_pdf(source, dpi);
    const QImage image = page_image(source, dpi, route);
    QCOMPARE(image.size(), QSize(4 * dpi, 6 * dpi));
    QCOMPARE(grey_pixels(image), 0);
    const double px = dpi / 72.0;
    int broken_rules = 0;
    for (const Hairline& line : lines) {
        const bool horizontal = line.line_pt.y1() == line.line_pt.y2();
        const double across = (horizontal ? line.line_pt.y1() : line.line_pt.x1()) * px;
        // Starts and stops a little inside the line, so that its ends are not counted as gaps.
        const int from = int(std::ceil((horizontal ? line.line_pt.x1() : line.line_pt.y1()) * px)) + 1;
        const int to = int((horizontal ? line.line_pt.x2() : line.line_pt.y2()) * px) - 1;
        int gaps = 0, widest = 0;
        for (int along = from; along < to; ++along) {
            int width = 0;
            // Looks at the dot that holds the line and one on each side: for 100.4 that is 99, 100
            // and 101. A width of 3 is therefore the most it can find, and the limit of 2 below
            // rejects it.
            for (int a = int(std::floor(across)) - 1; a <= int(std::floor(across)) + 1; ++a)
                width += (horizontal ? dark(image, along, a) : dark(image, a, along)) ? 1 : 0;
            gaps += width == 0 ? 1 : 0;
            widest = std::max(widest, width);
        }
        const QString what = QStringLiteral("%1 %2 at %3 px: %4 gaps, %5 dots wide")
                                 .arg(line.filled ? QStringLiteral("rule") : QStringLiteral("stroke"))
                                 .arg(horizontal ? QStringLiteral("across") : QStringLiteral("down"))
                                 .arg(across)
                                 .arg(gaps)
                                 .arg(widest);
        QVERIFY2(widest <= 2, qPrintable(what));
        // Only filled rules may break in the contrast row; strokes must be whole there as well.
        // Broken rules are counted, and one is enough for the check after the loop.
        if (line.filled && !rules_whole) {
            broken_rules += gaps > 0 ? 1 : 0;
            continue;
        }
        QVERIFY2(gaps == 0, qPrintable(what));
    }
    if (!rules_whole)
        QVERIFY(broken_rules > 0);
}

void PrintRenderingTest::text_keeps_its_weight_data()
{
    QTest::addColumn<int>("dpi");
    for (int dpi : {203, 300, 600})
        QTest::addRow("%d dpi", dpi) << dpi;
}

void PrintRenderingTest::text_keeps_its_weight()
{
    QFETCH(int, dpi);
    const QString source = dir_ + QStringLiteral("/text.pdf");
    write_text_pdf(source);
    const QImage printed = print_on_label_paper(source, dpi);
    QCOMPARE(grey_pixels(printed), 0);
    // The ink of an anti-aliased render is the glyphs' true area, in pixels.
    const QImage smooth =
        mupdf_render(source, 0, dpi, Edges::smooth).convertToFormat(QImage::Format_Grayscale8);
    // Each pixel adds its share of black: 0 adds 1, 128 adds about 0.5 and 255 adds nothing.
    double ink = 0;
    for (int y = 0; y < smooth.height(); ++y) {
        const uchar* line = smooth.constScanLine(y);
        for (int x = 0; x < smooth.width(); ++x)
            ink += (255 - line[x]) / 255.0;
    }
    const double dots = dark_share(printed) * printed.width() * printed.height();
    qInfo("%d dpi: %.0f dark dots of text against %.0f of anti-aliased ink (%+.1f %%)", dpi, dots, ink,
          100.0 * (dots / ink - 1));
    // For 10000 pixels of ink, about 9700 to 10300 dark dots pass. A page without ink makes the
    // ratio infinite or not a number, and the check fails.
    QVERIFY(std::abs(dots / ink - 1) < 0.03);
}

QTEST_MAIN(PrintRenderingTest)
#include "test_print_rendering.moc"
