// The print job on real PdfFormat printers, read back with MuPDF: where each page image lands,
// its pixels, the page sequence, and every way the job can fail.
#include "fixtures.h"
#include "pdf_readback.h"
#include "printing/print_job.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/failure.h"
#include "printing/printer_discovery.h"

#include <QApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtTest>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

// Builds the printer under test, writing PDF to output; margins_mm runs left, top, right, bottom
// and the caller owns the result. The format is set outright because the refused-page test writes
// to /dev/full, a name with no .pdf suffix for Qt to go by.
std::unique_ptr<QPrinter> pdf_printer(const QString& output, int resolution, const QPageSize& paper,
                                      const QMarginsF& margins_mm)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(output);
    printer->setResolution(resolution);
    printer->setPageLayout(QPageLayout(paper, QPageLayout::Portrait, margins_mm, QPageLayout::Millimeter));
    // Painting then starts at the corner of the printable rectangle rather than of the paper,
    // which is what the placement checks measure against.
    printer->setFullPage(false);
    return printer;
}

// The printable rectangle in points as the job works it out: whole pixels at the render resolution.
QRectF printable_pt(const QPrinter& printer, int dpi)
{
    // The rounding to whole pixels has to be repeated here: one pixel at 203 dpi is about 0.355
    // pt, far more than the 0.02 pt that near() lets through, so the exact rectangle could miss
    // the placed image.
    const QRect px = printer.pageLayout().paintRectPixels(dpi);
    const double k = 72.0 / dpi;
    return QRectF(px.x() * k, px.y() * k, px.width() * k, px.height() * k);
}

// The bound itself still counts as near. The default is meant for points: 0.02 pt is about 0.06 px
// at 203 dpi, so it absorbs rounding in the numbers but not a shift of a pixel.
bool near(double a, double b, double tolerance = 0.02)
{
    return std::abs(a - b) <= tolerance;
}

// What is wrong with a page that reached the device as `device` at dpi, a page of page_pt points
// (as it lies on the paper, turned or not) on printer's printable rectangle: empty when its bands
// lie 1:1 on the device's pixels within one device pixel of the exact rectangle, which is the
// page at its true size, or shrunk by one factor until it fits (shrunk), centred.
QString device_placement_fault(const DevicePage& device, QSizeF page_pt, const QPrinter& printer, int dpi,
                               bool shrunk)
{
    // Without a page put together from its bands, position and image mean nothing, so that problem
    // is reported before anything is measured.
    if (!device.problem.isEmpty())
        return device.problem;
    const double k = dpi / 72.0;
    // Taken in points and scaled here, because paintRectPixels() would already have rounded the
    // edges and the one-pixel allowance below is meant to be measured from the exact rectangle.
    const QRectF area_pt = printer.pageLayout().paintRect(QPageLayout::Point);
    const QRectF area(area_pt.x() * k, area_pt.y() * k, area_pt.width() * k, area_pt.height() * k);
    const QSizeF exact(page_pt.width() * k, page_pt.height() * k);
    // The smaller ratio is the one at which both sides fit. A 400 x 1400 pt page on about 510 x
    // 728.6 pt gives 1.27 across and 0.52 down, so it shrinks by 0.52. The ratio may exceed 1 for
    // a small page, so it counts only when the caller expects shrinking.
    const double s = shrunk ? std::min(area.width() / exact.width(), area.height() / exact.height()) : 1.0;
    // The top-left corner is the centre of the area less half the scaled page, so spare room is
    // split evenly on both axes, measured within the margins and not on the whole sheet.
    const QRectF expected(area.center() - QPointF(exact.width() * s, exact.height() * s) / 2, exact * s);
    const QString off = more_than_a_pixel_off(QRect(device.position, device.image.size()), expected);
    if (!off.isEmpty())
        return off;
    const auto near_pixel = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    if (shrunk && !near_pixel(expected.width(), area.width()) &&
        !near_pixel(expected.height(), area.height()))
        return QStringLiteral(
                   "shrunk to %1 x %2 px on %3 x %4 px, further than the printable rectangle needs")
            .arg(expected.width())
            .arg(expected.height())
            .arg(area.width())
            .arg(area.height());
    return QString();
}

// A page of size_pt with a black square in its top-left corner and nothing else, so that an image
// of it shows which way it was turned.
QString write_marked_page(const QString& path, QSizeF size_pt)
{
    // The side is a quarter of the shorter edge, and PDF measures y upwards from the bottom, so
    // the square starts at height - side to touch the top. A 432 x 288 pt page gets a side of 72
    // and the operator "0 216 72 72 re".
    const double side = std::min(size_pt.width(), size_pt.height()) / 4;
    const QByteArray content =
        QStringLiteral("0 g 0 %1 %2 %2 re f").arg(size_pt.height() - side).arg(side).toLatin1();
    // The objects refer to one another by number, so their order in the list matters: catalog,
    // page tree, page, content stream. Length counts the drawing operators alone, without the line
    // breaks that set them off from the stream keywords.
    return write_raw_pdf(
        path, {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
               QStringLiteral("<</Type/Page/Parent 2 0 R/MediaBox[0 0 %1 %2]/Contents 4 0 R>>")
                   .arg(size_pt.width())
                   .arg(size_pt.height())
                   .toLatin1(),
               "<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream"});
}

