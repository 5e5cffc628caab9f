// Black and white for printers that print only dots: what the printer says of its colour, how a
// scan's threshold and a photo's dither are chosen, the depth each fixture reaches the device at
// on colour and black-and-white printers, codes that scan from the printed page, and the choice
// kept per printer.
#include "ink_fixtures.h"
#include "label_fixtures.h"
#include "modal_responder.h"
#include "pdf_readback.h"
#include "printing/band_pipeline.h"
#include "printing/dither.h"
#include "printing/page_placement.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_choices.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

Q_DECLARE_METATYPE(quillet::test::InkFixture)
Q_DECLARE_METATYPE(quillet::Ink)

namespace {

// Bytes of device pixels a page sends, by depth (1, 8, 24 bits).
struct DepthBytes {
    qint64 bits1 = 0;
    qint64 bits8 = 0;
    qint64 bits24 = 0;
    qint64 total() const { return bits1 + bits8 + bits24; }
};

// The page's bands as the job makes them at dpi on paper (its true size when it fits), counted
// by the depth of each tile, in the bytes StretchDIBits carries.
DepthBytes depth_bytes(const QString& pdf, int dpi, const QPageSize& paper, Ink ink)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/dev/null"));
    printer.setResolution(dpi);
    printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    RasterDocument document(pdf);
    const RasterPage page = document.load_page(0);
    const PagePlacement placement = place_page(device_grid(printer), page.size_pt());
    BandBuffers buffers;
    BandPipeline pipeline(page, {placement.zoom_x, placement.zoom_y, 0, ink}, default_band_layout(), buffers,
                          [] {});
    DepthBytes bytes;
    while (pipeline.more()) {
        PageBand band = pipeline.take_next();
        for (const BandTile& tile : band.tiles) {
            const qint64 size = tile.image.sizeInBytes();
            (tile.image.depth() == 1   ? bytes.bits1
             : tile.image.depth() == 8 ? bytes.bits8
                                       : bytes.bits24) += size;
        }
        pipeline.recycle(std::move(band));
    }
    return bytes;
}

// A synthetic scan: paper of level paper and ink of level ink (a quarter of the pixels, in bars),
// each with gaussian noise, and a pixel of blur at every edge (anywhere between the two).
QImage synthetic_scan(int paper, int ink, double noise)
{
    QImage scan(400, 200, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    for (int y = 0; y < scan.height(); ++y) {
        uchar* line = scan.scanLine(y);
        for (int x = 0; x < scan.width(); ++x) {
            const int phase = x % 16;
            const double level = phase < 4    ? ink
                                 : phase == 4 ? ink + (paper - ink) * random.generateDouble()
                                              : paper;
            const double u1 = std::max(1e-9, random.generateDouble()), u2 = random.generateDouble();
            line[x] = uchar(std::clamp(
                int(std::lround(level + noise * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2))), 0,
                255));
        }
    }
    return scan;
}

GreyHistogram histogram_of(const QImage& grey)
{
    GreyHistogram histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[grey.constScanLine(y)[x]];
    }
    return histogram;
}

QImage horizontal_gradient(int width, int height)
{
    QImage ramp(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            ramp.scanLine(y)[x] = uchar(x * 255 / (width - 1));
    }
    return ramp;
}

