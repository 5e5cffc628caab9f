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

std::unique_ptr<QPrinter> pdf_printer(const QString& output, int resolution, const QPageSize& paper,
                                      const QMarginsF& margins_mm)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(output);
    printer->setResolution(resolution);
    printer->setPageLayout(QPageLayout(paper, QPageLayout::Portrait, margins_mm, QPageLayout::Millimeter));
    printer->setFullPage(false);
    return printer;
}

// The printable rectangle in points as the job works it out: whole pixels at the render resolution.
QRectF printable_pt(const QPrinter& printer, int dpi)
{
    const QRect px = printer.pageLayout().paintRectPixels(dpi);
    const double k = 72.0 / dpi;
    return QRectF(px.x() * k, px.y() * k, px.width() * k, px.height() * k);
}

bool near(double a, double b, double tolerance = 0.02)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class PrintJobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
    void copies_come_from_the_driver_or_are_painted_never_both_data();
    void copies_come_from_the_driver_or_are_painted_never_both();
    void painted_copies_repeat_the_document_collated_data();
    void painted_copies_repeat_the_document_collated();
    void refused_new_page_fails_the_job_and_ends_it();

private:
    QString dir_;
};

void PrintJobTest::page_is_placed_at_true_size_or_shrunk_and_centred_data()
{
    QTest::addColumn<QSizeF>("page_pt");
    QTest::addColumn<QPageSize>("paper");
    QTest::addColumn<QMarginsF>("margins_mm");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("shrunk");

    const QMarginsF uneven(10, 15, 20, 25);
    const QPageSize a4(QPageSize::A4);
    QTest::newRow("A5 on A4 keeps its size, centred") << a5_pt() << a4 << uneven << 300 << false;
    QTest::newRow("tall page shrunk to the height, centred across")
        << QSizeF(400, 1400) << a4 << uneven << 300 << true;
    QTest::newRow("landscape on portrait shrunk to the width, centred down")
        << QSizeF(842, 595) << a4 << uneven << 300 << true;
    QTest::newRow("4x6 in label fills 4x6 in paper without margins")
        << QSizeF(288, 432) << QPageSize(QSizeF(4, 6), QPageSize::Inch) << QMarginsF() << 203 << false;
    // Paper in whole points is a little smaller than the page: 2481 px of page on 2479.2 px of A4.
    QTest::newRow("true A4 page on whole-point A4 paper keeps its size")
        << QSizeF(595.276, 841.89) << a4 << QMarginsF() << 300 << false;
    QTest::newRow("100x150 mm page on 100x150 mm paper at 203 dpi keeps its size")
        << QSizeF(283.465, 425.197) << QPageSize(QSizeF(100, 150), QPageSize::Millimeter) << QMarginsF()
        << 203 << false;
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
    const DevicePage device = assemble_device_page(pages[0], resolution);
    QVERIFY2(device.problem.isEmpty(), qPrintable(device.problem));

    const double k = resolution / 72.0;
    const QRectF area_pt = printer->pageLayout().paintRect(QPageLayout::Point);
    const QRectF area(area_pt.x() * k, area_pt.y() * k, area_pt.width() * k, area_pt.height() * k);
    const QSizeF exact(page_pt.width() * k, page_pt.height() * k);
    const double factor = std::min(area.width() / exact.width(), area.height() / exact.height());
    const double s = shrunk ? factor : 1.0;

    // The pixels, no JPEG or resampling on the way.
    const QImage reference = mupdf_render(source, 0, k * s, k * s, 0);
    QCOMPARE(device.image.size(), reference.size());
    QVERIFY(device.image == reference);

    const QRectF expected(area.center() - QPointF(exact.width() * s, exact.height() * s) / 2,
                          exact * s);
    const QRect placed(device.position, device.image.size());
    const auto within_a_pixel = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    QVERIFY2(within_a_pixel(placed.x(), expected.left()) && within_a_pixel(placed.y(), expected.top()) &&
                 within_a_pixel(placed.x() + placed.width(), expected.right()) &&
                 within_a_pixel(placed.y() + placed.height(), expected.bottom()),
             qPrintable(QStringLiteral("placed at (%1, %2) %3 x %4 px, exact (%5, %6) %7 x %8")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(expected.width())
                            .arg(expected.height())));
    if (shrunk) {
        // Fitted to one side, inside on the other.
        QVERIFY(within_a_pixel(expected.width(), area.width()) || within_a_pixel(expected.height(), area.height()));
        QVERIFY(expected.width() <= area.width() + 1e-6 && expected.height() <= area.height() + 1e-6);
    }
}