// The threshold lies well below mid-grey, so a pixel only partly covered at the edge of the marker
// does not pass for black. The point must lie inside the image.
bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 64;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. A new test therefore needs its declaration here,
// and its table must carry that exact suffix or QFETCH finds no data.
class PrintJobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so dir_ is set before any path is built from
    // it.
    void initTestCase() { dir_ = make_temp_dir(); }

    void page_is_placed_at_true_size_or_shrunk_and_centred_data();
    void page_is_placed_at_true_size_or_shrunk_and_centred();
    void printer_below_203_dpi_gets_203_dpi_images_scaled_data();
    void printer_below_203_dpi_gets_203_dpi_images_scaled();
    void every_page_painted_once_in_order_with_copies_from_the_count_data();
    void every_page_painted_once_in_order_with_copies_from_the_count();
    void printer_is_configured_for_the_chosen_name_data();
    void printer_is_configured_for_the_chosen_name();
    void printer_holds_the_chosen_printers_own_paper_data();
    void printer_holds_the_chosen_printers_own_paper();
    void failures_close_everything_and_carry_their_text_data();
    void failures_close_everything_and_carry_their_text();
    void encrypted_pdf_that_opens_and_allows_printing_prints();
    void copies_come_from_the_driver_or_are_painted_never_both_data();
    void copies_come_from_the_driver_or_are_painted_never_both();
    void painted_copies_repeat_the_document_collated_data();
    void painted_copies_repeat_the_document_collated();
    void refused_new_page_fails_the_job_and_ends_it();
    void pages_that_fit_only_turned_are_turned_clockwise_and_placed_by_the_same_rule_data();
    void pages_that_fit_only_turned_are_turned_clockwise_and_placed_by_the_same_rule();
    void chosen_pages_print_in_order_and_copies_repeat_them_as_a_set_data();
    void chosen_pages_print_in_order_and_copies_repeat_them_as_a_set();

private:
    // The folder that the tests share. Each test uses file names of its own, while the rows of one
    // test overwrite each other's files, so a row must not rely on what an earlier one left there.
    QString dir_;
};

void PrintJobTest::page_is_placed_at_true_size_or_shrunk_and_centred_data()
{
    QTest::addColumn<QSizeF>("page_pt");
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<QMarginsF>("margins_mm");
    QTest::addColumn<int>("resolution");
    // Written down by hand for each row instead of being worked out from the sizes, so a job that
    // shrinks a page needlessly, or leaves one too large, disagrees with the table.
    QTest::addColumn<bool>("shrunk");

    // Left and right differ, and so do top and bottom: the centre of the printable rectangle lies
    // 5 mm left of the paper's centre and 5 mm above it. A page centred on the paper would be
    // about 59 px off at 300 dpi and fail.
    const QMarginsF uneven(10, 15, 20, 25);
    const QPageSize a4(QPageSize::A4);
    QTest::newRow("A5 on A4 keeps its size, centred") << a5_pt() << a4 << uneven << 300 << false;
    QTest::newRow("tall page shrunk to the height, centred across")
        << QSizeF(400, 1400) << a4 << uneven << 300 << true;
    // The width decides here: about 510 / 842 = 0.61 across against 728.6 / 595 = 1.22 down. The
    // page takes the full printable width and the spare height is shared above and below.
    QTest::newRow("landscape on portrait shrunk to the width, centred down")
        << QSizeF(842, 595) << a4 << uneven << 300 << true;
    // At 72 points to the inch, 288 x 432 pt is exactly 4 x 6 in, or 812 x 1218 px at 203 dpi:
    // page and paper are equal, with no room to spare and no reason to shrink.
    QTest::newRow("4x6 in label fills 4x6 in paper without margins")
        << QSizeF(288, 432) << QPageSize(QSizeF(4, 6), QPageSize::Inch) << QMarginsF() << 203 << false;
    // Paper in whole points is a little smaller than the page: 2481 px of page on 2479.2 px of A4.
    QTest::newRow("true A4 page on whole-point A4 paper keeps its size")
        << QSizeF(595.276, 841.89) << a4 << QMarginsF() << 300 << false;
    QTest::newRow("100x150 mm page on 100x150 mm paper at 203 dpi keeps its size")
        << QSizeF(283.465, 425.197) << QPageSize(QSizeF(100, 150), QPageSize::Millimeter) << QMarginsF()
        << 203 << false;
    // The width decides by a narrow margin: about 566.7 / 2383.94 = 0.238 against 813.7 / 3370.39
    // = 0.241. An error in choosing the axis would show as an overflow of only about 1.5 percent.
    QTest::newRow("A0 page shrunk onto A4 at 600 dpi")
        << QSizeF(2383.94, 3370.39) << a4 << QMarginsF(5, 5, 5, 5) << 600 << true;
}

// On the device grid: the page's bands reach the printer 1:1 on its pixels, together they are
// MuPDF's own render at the size the page prints at, and they lie within one device pixel of the
// exact rectangle: the page's true size (or shrunk by one factor until it fits), centred on the
// printable rectangle.
void PrintJobTest::page_is_placed_at_true_size_or_shrunk_and_centred()
{
    QFETCH(QSizeF, page_pt);
    QFETCH(QPageSize, paper);
    QFETCH(QMarginsF, margins_mm);
    QFETCH(int, resolution);
    QFETCH(bool, shrunk);

    const QString source = write_sized_pdf(dir_ + QStringLiteral("/placement.pdf"), page_pt);
    const QString output = dir_ + QStringLiteral("/placement-out.pdf");
    auto printer = pdf_printer(output, resolution, paper, margins_mm);
    print_pdf_on_printer(*printer, source, 1, nullptr);

    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 1);
    // The page may reach the file as several image bands; they are joined into one image with one
    // position so that it can be compared as a whole.
    const DevicePage device = assemble_device_page(pages[0], resolution);
    QVERIFY2(device.problem.isEmpty(), qPrintable(device.problem));

    const double k = resolution / 72.0;
    const QRectF area_pt = printer->pageLayout().paintRect(QPageLayout::Point);
    const QRectF area(area_pt.x() * k, area_pt.y() * k, area_pt.width() * k, area_pt.height() * k);
    const QSizeF exact(page_pt.width() * k, page_pt.height() * k);
    // Worked out for every row but applied only where the table says shrunk: for A5 on A4 the
    // ratio is above 1, and using it would expect the page to be enlarged.
    const double factor = std::min(area.width() / exact.width(), area.height() / exact.height());
    const double s = shrunk ? factor : 1.0;

    // The pixels, no JPEG or resampling on the way.
    const QImage reference = mupdf_render(source, 0, k * s, k * s, 0);
    QCOMPARE(device.image.size(), reference.size());
    // Compared pixel for pixel: a single changed value fails. The sizes are compared first so that
    // a mismatch there is reported with its numbers.
    QVERIFY(device.image == reference);

    // Equal pixels say nothing about where they lie on the paper, so the position is checked on
    // its own.
    const QString fault = device_placement_fault(device, page_pt, *printer, resolution, shrunk);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void PrintJobTest::printer_below_203_dpi_gets_203_dpi_images_scaled_data()
{
    QTest::addColumn<QSizeF>("page_pt");
    // A value of -1 asks the test to work out the factor from the printable rectangle; a positive
    // value is used as it stands.
    QTest::addColumn<double>("shrink");
    QTest::newRow("A5 on A4 keeps its size") << a5_pt() << 1.0;
    QTest::newRow("tall page shrunk to the height") << QSizeF(400, 1400) << -1.0;
}