// The most pixels by which any row across a barcode differs from its commonest row, in one run: 1
// when no edge moves by more than a dot from row to row. The rows are those wholly inside the bars.
int widest_row_difference(const QImage& dots, QRectF bars_pt, double px)
{
    const int x0 = int(std::floor(bars_pt.left() * px)) - 4;
    const int x1 = int(std::ceil(bars_pt.right() * px)) + 4;
    const int y0 = int(std::ceil(bars_pt.top() * px)) + 1;
    const int y1 = int(std::floor(bars_pt.bottom() * px)) - 1;
    QHash<QByteArray, int> counts;
    QList<QByteArray> rows;
    for (int y = y0; y < y1; ++y) {
        rows << QByteArray(reinterpret_cast<const char*>(dots.constScanLine(y)) + x0, x1 - x0);
        ++counts[rows.back()];
    }
    QByteArray commonest;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > counts.value(commonest))
            commonest = it.key();
    }
    int widest = 0;
    for (const QByteArray& row : rows) {
        int run = 0;
        for (qsizetype x = 0; x < row.size(); ++x) {
            run = row[x] != commonest[x] ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

// The page as the job's bands make it for ink, one grey image.
QImage page_for_ink(const QString& pdf, Ink ink)
{
    RasterDocument document(pdf);
    const RasterPage page = document.load_page(0);
    const RenderGeometry geometry{203 / 72.0, 203 / 72.0, 0, ink};
    QImage out(page.pixel_size(geometry), QImage::Format_Grayscale8);
    BandBuffers buffers;
    BandPipeline pipeline(page, geometry, default_band_layout(), buffers, [] {});
    while (pipeline.more()) {
        PageBand band = pipeline.take_next();
        QPainter painter(&out);
        for (const BandTile& tile : band.tiles)
            painter.drawImage(tile.x, band.top + tile.y, tile.image);
        painter.end();
        pipeline.recycle(std::move(band));
    }
    return out;
}

QPageSize label_stock()
{
    return QPageSize(QSizeF(4, 6), QPageSize::Inch);
}

} // namespace

class CrispPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printers_say_whether_they_print_colour_data();
    void printers_say_whether_they_print_colour();
    void two_peak_images_are_cut_between_their_peaks_data();
    void two_peak_images_are_cut_between_their_peaks();
    void continuous_tone_is_diffused_keeping_its_grey();
    void shaded_logo_is_diffused_keeping_its_grey();
    void grey_pattern_is_diffused_keeping_its_grey();
    void fixtures_reach_the_device_at_their_depths_data();
    void fixtures_reach_the_device_at_their_depths();
    void scans_print_codes_that_decode_data();
    void scans_print_codes_that_decode();
    void crisp_choice_is_remembered_per_printer();

private:
    QString fixture(InkFixture kind);
    QString dir_;
};

void CrispPrintTest::initTestCase()
{
    use_temporary_settings();
    dir_ = make_temp_dir();
    if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty())
        QSKIP("qrencode is missing (Debian's qrencode)");
}

QString CrispPrintTest::fixture(InkFixture kind)
{
    const QString path = dir_ + QLatin1Char('/') + ink_fixture_name(kind) + QStringLiteral(".pdf");
    return QFile::exists(path) ? path : write_ink_fixture(path, kind);
}

void CrispPrintTest::printers_say_whether_they_print_colour_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<std::optional<bool>>("colour");
    QTest::addColumn<bool>("crisp_by_default");
    // The label queue's PPD says *ColorDevice: False, cups-pdf's own True.
    QTest::newRow("203-dpi label printer") << "quillet-label" << std::optional<bool>(false) << true;
    QTest::newRow("office printer") << "quillet-pdf" << std::optional<bool>(true) << false;
    QTest::newRow("unknown printer: counts as colour") << "no-such-queue" << std::optional<bool>() << false;
}

void CrispPrintTest::printers_say_whether_they_print_colour()
{
    QFETCH(QString, queue);
    QFETCH(std::optional<bool>, colour);
    QFETCH(bool, crisp_by_default);
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler (scripts/start-cups)");
    const NativePlatform platform;
    QCOMPARE(platform.printer_has_colour(queue), colour);
    QCOMPARE(crisp_black_and_white_by_default(platform, queue), crisp_by_default);
}

void CrispPrintTest::two_peak_images_are_cut_between_their_peaks_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("from"); // the threshold must lie in [from, to], or be none when from < 0
    QTest::addColumn<int>("to");
    // Tinted paper and ink three noise deviations apart from any threshold in the range.
    QTest::newRow("noisy scan: dark tint") << synthetic_scan(196, 62, 14) << 62 + 42 << 196 - 42;
    QTest::newRow("clean scan") << synthetic_scan(238, 24, 4) << 24 + 12 << 238 - 12;
    QTest::newRow("gradient: continuous tone") << horizontal_gradient(256, 64) << -1 << -1;
    QImage flat(64, 64, QImage::Format_Grayscale8);
    flat.fill(128);
    QTest::newRow("one level: no second peak") << flat << -1 << -1;
}