void PrintJobTest::printer_below_203_dpi_gets_203_dpi_images_scaled_data()
{
    QTest::addColumn<QSizeF>("page_pt");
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
    auto printer = pdf_printer(output, 150, QPageSize(QPageSize::A4), QMarginsF(10, 15, 20, 25));
    print_pdf_on_printer(*printer, source, 1, nullptr);

    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].images.size(), 1);
    const PlacedImage& placed = pages[0].images[0];
    const QRectF printable = printable_pt(*printer, 203);
    const QImage full = mupdf_render(source, 0, 203);
    if (shrink < 0)
        shrink = std::min(printable.width() * 203 / 72 / full.width(), printable.height() * 203 / 72 / full.height());
    const QImage reference = mupdf_render(source, 0, 203 / 72.0 * shrink, 203 / 72.0 * shrink, 0);
    QCOMPARE(placed.pixels, reference.size());
    QVERIFY(placed.image == reference);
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
    print_pdf_on_printer(*printer, source, copies, nullptr);

    QCOMPARE(printer->copyCount(), copies);
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i)
        QVERIFY2(device_page_is(pages[i], 203, mupdf_render(source, i, 203)), qPrintable(QString::number(i + 1)));
}

void PrintJobTest::failures_close_everything_and_carry_their_text_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("output_creatable");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("progress_shown");
    QTest::addColumn<int>("pages_out"); // -1: no output file

    const QString no_start =
        QStringLiteral("Não foi possível iniciar a comunicação com a impressora selecionada / "
                       "Could not start communication with the selected printer.");
    QTest::newRow("empty PDF") << "empty" << true << "O PDF está vazio / The PDF is empty." << false << -1;
    QTest::newRow("not a PDF") << "garbage" << true << "no objects found" << false << -1;
    QTest::newRow("missing file") << "missing" << true << "cannot open %1: No such file or directory" << false
                                  << -1;
    QTest::newRow("painting cannot begin") << "good" << false << no_start << true << -1;
    QTest::newRow("second page fails to render") << "page-two" << true << "image is too wide" << true << 2;
}

void PrintJobTest::failures_close_everything_and_carry_their_text()
{
    QFETCH(QString, file);
    QFETCH(bool, output_creatable);
    QFETCH(QString, message);
    QFETCH(bool, progress_shown);
    QFETCH(int, pages_out);

    const QString source = dir_ + QStringLiteral("/failing-") + file + QStringLiteral(".pdf");
    if (file == QLatin1String("empty"))
        write_empty_pdf(source);
    else if (file == QLatin1String("garbage"))
        write_file(source, "this is no PDF at all\n");
    else if (file == QLatin1String("good"))
        make_pdf(source, {a5_pt(), a5_pt()});
    else if (file == QLatin1String("page-two"))
        write_pdf_failing_on_page_two(source);

    const QString output = output_creatable ? dir_ + QStringLiteral("/failing-out.pdf")
                                            : dir_ + QStringLiteral("/no/such/folder/out.pdf");
    QFile::remove(output);

    QWidget parent;
    auto printer = pdf_printer(output, 203, QPageSize(QPageSize::A4), QMarginsF(5, 5, 5, 5));
    ProgressWatch watch;
    QString caught;
    try {
        print_pdf_on_printer(*printer, source, 1, &parent);
    } catch (const Failure& failure) {
        caught = failure.message();
        QVERIFY(!ProgressWatch::any_visible());
        QCOMPARE(open_descriptors(source), 0);
    }
    QCOMPARE(caught, QString(message).replace(QLatin1String("%1"), source));
    QCOMPARE(watch.shown > 0, progress_shown);

    if (pages_out < 0) {
        QVERIFY(!QFileInfo::exists(output) || QFileInfo(output).size() == 0);
        return;
    }
    // The pages before the failing one, then the page begun for it, left empty.
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), pages_out);
    for (int i = 0; i + 1 < pages_out; ++i)
        QVERIFY(device_page_is(pages[i], 203, mupdf_render(source, i, 203)));
    QCOMPARE(pages.last().images.size(), 0);
}