// Below 203 dpi the page is rendered at 203 dpi (at the size it takes there) and Qt's engine scales
// it to the device: the printable and target rectangles are worked out at 203 dpi, nothing converts
// them to the printer's own resolution.
void PrintJobTest::printer_below_203_dpi_gets_203_dpi_images_scaled()
{
    QFETCH(QSizeF, page_pt);
    QFETCH(double, shrink);
    const QString source = make_pdf(dir_ + QStringLiteral("/coarse.pdf"), {page_pt});
    const QString output = dir_ + QStringLiteral("/coarse-out.pdf");
    // At 150 dpi the printer lies below the 203 dpi floor, so the image carries more pixels than
    // the device has for it and its placement has to be read in points instead of device pixels.
    auto printer = pdf_printer(output, 150, QPageSize(QPageSize::A4), QMarginsF(10, 15, 20, 25));
    print_pdf_on_printer(*printer, source, 1, nullptr);

    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 1);
    // One image and no bands: the page reaches the engine whole when it has to be scaled, so
    // pixels and rectangle can be read from that single image.
    QCOMPARE(pages[0].images.size(), 1);
    const PlacedImage& placed = pages[0].images[0];
    // At 203 dpi and not at the printer's own 150: the two round the margins to different whole
    // pixels, and the expected rectangle is the one worked out at the render resolution.
    const QRectF printable = printable_pt(*printer, 203);
    const QImage full = mupdf_render(source, 0, 203);
    // The printable size goes from points to pixels at 203 dpi and is divided by the full render's
    // size. The product starts from a double, so 203 / 72 is not cut down to 2. For the 400 x 1400
    // pt page the height decides, at about 0.52.
    if (shrink < 0)
        shrink = std::min(printable.width() * 203 / 72 / full.width(),
                          printable.height() * 203 / 72 / full.height());
    // MuPDF renders again at the reduced scale. Shrinking the full render instead would resample
    // it, and the exact comparison below would fail.
    const QImage reference = mupdf_render(source, 0, 203 / 72.0 * shrink, 203 / 72.0 * shrink, 0);
    QCOMPARE(placed.pixels, reference.size());
    QVERIFY(placed.image == reference);
    // Measured from the whole pixels of the full render and not from page_pt: 400 pt is 1127.8 px
    // at 203 dpi, so the image is 1128 px wide, which is 400.08 pt and already outside the
    // tolerance of near().
    const QSizeF target_pt(full.width() * 72.0 / 203 * shrink, full.height() * 72.0 / 203 * shrink);
    const QRectF& r = placed.rect_pt;
    QVERIFY2(near(r.width(), target_pt.width()) && near(r.height(), target_pt.height()),
             qPrintable(QStringLiteral("placed %1 x %2 pt, expected %3 x %4 pt")
                            .arg(r.width())
                            .arg(r.height())
                            .arg(target_pt.width())
                            .arg(target_pt.height())));
    QVERIFY(near(r.center().x(), printable.center().x()) && near(r.center().y(), printable.center().y()));
}

void PrintJobTest::every_page_painted_once_in_order_with_copies_from_the_count_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<int>("copies");
    // The painter starts on a first page of its own, so a new page may be asked for only between
    // pages; one request too many would leave a second, blank page here.
    QTest::newRow("one page starts no new page") << QList<QSizeF>{a5_pt()} << 1;
    QTest::newRow("three pages, three copies")
        << QList<QSizeF>{a5_pt(), QSizeF(300, 200), QSizeF(288, 432)} << 3;
    // Equal pages share one image's memory: each must still reach the output as its own page.
    QTest::newRow("four equal pages") << QList<QSizeF>{a5_pt(), a5_pt(), a5_pt(), a5_pt()} << 1;
}

void PrintJobTest::every_page_painted_once_in_order_with_copies_from_the_count()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(int, copies);
    const QString source = make_pdf(dir_ + QStringLiteral("/run.pdf"), sizes);
    const QString output = dir_ + QStringLiteral("/run-out.pdf");
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    // A plain number of copies goes into the printer's copy count here, as the checks below show,
    // while a CopyPlan says outright how many are left to the printer and how many are painted.
    print_pdf_on_printer(*printer, source, copies, nullptr);

    QCOMPARE(printer->copyCount(), copies);
    const QList<ReadbackPage> pages = read_placed_images(output);
    // Copies carried by the count do not multiply the painted pages: three pages in three copies
    // leave three pages in the file, not nine.
    QCOMPARE(pages.size(), sizes.size());
    // The sizes in the table fit A4 with 5 mm margins, so each output page is compared with the
    // render at full size, with no factor to work out.
    for (int i = 0; i < sizes.size(); ++i)
        QVERIFY2(device_page_is(pages[i], 203, mupdf_render(source, i, 203)),
                 qPrintable(QString::number(i + 1)));
}