void CrispPrintTest::two_peak_images_are_cut_between_their_peaks()
{
    QFETCH(QImage, image);
    QFETCH(int, from);
    QFETCH(int, to);
    const std::optional<int> threshold = two_peak_threshold(histogram_of(image));
    if (from < 0) {
        QVERIFY2(!threshold, qPrintable(QString::number(threshold.value_or(-1))));
        return;
    }
    QVERIFY(threshold);
    QVERIFY2(*threshold >= from && *threshold <= to, qPrintable(QString::number(*threshold)));
    QCOMPARE(*threshold, otsu_threshold(histogram_of(image)));
}

void CrispPrintTest::continuous_tone_is_diffused_keeping_its_grey()
{
    const QImage ramp = horizontal_gradient(512, 256);
    QImage dots = ramp.copy();
    diffuse_to_bilevel(dots.bits(), dots.width(), dots.height(), dots.bytesPerLine());
    for (int by = 0; by < dots.height(); by += 32) {
        for (int bx = 0; bx < dots.width(); bx += 32) {
            double wanted = 0, made = 0;
            for (int y = by; y < by + 32; ++y) {
                for (int x = bx; x < bx + 32; ++x) {
                    const uchar dot = dots.constScanLine(y)[x];
                    QVERIFY(dot == 0 || dot == 255);
                    wanted += ramp.constScanLine(y)[x];
                    made += dot;
                }
            }
            const double off = std::abs(made - wanted) / (32 * 32 * 255.0);
            QVERIFY2(off <= 0.03,
                     qPrintable(QStringLiteral("block %1,%2: %3 % off").arg(bx).arg(by).arg(off * 100)));
        }
    }
}

void CrispPrintTest::shaded_logo_is_diffused_keeping_its_grey()
{
    const QString pdf = fixture(InkFixture::grey_logo);
    const QImage grey = page_for_ink(pdf, Ink::grey);
    const QImage dots = page_for_ink(pdf, Ink::crisp);
    const double px = 203 / 72.0;
    const QRect logo(QPoint(int(std::ceil(label_fixture_logo().left() * px)),
                            int(std::ceil(label_fixture_logo().top() * px))),
                     QPoint(int(std::floor(label_fixture_logo().right() * px)) - 1,
                            int(std::floor(label_fixture_logo().bottom() * px)) - 1));
    int blocks = 0;
    for (int by = logo.top(); by + 32 <= logo.bottom(); by += 32) {
        for (int bx = logo.left(); bx + 32 <= logo.right(); bx += 32) {
            double wanted = 0, made = 0;
            for (int y = by; y < by + 32; ++y) {
                for (int x = bx; x < bx + 32; ++x) {
                    QVERIFY(dots.constScanLine(y)[x] == 0 || dots.constScanLine(y)[x] == 255);
                    wanted += grey.constScanLine(y)[x];
                    made += dots.constScanLine(y)[x];
                }
            }
            const double off = std::abs(made - wanted) / (32 * 32 * 255.0);
            QVERIFY2(off <= 0.03,
                     qPrintable(QStringLiteral("block %1,%2: %3 % off").arg(bx).arg(by).arg(off * 100)));
            ++blocks;
        }
    }
    QVERIFY(blocks >= 8);
}

void CrispPrintTest::grey_pattern_is_diffused_keeping_its_grey()
{
    // A 200 pt square filled with a tiling pattern: in each 10 pt cell a 5 pt square of 50 % grey,
    // so the square is on average 87.5 % white. A pattern's cell is drawn in its own pixels, not
    // the band's.
    const QString pdf = write_raw_pdf(
        dir_ + QStringLiteral("/pattern.pdf"),
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Resources<</Pattern<</P1 5 0 R>>>>/Contents 4 0 "
         "R>>",
         pdf_stream("/Pattern cs /P1 scn 40 100 200 200 re f"),
         pdf_stream(
             "0.5 g 0 0 5 5 re f",
             "/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 10 10]/XStep 10/YStep 10/Resources<<>>")});
    const QImage dots = page_for_ink(pdf, Ink::crisp);
    const double px = 203 / 72.0;
    const QRect square(QPoint(int(std::ceil(40 * px)), int(std::ceil(132 * px))),
                       QPoint(int(std::floor(240 * px)) - 1, int(std::floor(332 * px)) - 1));
    double sum = 0;
    for (int y = 0; y < dots.height(); ++y) {
        for (int x = 0; x < dots.width(); ++x) {
            const uchar dot = dots.constScanLine(y)[x];
            QVERIFY(dot == 0 || dot == 255);
            if (square.contains(x, y))
                sum += dot;
        }
    }
    const double mean = sum / (double(square.width()) * square.height() * 255);
    QVERIFY2(std::abs(mean - 0.875) <= 0.03, qPrintable(QString::number(mean)));
}