Q_DECLARE_METATYPE(std::optional<int>)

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
    QTest::newRow("driver makes exactly that many") << true << O(3) << 3 << 3 << 1 << true;
    QTest::newRow("driver without copies: painted") << true << O(1) << 3 << 1 << 3 << true;
    QTest::newRow("driver makes fewer: painted") << true << O(2) << 5 << 1 << 5 << true;
    QTest::newRow("driver answering 0: painted") << true << O(0) << 2 << 1 << 2 << true;
    QTest::newRow("spooler cannot say: painted") << true << O() << 4 << 1 << 4 << true;
    QTest::newRow("one copy needs no question") << true << O(1) << 1 << 1 << 1 << false;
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
    const CopyPlan plan = plan_copies(platform, QStringLiteral(" Label 4x6 "), copies);
    QCOMPARE(plan.copy_count, copy_count);
    QCOMPARE(plan.painted_copies, painted);
    QCOMPARE(plan.copy_count * plan.painted_copies, copies);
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
    QCOMPARE(watch.shown, 1);
    QList<QImage> reference;
    for (int i = 0; i < sizes.size(); ++i)
        reference << mupdf_render(source, i, 203);
    const QList<ReadbackPage> pages = read_placed_images(output);
    QCOMPARE(pages.size(), sizes.size() * painted);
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
    auto printer = pdf_printer(QStringLiteral("/dev/full"), 203, QPageSize(QPageSize::A4), QMarginsF());
    QWidget parent;
    ProgressWatch watch;
    QString caught;
    try {
        print_pdf_on_printer(*printer, source, 1, &parent);
    } catch (const Failure& failure) {
        caught = failure.message();
    }
    QCOMPARE(caught, QStringLiteral("O spooler recusou o trabalho de impressão ou ele foi cancelado / The "
                                    "spooler refused the print job or it was cancelled."));
    QCOMPARE(watch.shown, 1);
    QVERIFY(!ProgressWatch::any_visible());
    QCOMPARE(open_descriptors(source), 0);
    // Ended, not left active: the printer takes a new job.
    QCOMPARE(printer->printerState(), QPrinter::Idle);
}

QTEST_MAIN(PrintJobTest)
#include "test_print_job.moc"

void PrintJobTest::printer_is_configured_for_the_chosen_name_data()
{
    QTest::addColumn<QString>("toolkit_default"); // "-" for a null default printer
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected"); // printer name, or the failure text
    const QString queue = QStringLiteral("quillet-pdf");
    QTest::newRow("chosen printer") << queue << queue << queue;
    QTest::newRow("no name takes the default") << queue << QString() << queue;
    QTest::newRow("default gone after the dialog") << "-" << queue << NO_DEFAULT_PRINTER_TEXT;
    QTest::newRow("printer the system does not know")
        << queue << "no-such-printer"
        << "Não foi possível iniciar a comunicação com a impressora selecionada / Could not start "
           "communication with the selected printer.";
}

void PrintJobTest::printer_is_configured_for_the_chosen_name()
{
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler answers; scripts/start-cups starts one with the quillet-pdf queue");
    QFETCH(QString, toolkit_default);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    TestPlatform platform;
    platform.has_spooler = true; // a spooler that answers nothing
    platform.has_toolkit = true;
    if (toolkit_default != "-")
        platform.toolkit_default = toolkit_default;
    try {
        const std::unique_ptr<QPrinter> printer = _printer(platform, chosen);
        QCOMPARE(printer->printerName(), expected);
        // Placement counts on the printable area, so full-page mode must be off.
        QVERIFY(!printer->fullPage());
        QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
        QVERIFY(printer->resolution() >= 203);
    } catch (const Failure& failure) {
        QCOMPARE(failure.message(), expected);
    }
}

void PrintJobTest::printer_holds_the_chosen_printers_own_paper_data()
{
    QTest::addColumn<QString>("chosen");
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
    const QString paper_key = queue_default_paper(queue);
    QVERIFY2(!paper_key.isEmpty(), qPrintable(queue + " is not known to CUPS; run scripts/start-cups"));
    // The two queues differ, or the test would not tell a renamed default printer from the chosen one.
    QVERIFY(queue_default_paper(QStringLiteral("quillet-pdf")) !=
            queue_default_paper(QStringLiteral("quillet-pdf-a5")));

    TestPlatform platform;
    platform.has_spooler = true;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("quillet-pdf");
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
    QCOMPARE(printer->logicalDpiX(), printer->resolution());
    QCOMPARE(printer->logicalDpiY(), printer->resolution());
    const QRect paint_px = layout.paintRectPixels(printer->resolution());
    QCOMPARE(QSize(printer->width(), printer->height()), paint_px.size());
}