void PrintJobTest::failures_close_everything_and_carry_their_text_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("output_creatable");
    // Compared in full, MuPDF's own words included, so a MuPDF release that words an error
    // differently changes the expected text here. A %1 stands for the path of the source file,
    // which is known only once the test runs.
    QTest::addColumn<QString>("message");
    // Tells failures found before the job gets going from later ones: a file that cannot be opened
    // or may not be printed fails with no progress shown, while a failing begin or a failing page
    // comes after it has appeared.
    QTest::addColumn<bool>("progress_shown");
    QTest::addColumn<int>("pages_out");     // -1: no output file
    QTest::addColumn<QList<int>>("chosen"); // the pages the job is asked for; empty: all

    const QString no_start =
        QStringLiteral("Não foi possível iniciar a comunicação com a impressora selecionada / "
                       "Could not start communication with the selected printer.");
    using L = QList<int>;
    QTest::newRow("empty PDF") << "empty" << true << "O PDF está vazio / The PDF is empty." << false << -1
                               << L{};
    // Damaged files and other files named .pdf: the program's sentence, then MuPDF's own words.
    const QString damaged = QStringLiteral(
        "O arquivo está danificado ou não é um PDF / The file is damaged or is not a PDF.\n\n");
    QTest::newRow("not a PDF") << "garbage" << true << damaged + "no objects found" << false << -1 << L{};
    QTest::newRow("empty file") << "zero-bytes" << true << damaged + "cannot tell in file" << false << -1
                                << L{};
    QTest::newRow("PNG named .pdf") << "png" << true << damaged + "no objects found" << false << -1 << L{};
    QTest::newRow("ZIP named .pdf") << "zip" << true << damaged + "no objects found" << false << -1 << L{};
    QTest::newRow("HTML named .pdf") << "html" << true << damaged + "no objects found" << false << -1 << L{};
    QTest::newRow("cut short in its header")
        << "cut-40" << true << damaged + "invalid key in dict" << false << -1 << L{};
    // Repaired, such a file has no page tree left: damaged, not an empty PDF.
    QTest::newRow("cut short at half")
        << "cut-half" << true << damaged + "cannot find startxref" << false << -1 << L{};
    // Nothing of these is printed, not even a blank page.
    QTest::newRow("needs a password") << "password" << true
                                      << "O PDF está protegido por senha e não pode ser aberto sem ela / The "
                                         "PDF is protected by a password "
                                         "and cannot be opened without it."
                                      << false << -1 << L{};
    QTest::newRow("printing forbidden")
        << "no-print" << true
        << "As permissões deste PDF proíbem a impressão / This PDF's permissions forbid printing." << false
        << -1 << L{};
    // No branch of the test writes a file for this name, so the job meets a path that does not
    // exist.
    QTest::newRow("missing file") << "missing" << true << "cannot open %1: No such file or directory" << false
                                  << -1 << L{};
    // The source is sound but the output lies in a folder that does not exist, so painting cannot
    // start and no file is left behind.
    QTest::newRow("painting cannot begin") << "good" << false << no_start << true << -1 << L{};
    // Two pages come out: the first one printed, then the page already begun when the second
    // failed to render, which stays blank.
    QTest::newRow("second page fails to render")
        << "page-two" << true << "image is too wide" << true << 2 << L{};
    // Page indexes count from 0, so the failing page is asked for first. The output is then the
    // single blank page begun for it, and the sound page after it is not reached.
    QTest::newRow("second page fails, chosen first")
        << "page-two" << true << "image is too wide" << true << 1 << L{1, 0};
    // The file lost pages after the dialog checked the text against the tab.
    QTest::newRow("a chosen page is gone")
        << "good" << true
        << "A última página é a 2: não há página 5 / The last page is 2: there is no page 5." << false << -1
        << L{0, 4};
}

void PrintJobTest::failures_close_everything_and_carry_their_text()
{
    QFETCH(QString, file);
    QFETCH(bool, output_creatable);
    QFETCH(QString, message);
    QFETCH(bool, progress_shown);
    QFETCH(int, pages_out);
    QFETCH(QList<int>, chosen);

    const QString source = dir_ + QStringLiteral("/failing-") + file + QStringLiteral(".pdf");
    // Each name in the table stands for a recipe that writes the source afresh, so rows do not
    // depend on one another.
    if (file == QLatin1String("empty"))
        write_empty_pdf(source);
    else if (file == QLatin1String("garbage"))
        write_file(source, "this is no PDF at all\n");
    else if (file == QLatin1String("good"))
        make_pdf(source, {a5_pt(), a5_pt()});
    else if (file == QLatin1String("page-two"))
        write_pdf_failing_on_page_two(source);
    else if (file == QLatin1String("zero-bytes"))
        write_file(source, QByteArray());
    else if (file == QLatin1String("png"))
        QImage(8, 8, QImage::Format_RGB32).save(source, "PNG");
    else if (file == QLatin1String("zip")) // an empty archive: its end record alone
        write_file(source, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    else if (file == QLatin1String("html"))
        write_file(source, "<!DOCTYPE html>\n<html><body><p>Not a PDF</p></body></html>\n");
    else if (file.startsWith(QLatin1String("cut-"))) {
        // Three whole pages are written and the file is then cut, after 40 bytes or at half its
        // length, so what remains is the start of a real PDF and not random bytes.
        QFile whole(make_pdf(dir_ + QStringLiteral("/whole.pdf"), {a4_pt(), a4_pt(), a4_pt()}));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        write_file(source, bytes.left(file == QLatin1String("cut-40") ? 40 : bytes.size() / 2));
    } else if (file == QLatin1String("password") || file == QLatin1String("no-print")) {
        const QString plain = make_pdf(dir_ + QStringLiteral("/plain.pdf"), {a5_pt(), a5_pt()});
        const bool password = file == QLatin1String("password");
        // With a user password the file cannot be opened without it; with an empty one it opens,
        // and the last argument being false then forbids printing. One helper thus covers both
        // rows.
        QVERIFY(!write_encrypted_pdf(plain, source, password ? "user" : "", "owner", password).isEmpty());
    }

    const QString output = output_creatable ? dir_ + QStringLiteral("/failing-out.pdf")
                                            : dir_ + QStringLiteral("/no/such/folder/out.pdf");
    // Rows share this output name. Without the removal, pages left by an earlier row would make a
    // job that printed nothing look as if it had printed.
    QFile::remove(output);

    QWidget parent;
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    // Set up before the job starts, so that a progress window which opens and closes within the
    // call is still counted.
    ProgressWatch watch;
    QString caught;
    try {
        // Rotation is off, so a page is compared upright with the plain render. An empty list of
        // chosen pages means the whole document.
        print_pdf_on_printer(*printer, source, 1, &parent, PageOptions{chosen, false});
    } catch (const Failure& failure) {
        caught = failure.message();
        // By the time the handler runs, unwinding has destroyed what the job held. A progress
        // window still visible here, or a descriptor still open on the source, would be a leak on
        // the failure path.
        QVERIFY(!ProgressWatch::any_visible());
        QCOMPARE(open_descriptors(source), 0);
    }
    // If the job does not throw, caught is still empty and differs from the text in the table, so
    // a missing failure is reported too. The path goes into a copy because replace() changes the
    // string it is called on.
    QCOMPARE(caught, QString(message).replace(QLatin1String("%1"), source));
    QCOMPARE(watch.shown > 0, progress_shown);

    if (pages_out < 0) {
        // Either no file or an empty one will do: what matters is that no page was written.
        QVERIFY(!QFileInfo::exists(output) || QFileInfo(output).size() == 0);
        return;
    }
    // The pages before the failing one, then the page begun for it, left empty.
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), pages_out);
    // The last output page is the blank one and is left out. With pages_out 2 only the first page
    // is compared; with 1 the loop does not run. The chosen list maps an output position back to
    // its page in the document.
    for (int k = 0; k + 1 < pages_out; ++k)
        QVERIFY(device_page_is(pages[k], 203, mupdf_render(source, chosen.isEmpty() ? k : chosen[k], 203)));
    QCOMPARE(pages.last().images.size(), 0);
}