void CrispPrintTest::fixtures_reach_the_device_at_their_depths_data()
{
    QTest::addColumn<InkFixture>("kind");
    QTest::addColumn<Ink>("ink");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("most_8");  // at most these many bytes at 8 bits (-1: any)
    QTest::addColumn<int>("most_24"); // and at 24
    QTest::addColumn<int>("most_kb"); // in all
    const QList<InkFixture> labels{InkFixture::vector_label, InkFixture::colour_logo,
                                   InkFixture::grey_logo,    InkFixture::noisy_scan,
                                   InkFixture::clean_scan,   InkFixture::bilevel_scan};
    for (InkFixture kind : labels) {
        const QByteArray name = ink_fixture_name(kind).toLatin1();
        // A label printer with the box ticked: every dot made by the job, 1 bit, the black-and-white
        // label's 127 KB and a little more.
        QTest::newRow(name + ", black-and-white printer, crisp")
            << kind << Ink::crisp << 203 << 0 << 0 << 135;
        // Unticked: grey goes at 8 bits, never 24.
        QTest::newRow(name + ", black-and-white printer, not crisp")
            << kind << Ink::grey << 203 << -1 << 0 << -1;
    }
    // On a colour printer only the colour logo's tiles go in colour.
    QTest::newRow("vector, colour printer")
        << InkFixture::vector_label << Ink::colour << 203 << 0 << 0 << 135;
    QTest::newRow("colour-logo, colour printer")
        << InkFixture::colour_logo << Ink::colour << 203 << -1 << -1 << 1024;
    // The A4 office page at 600 dpi: tiles keep one grey rule from sending its whole band at 8 bits.
    QTest::newRow("office page, colour printer")
        << InkFixture::office_page << Ink::colour << 600 << -1 << 0 << 17 * 1024;
    QTest::newRow("office page, black-and-white printer, crisp")
        << InkFixture::office_page << Ink::crisp << 600 << 0 << 0 << 4608;
}

void CrispPrintTest::fixtures_reach_the_device_at_their_depths()
{
    QFETCH(InkFixture, kind);
    QFETCH(Ink, ink);
    QFETCH(int, dpi);
    QFETCH(int, most_8);
    QFETCH(int, most_24);
    QFETCH(int, most_kb);
    const QPageSize paper = kind == InkFixture::office_page ? QPageSize(QPageSize::A4) : label_stock();
    const DepthBytes bytes = depth_bytes(fixture(kind), dpi, paper, ink);
    const QString figures = QStringLiteral("1 bit %1 KB, 8 bits %2 KB, 24 bits %3 KB")
                                .arg(bytes.bits1 / 1024.0, 0, 'f', 1)
                                .arg(bytes.bits8 / 1024.0, 0, 'f', 1)
                                .arg(bytes.bits24 / 1024.0, 0, 'f', 1);
    qInfo("%s", qPrintable(figures));
    if (most_8 >= 0)
        QVERIFY2(bytes.bits8 <= most_8, qPrintable(figures));
    if (most_24 >= 0)
        QVERIFY2(bytes.bits24 <= most_24, qPrintable(figures));
    if (most_kb >= 0)
        QVERIFY2(bytes.total() <= qint64(most_kb) * 1024, qPrintable(figures));
    if (kind == InkFixture::colour_logo && ink == Ink::colour)
        QVERIFY2(bytes.bits24 > 0, qPrintable(figures));
    if (ink == Ink::grey && (kind == InkFixture::grey_logo || kind == InkFixture::noisy_scan))
        QVERIFY2(bytes.bits8 > 0, qPrintable(figures)); // grey left for the driver, as the user chose
}