// Lets a test table hold an optional number. It has to stand at global scope and ahead of the
// first column that uses the type.
Q_DECLARE_METATYPE(std::optional<int>)

// Encryption alone refuses nothing: a file that opens without a password and allows printing prints
// every page as MuPDF renders it.
void PrintJobTest::encrypted_pdf_that_opens_and_allows_printing_prints()
{
    const QString plain = make_pdf(dir_ + QStringLiteral("/plain-open.pdf"), {a5_pt(), a5_pt()});
    // The empty user password lets the file open without asking, and the last argument grants
    // printing; the owner password alone is set.
    const QString source =
        write_encrypted_pdf(plain, dir_ + QStringLiteral("/owner-only.pdf"), "", "owner", true);
    QVERIFY(!source.isEmpty());
    const QString output = dir_ + QStringLiteral("/owner-only-out.pdf");
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    print_pdf_on_printer(*printer, source, 1, nullptr);

    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 2);
    // The reference comes from the unencrypted original, so the printed pages must match the
    // content as it was before encryption.
    for (int k = 0; k < 2; ++k)
        QVERIFY(device_page_is(pages[k], 203, mupdf_render(plain, k, 203)));
}

void PrintJobTest::copies_come_from_the_driver_or_are_painted_never_both_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<std::optional<int>>("driver_copies"); // nullopt: the spooler cannot say
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("copy_count");
    QTest::addColumn<int>("painted");
    QTest::addColumn<bool>("asks"); // whether the spooler is asked at all

    using O = std::optional<int>;
    QTest::newRow("driver makes them") << true << O(999) << 3 << 3 << 1 << true;
    // The limit itself: a driver that makes exactly as many copies as asked still takes them all.
    QTest::newRow("driver makes exactly that many") << true << O(3) << 3 << 3 << 1 << true;
    QTest::newRow("driver without copies: painted") << true << O(1) << 3 << 1 << 3 << true;
    // The work is not shared out: a driver limited to 2 does not make part of the 5. Its count
    // goes to 1 and all five are painted.
    QTest::newRow("driver makes fewer: painted") << true << O(2) << 5 << 1 << 5 << true;
    QTest::newRow("driver answering 0: painted") << true << O(0) << 2 << 1 << 2 << true;
    QTest::newRow("spooler cannot say: painted") << true << O() << 4 << 1 << 4 << true;
    // One copy comes out right whatever the driver can do, so the answer is not needed and the
    // spooler is left alone.
    QTest::newRow("one copy needs no question") << true << O(1) << 1 << 1 << 1 << false;
    // The platform would answer 1, yet the count stays at 3 and nothing is asked: the driver's
    // limit plays a part only on Windows.
    QTest::newRow("off Windows the copy count carries them") << false << O(1) << 3 << 3 << 1 << false;
}

void PrintJobTest::copies_come_from_the_driver_or_are_painted_never_both()
{
    QFETCH(bool, windows);
    QFETCH(std::optional<int>, driver_copies);
    QFETCH(int, copies);
    QFETCH(int, copy_count);
    QFETCH(int, painted);
    QFETCH(bool, asks);

    TestPlatform platform;
    platform.windows = windows;
    platform.answers_copies = true;
    platform.max_copies = driver_copies;
    // The spaces around the name are deliberate: the spooler must be asked for the printer exactly
    // as it is named, untrimmed.
    const CopyPlan plan = plan_copies(platform, QStringLiteral(" Label 4x6 "), copies);
    QCOMPARE(plan.copy_count, copy_count);
    QCOMPARE(plan.painted_copies, painted);
    // The rule that keeps the two ways apart: both numbers multiply on paper. A count of 3
    // together with 3 painted copies would give nine sheets instead of three.
    QCOMPARE(plan.copy_count * plan.painted_copies, copies);
    // The list is compared whole, so asking twice fails just as asking for another name does.
    QCOMPARE(platform.copies_asked_for, asks ? QStringList{QStringLiteral(" Label 4x6 ")} : QStringList{});
}

void PrintJobTest::painted_copies_repeat_the_document_collated_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<int>("painted");
    QTest::newRow("two pages three times") << QList<QSizeF>{a5_pt(), QSizeF(300, 200)} << 3;
    // The one image is reused for each copy: every copy must still carry it.
    QTest::newRow("one label four times") << QList<QSizeF>{QSizeF(288, 432)} << 4;
    QTest::newRow("three pages once") << QList<QSizeF>{a5_pt(), QSizeF(300, 200), QSizeF(288, 432)} << 1;
}

void PrintJobTest::painted_copies_repeat_the_document_collated()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(int, painted);
    const QString source = make_pdf(dir_ + QStringLiteral("/painted.pdf"), sizes);
    const QString output = dir_ + QStringLiteral("/painted-out.pdf");
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    printer->setCopyCount(7); // whatever it held before, the plan's count is the job's
    QWidget parent;
    ProgressWatch watch;
    print_pdf_on_printer(*printer, source, CopyPlan{1, painted}, &parent);

    QCOMPARE(printer->copyCount(), 1);
    // One progress window serves the whole job; a second would mean that each painted copy was run
    // as a job of its own.
    QCOMPARE(watch.shown, 1);
    // One render per page of the document is enough, since the copies are compared with the same
    // images.
    QList<QImage> reference;
    for (int i = 0; i < sizes.size(); ++i)
        reference << mupdf_render(source, i, 203);
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), sizes.size() * painted);
    // The remainder walks through the document again for each copy. With two pages painted three
    // times, output page 4 (k = 3) must be page 2. Copies grouped by page would already fail at k
    // = 1, where page 1 would come again.
    for (int k = 0; k < pages.size(); ++k)
        QVERIFY2(device_page_is(pages[k], 203, reference[k % sizes.size()]),
                 qPrintable(QStringLiteral("painted page %1").arg(k + 1)));
}

void PrintJobTest::refused_new_page_fails_the_job_and_ends_it()
{
    // A device that refuses every write (ENOSPC), as a spooler refuses a job part-way: Qt's engine
    // reports the write error from newPage(), never from begin().
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no writable /dev/full here");
    // Pages of noise: their images outgrow the engine's write buffer at once, so it meets the error.
    const QString source = write_noise_pdf(dir_ + QStringLiteral("/refused.pdf"), 3, a5_pt());
    // The path can be opened, so painting begins as usual and the refusal arrives only with the
    // first writes, unlike a folder that does not exist.
    auto printer = pdf_printer(QStringLiteral("/dev/full"), 203, QPageSize(QPageSize::A4), QMarginsF());
    QWidget parent;
    ProgressWatch watch;
    QString caught;
    try {
        print_pdf_on_printer(*printer, source, 1, &parent);
    } catch (const Failure& failure) {
        caught = failure.message();
    }
    // A job that ran through without noticing the refused writes would leave caught empty and fail
    // here.
    QCOMPARE(caught, QStringLiteral("O spooler recusou o trabalho de impressão ou ele foi cancelado / The "
                                    "spooler refused the print job or it was cancelled."));
    // The refusal comes after the job has begun, so the progress has been shown by then, and the
    // next check makes sure that it is gone again.
    QCOMPARE(watch.shown, 1);
    QVERIFY(!ProgressWatch::any_visible());
    QCOMPARE(open_descriptors(source), 0);
    // Ended, not left active: the printer takes a new job.
    QCOMPARE(printer->printerState(), QPrinter::Idle);
}

void PrintJobTest::pages_that_fit_only_turned_are_turned_clockwise_and_placed_by_the_same_rule_data()
{
    QTest::addColumn<QSizeF>("page_pt");
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<QMarginsF>("margins_mm");
    // The setting given to the job; the two columns after it are what should come of it. Turning
    // takes both the setting and a page that gains by it.
    QTest::addColumn<bool>("rotate_to_fit");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<bool>("shrunk");

    const QPageSize four_by_six(QSizeF(4, 6), QPageSize::Inch);
    const QPageSize a4(QPageSize::A4);
    // Upright, 432 pt is too wide for 288. Turned, the label is 288 x 432 pt, exactly the paper,
    // so it needs no shrinking.
    QTest::newRow("6x4 in label on 4x6 in paper: turned, true size")
        << QSizeF(432, 288) << four_by_six << QMarginsF() << true << true << false;
    // With rotation off only the upright fit is left: 288 / 432 = 0.67, which makes the label 288
    // x 192 pt on the same paper.
    QTest::newRow("the same label with rotation off: shrunk upright")
        << QSizeF(432, 288) << four_by_six << QMarginsF() << false << false << true;
    // The margins leave about 271 x 415 pt. Turned, the label shrinks by 0.94; upright it would
    // shrink by 0.63, so turning wins although it does not reach true size either.
    QTest::newRow("6x4 in label on 4x6 in paper with margins: turned, shrunk by one factor")
        << QSizeF(432, 288) << four_by_six << QMarginsF(3, 3, 3, 3) << true << true << true;
    // About 558 x 714 pt is printable. Turned, the height decides at 0.85; upright, the width
    // would allow only 0.66.
    QTest::newRow("landscape A4 on portrait A4 with margins: turned, shrunk by one factor")
        << QSizeF(842, 595) << a4 << QMarginsF(5, 20, 8, 25) << true << true << true;
    QTest::newRow("a page that fits upright is never turned")
        << QSizeF(300, 200) << a4 << QMarginsF(5, 5, 5, 5) << true << false << false;
    // Upright the page fits at 595 / 700 = 0.85, turned only at 595 / 900 = 0.66. Not fitting at
    // true size is no reason to turn by itself.
    QTest::newRow("a page that shrinks less upright stays upright")
        << QSizeF(700, 900) << a4 << QMarginsF() << true << false << true;
    // Both ways give 595 / 1000 = 0.595, and a tie keeps the page upright: turning has to bring a
    // gain.
    QTest::newRow("a page that shrinks as much either way stays upright")
        << QSizeF(1000, 1000) << a4 << QMarginsF() << true << false << true;
}