void CrispPrintTest::scans_print_codes_that_decode_data()
{
    QTest::addColumn<InkFixture>("kind");
    QTest::addColumn<bool>("crisp");
    QTest::newRow("noisy scan, crisp") << InkFixture::noisy_scan << true;
    QTest::newRow("clean scan, crisp") << InkFixture::clean_scan << true;
    // For contrast: the same scan left grey and dithered by the driver, as before.
    QTest::newRow("noisy scan, grey for the driver") << InkFixture::noisy_scan << false;
}

void CrispPrintTest::scans_print_codes_that_decode()
{
    QFETCH(InkFixture, kind);
    QFETCH(bool, crisp);
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    const QString output =
        dir_ + QStringLiteral("/printed-") + ink_fixture_name(kind) + (crisp ? "-crisp.pdf" : "-grey.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setResolution(203);
    printer.setPageLayout(
        QPageLayout(label_stock(), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(false);
    PageOptions options;
    options.printer_has_colour = false;
    options.crisp_black_and_white = crisp;
    print_pdf_on_printer(printer, fixture(kind), 1, nullptr, options);
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 1);
    const DevicePage device = assemble_device_page(pages[0], 203);
    QVERIFY2(device.problem.isEmpty(), qPrintable(device.problem));
    // What the printer makes of it: the job's own dots stay as they are, grey is diffused as a
    // label driver would.
    const QImage dots = floyd_steinberg(device.image);
    if (crisp)
        QCOMPARE(dots, device.image.convertToFormat(QImage::Format_Grayscale8));
    QStringList expected;
    for (const QByteArray& symbol : scan_fixture_symbols())
        expected << QString::fromLatin1(symbol);
    expected.sort();
    const QStringList found = zbar_symbols(dots, dir_);
    if (!crisp) {
        QVERIFY2(found.size() < expected.size(), qPrintable(found.join(u' ')));
        return;
    }
    QCOMPARE(found, expected);
    for (const QRectF& bars : label_fixture_barcodes())
        QVERIFY(widest_row_difference(dots, bars, 203 / 72.0) <= 1);
}

void CrispPrintTest::crisp_choice_is_remembered_per_printer()
{
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler (scripts/start-cups)");
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    TestPlatform platform;
    platform.windows = true;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("quillet-pdf");
    platform.toolkit_list = {QStringLiteral("quillet-pdf"), QStringLiteral("quillet-label")};
    // Shows both printers, notes the box for each, then prints to chosen with the box at tick.
    const auto run = [&](const QString& chosen, bool tick) {
        QMap<QString, bool> shown;
        ModalResponder responder;
        responder.act([&](QWidget* modal) {
            auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
            for (int i = 0; i < dialog->printer_combo->count(); ++i) {
                dialog->printer_combo->setCurrentIndex(i);
                shown.insert(dialog->printer_combo->currentText(), dialog->crisp_check->isChecked());
            }
            dialog->printer_combo->setCurrentText(chosen);
            dialog->crisp_check->setChecked(tick);
            ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
        });
        const std::optional<PrintOptions> options =
            _ask_print_options(platform, nullptr, DocumentPages{1, 0});
        [&] {
            QVERIFY(options);
            QCOMPARE(options->page_options.crisp_black_and_white, tick);
        }();
        return shown;
    };
    using Shown = QMap<QString, bool>;
    // Ticked by default on the label printer only.
    QCOMPARE(run(QStringLiteral("quillet-label"), false),
             (Shown{{"quillet-pdf", false}, {"quillet-label", true}}));
    QCOMPARE(run(QStringLiteral("quillet-pdf"), true),
             (Shown{{"quillet-pdf", false}, {"quillet-label", false}}));
    QCOMPARE(run(QStringLiteral("quillet-label"), true),
             (Shown{{"quillet-pdf", true}, {"quillet-label", false}}));
    QCOMPARE(
        QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).value("crisp_black_and_white").toStringList(),
        (QStringList{"quillet-pdf", "quillet-label"}));
}

QTEST_MAIN(CrispPrintTest)
#include "test_crisp_print.moc"