void PrintJobTest::pages_that_fit_only_turned_are_turned_clockwise_and_placed_by_the_same_rule()
{
    QFETCH(QSizeF, page_pt);
    QFETCH(QPageSize, paper);
    QFETCH(QMarginsF, margins_mm);
    QFETCH(bool, rotate_to_fit);
    QFETCH(bool, turned);
    QFETCH(bool, shrunk);

    const int dpi = 203;
    const QString source = write_marked_page(dir_ + QStringLiteral("/turn.pdf"), page_pt);
    const QString output = dir_ + QStringLiteral("/turn-out.pdf");
    auto printer = pdf_printer(output, dpi, paper, margins_mm);
    print_pdf_on_printer(*printer, source, 1, nullptr, PageOptions{{}, rotate_to_fit});

    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 1);
    const DevicePage device = assemble_device_page(pages[0], dpi);
    // Placement is judged by the page as it lies on the paper, so a turned page swaps width and
    // height before it is measured.
    const QSizeF placed_pt = turned ? page_pt.transposed() : page_pt;
    const QString fault = device_placement_fault(device, placed_pt, *printer, dpi, shrunk);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // MuPDF's own render, turned by its matrix when the page is turned: never an upright image
    // turned afterwards.
    const double k = dpi / 72.0;
    // Points are enough here, since the factor is a ratio and the resolution cancels out; it comes
    // in again through k when the reference is rendered.
    const QRectF area = printer->pageLayout().paintRect(QPageLayout::Point);
    const double s =
        shrunk ? std::min(area.width() / placed_pt.width(), area.height() / placed_pt.height()) : 1.0;
    const QImage reference = mupdf_render(source, 0, k * s, k * s, turned ? 1 : 0);
    QCOMPARE(device.image.size(), reference.size());
    QVERIFY(device.image == reference);
    // Clockwise: the page's top-left corner lies at the image's top-right.
    const QImage& image = device.image;
    // An eighth of the shorter edge is half the side of the marker, so each probe lies in the
    // middle of where the square would be. The turned 4 x 6 in label is 812 px wide: the probe
    // sits at 101 px in a square of 203 px.
    const int inset = std::min(image.width(), image.height()) / 8;
    const int right = image.width() - 1 - inset;
    const int bottom = image.height() - 1 - inset;
    // Upright the marker is at the top left, turned clockwise at the top right. A turn the other
    // way would put it at the bottom left and a half turn at the bottom right, which the last
    // check rules out.
    QCOMPARE(dark(image, inset, inset), !turned);
    QCOMPARE(dark(image, right, inset), turned);
    QVERIFY(!dark(image, inset, bottom) && !dark(image, right, bottom));
}

void PrintJobTest::chosen_pages_print_in_order_and_copies_repeat_them_as_a_set_data()
{
    // Indexes count from 0 while the row names count from 1, so "3,1" is L{2, 0}.
    QTest::addColumn<QList<int>>("chosen"); // empty: every page
    QTest::addColumn<int>("copy_count");
    QTest::addColumn<int>("painted");
    QTest::addColumn<QList<int>>("printed"); // the pages of the output, in order

    using L = QList<int>;
    // The driver's copies do not show in the file: the set appears once and the copy count of 2
    // stands for the rest. The painted row below has the set twice instead.
    QTest::newRow("3,1 in two copies by the driver") << L{2, 0} << 2 << 1 << L{2, 0};
    QTest::newRow("3,1 in two painted copies") << L{2, 0} << 1 << 2 << L{2, 0, 2, 0};
    // A page named twice is printed twice and the order is the one given: nothing is sorted and no
    // repeat is dropped.
    QTest::newRow("ranges and a repeat, once") << L{1, 2, 3, 3, 0} << 1 << 1 << L{1, 2, 3, 3, 0};
    QTest::newRow("one page three times, painted twice") << L{4, 4, 4} << 1 << 2 << L{4, 4, 4, 4, 4, 4};
    // The first page comes back after another one, and the end of one copy meets the start of the
    // next on the same page. An image kept from an earlier page must still belong to the page
    // being painted.
    QTest::newRow("a page between two others, painted twice") << L{0, 4, 0} << 1 << 2 << L{0, 4, 0, 0, 4, 0};
    QTest::newRow("every page, painted twice") << L{} << 1 << 2 << L{0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
    QTest::newRow("the last page, three by the driver") << L{4} << 3 << 1 << L{4};
}

void PrintJobTest::chosen_pages_print_in_order_and_copies_repeat_them_as_a_set()
{
    QFETCH(QList<int>, chosen);
    QFETCH(int, copy_count);
    QFETCH(int, painted);
    QFETCH(QList<int>, printed);

    // Five pages of five sizes: each output page says by its image which page it is.
    const QList<QSizeF> sizes{a5_pt(), QSizeF(300, 200), QSizeF(288, 432), QSizeF(200, 300),
                              QSizeF(250, 250)};
    const QString source = make_pdf(dir_ + QStringLiteral("/chosen.pdf"), sizes);
    const QString output = dir_ + QStringLiteral("/chosen-out.pdf");
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    QWidget parent;
    ProgressWatch watch;
    print_pdf_on_printer(*printer, source, CopyPlan{copy_count, painted}, &parent,
                         PageOptions{chosen, false});

    QCOMPARE(printer->copyCount(), copy_count);
    // The progress counts the pages printed, not the document's.
    QCOMPARE(watch.shown, 1);
    // Painted copies add to the total and the driver's do not: L{2, 0} painted twice counts to 4,
    // while the last page in three driver copies counts to 1.
    QCOMPARE(watch.maximum, printed.size());
    // The progress has to reach its end before it closes; stopping one short would mean that the
    // last page was never counted.
    QCOMPARE(watch.value_at_close, printed.size());
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), printed.size());
    // Each output page is compared with the page that the table names for that position, so a
    // wrong order fails even when the number of pages is right.
    for (int k = 0; k < pages.size(); ++k)
        QVERIFY2(
            device_page_is(pages[k], 203, mupdf_render(source, printed[k], 203)),
            qPrintable(QStringLiteral("output page %1 should be page %2").arg(k + 1).arg(printed[k] + 1)));
}

// Qt Test's main also creates the application object that the parent widgets need. The moc output
// is included below because the class with Q_OBJECT is declared in a .cpp file, and it has to come
// after that class.
QTEST_MAIN(PrintJobTest)
#include "test_print_job.moc"

void PrintJobTest::printer_is_configured_for_the_chosen_name_data()
{
    QTest::addColumn<QString>("toolkit_default"); // "-" for a null default printer
    QTest::addColumn<QString>("chosen");
    // Success and failure share one column: the test compares it with the printer's name when a
    // printer comes back and with the message when the call throws.
    QTest::addColumn<QString>("expected"); // printer name, or the failure text
    const QString queue = QStringLiteral("quillet-pdf");
    QTest::newRow("chosen printer") << queue << queue << queue;
    QTest::newRow("no name takes the default") << queue << QString() << queue;
    // A missing default fails the job even though a printer was chosen by name and that queue
    // exists.
    QTest::newRow("default gone after the dialog") << "-" << queue << NO_DEFAULT_PRINTER_TEXT;
    QTest::newRow("printer the system does not know")
        << queue << "no-such-printer"
        << "Não foi possível iniciar a comunicação com a impressora selecionada / Could not start "
           "communication with the selected printer.";
}

void PrintJobTest::printer_is_configured_for_the_chosen_name()
{
    // These rows need a real print queue, so they are skipped, not failed, on a machine where no
    // scheduler answers.
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler answers; scripts/start-cups starts one with the quillet-pdf queue");
    QFETCH(QString, toolkit_default);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    TestPlatform platform;
    platform.has_spooler = true; // a spooler that answers nothing
    platform.has_toolkit = true;
    // For "-" the field is left as the platform object starts out, which stands for a system with
    // no default printer.
    if (toolkit_default != "-")
        platform.toolkit_default = toolkit_default;
    try {
        // A row that expects a failure but gets a printer back fails at the name comparison, since
        // no printer is called by the failure text.
        const std::unique_ptr<QPrinter> printer = _printer(platform, chosen);
        QCOMPARE(printer->printerName(), expected);
        // Placement counts on the printable area, so full-page mode must be off.
        QVERIFY(!printer->fullPage());
        // The job has to go to the queue itself; a printer in PDF mode would write a file instead.
        QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
        // The queue must offer at least the 203 dpi floor, so that pages are painted on its own
        // pixels and not scaled by the engine.
        QVERIFY(printer->resolution() >= 203);
    } catch (const Failure& failure) {
        QCOMPARE(failure.message(), expected);
    }
}

void PrintJobTest::printer_holds_the_chosen_printers_own_paper_data()
{
    QTest::addColumn<QString>("chosen");
    // Differs from chosen only in the last row, where an empty name has to end up at the toolkit's
    // default.
    QTest::addColumn<QString>("queue"); // the printer the job goes to
    QTest::newRow("default queue") << "quillet-pdf"
                                   << "quillet-pdf";
    QTest::newRow("second queue, not the default") << "quillet-pdf-a5"
                                                   << "quillet-pdf-a5";
    QTest::newRow("no name: the default's own paper") << ""
                                                      << "quillet-pdf";
}

void PrintJobTest::printer_holds_the_chosen_printers_own_paper()
{
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler answers; scripts/start-cups starts one with both queues");
    QFETCH(QString, chosen);
    QFETCH(QString, queue);
    // Asked of CUPS directly and not through the printer under test, so the expected paper does
    // not come from the code being checked.
    const QString paper_key = queue_default_paper(queue);
    QVERIFY2(!paper_key.isEmpty(), qPrintable(queue + " is not known to CUPS; run scripts/start-cups"));
    // The two queues differ, or the test would not tell a renamed default printer from the chosen one.
    QVERIFY(queue_default_paper(QStringLiteral("quillet-pdf")) !=
            queue_default_paper(QStringLiteral("quillet-pdf-a5")));

    TestPlatform platform;
    platform.has_spooler = true;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("quillet-pdf");
    // For the second queue the toolkit's default is a different printer, so paper carried over
    // from the default would show in the checks that follow.
    const std::unique_ptr<QPrinter> printer = _printer(platform, chosen);
    QCOMPARE(printer->printerName(), queue);
    const QPageLayout layout = printer->pageLayout();
    QCOMPARE(layout.pageSize().key(), paper_key);
    QCOMPARE(layout.orientation(), QPageLayout::Portrait);
    // The device's printable margins for that paper, not the toolkit's default margins.
    QCOMPARE(layout.margins(), layout.minimumMargins());
    QVERIFY(!printer->fullPage());

    // The resolution set again leaves square device pixels at the resolution the printer reports,
    // and the device's size matches the layout the placement counts on.
    QPrinter reference(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
    QCOMPARE(printer->resolution(), reference.resolution());
    // Both axes are compared with the one resolution: were they to differ, a page scaled by a
    // single factor would come out stretched.
    QCOMPARE(printer->logicalDpiX(), printer->resolution());
    QCOMPARE(printer->logicalDpiY(), printer->resolution());
    const QRect paint_px = layout.paintRectPixels(printer->resolution());
    // With full-page mode off, the printer's width and height cover the printable area alone, so
    // they must equal the layout's paint rectangle in pixels. If they did not, centring by the
    // layout would miss the centre of the device.
    QCOMPARE(QSize(printer->width(), printer->height()), paint_px.size());
}
