// Printing a part of each page: the parts a page is cut into, the scan that finds what a part
// holds (blank parts skipped, margins trimmed), and labels cut out of A4 pages printed at true size,
// read back from a real PdfFormat printer's output at 203 dpi and scanned with zbarimg.
#include "label_fixtures.h"
#include "modal_responder.h"
#include "pdf_readback.h"
#include "printing/ink_scan.h"
#include "printing/page_rasteriser.h"
#include "printing/print_area.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QPageLayout>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

Q_DECLARE_METATYPE(AreaChoice)

namespace {

constexpr int DPI = 203;
constexpr double A4_W = 595.28;
constexpr double A4_H = 841.89;
constexpr double MM = 72.0 / 25.4;

// A PDF of pages of size_pt each drawing its content stream (PDF operators, y up).
QString write_pages(const QString& path, QSizeF size_pt, const QList<QByteArray>& contents)
{
    QList<QByteArray> objects{"<</Type/Catalog/Pages 2 0 R>>"};
    QByteArray kids;
    for (qsizetype i = 0; i < contents.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<</Type/Pages/Count " + QByteArray::number(contents.size()) + "/Kids[" + kids + "]>>";
    for (qsizetype i = 0; i < contents.size(); ++i) {
        objects << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + QByteArray::number(size_pt.width()) + ' ' +
                       QByteArray::number(size_pt.height()) + "]/Contents " + QByteArray::number(4 + 2 * i) +
                       " 0 R>>";
        objects << pdf_stream(contents[i]);
    }
    return write_raw_pdf(path, objects);
}

// "x y w h re" for a rectangle given in points from the top-left corner of a page page_h high.
QByteArray box(const QRectF& r, double page_h)
{
    return QByteArray::number(r.x(), 'f', 3) + ' ' + QByteArray::number(page_h - r.bottom(), 'f', 3) + ' ' +
           QByteArray::number(r.width(), 'f', 3) + ' ' + QByteArray::number(r.height(), 'f', 3) + " re\n";
}

// A shipping label drawn at origin (points from the page's top-left corner): a frame of frame_pt
// and one Code 128 of text with modules of module_mm, as marketplaces lay them out.
QByteArray label_ops(QPointF origin, QSizeF frame_pt, const QByteArray& text, double module_mm, double page_h)
{
    QByteArray ops =
        "0 g 0 G 1 w\n" + box(QRectF(origin + QPointF(0.5, 0.5), frame_pt - QSizeF(1, 1)), page_h) + "S\n";
    QRectF bars(origin.x() + 24.3, origin.y() + 60.7, 0, 90);
    ops += bar_ops(code128_modules(text), module_mm * MM, &bars, page_h);
    return ops;
}

// Prints file on a PdfFormat printer of paper (no margins) at 203 dpi and gives what each page
// put on the device.
QList<DevicePage> print_and_read(const QString& file, const QString& output, const QPageSize& paper,
                                 const PageOptions& options)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setResolution(DPI);
    printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(false);
    print_pdf_on_printer(printer, file, 1, nullptr, options);
    QList<DevicePage> pages;
    for (const ReadbackPage& page : read_placed_images(output))
        pages << assemble_device_page(page, DPI);
    return pages;
}

QSize pixels_at_dpi(QSizeF size_pt)
{
    return QSize(int(std::ceil(size_pt.width() * DPI / 72.0 - 0.001)),
                 int(std::ceil(size_pt.height() * DPI / 72.0 - 0.001)));
}

} // namespace

class PrintAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parts_in_reading_order_data();
    void parts_in_reading_order();
    void scan_finds_what_prints_data();
    void scan_finds_what_prints();
    void label_region_of_an_a4_page_prints_at_true_size();
    void labels_of_a_sheet_print_one_a_sheet_at_true_size_data();
    void labels_of_a_sheet_print_one_a_sheet_at_true_size();
    void all_blank_areas_print_nothing();
    void region_marked_in_the_window_prints_through_cups_at_true_size();

private:
    QString dir_;
    bool zbar_ = false;
};

void PrintAreaTest::initTestCase()
{
    use_temporary_settings();
    dir_ = make_temp_dir();
    zbar_ = !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
}

void PrintAreaTest::parts_in_reading_order_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<AreaChoice>("choice");
    QTest::addColumn<QList<QRectF>>("parts");
    const QSizeF a4(A4_W, A4_H);
    const QSizeF landscape(A4_H, A4_W);
    const double w = A4_W / 2, h = A4_H / 2;
    QTest::newRow("portrait, whole") << a4 << AreaChoice::whole << QList<QRectF>{{0, 0, A4_W, A4_H}};
    QTest::newRow("portrait halves: top, bottom")
        << a4 << AreaChoice::halves << QList<QRectF>{{0, 0, A4_W, h}, {0, h, A4_W, h}};
    QTest::newRow("landscape halves: left, right")
        << landscape << AreaChoice::halves << QList<QRectF>{{0, 0, h, A4_W}, {h, 0, h, A4_W}};
    QTest::newRow("square halves: top, bottom")
        << QSizeF(400, 400) << AreaChoice::halves << QList<QRectF>{{0, 0, 400, 200}, {0, 200, 400, 200}};
    QTest::newRow("portrait quarters, left to right, top to bottom")
        << a4 << AreaChoice::quarters
        << QList<QRectF>{{0, 0, w, h}, {w, 0, w, h}, {0, h, w, h}, {w, h, w, h}};
    QTest::newRow("landscape quarters")
        << landscape << AreaChoice::quarters
        << QList<QRectF>{{0, 0, h, w}, {h, 0, h, w}, {0, w, h, w}, {h, w, h, w}};
}

void PrintAreaTest::parts_in_reading_order()
{
    QFETCH(QSizeF, page);
    QFETCH(AreaChoice, choice);
    QFETCH(QList<QRectF>, parts);
    const QList<QRectF> got = area_parts(page, choice);
    QCOMPARE(got.size(), parts.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(std::abs(got[i].x() - parts[i].x()) < 1e-6 && std::abs(got[i].y() - parts[i].y()) < 1e-6 &&
                     std::abs(got[i].width() - parts[i].width()) < 1e-6 &&
                     std::abs(got[i].height() - parts[i].height()) < 1e-6,
                 qPrintable(QStringLiteral("part %1").arg(i + 1)));
    }
    // A region keeps to the page; one off the page is no area at all.
    QCOMPARE(area_parts(page, AreaChoice::region, QRectF(-20, 10, 100, 50)),
             QList<QRectF>{QRectF(0, 10, 80, 50)});
    QVERIFY(area_parts(page, AreaChoice::region, QRectF(page.width() + 1, 0, 10, 10)).isEmpty());
}

void PrintAreaTest::scan_finds_what_prints_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QRectF>("ink"); // what the area holds; empty: nothing that prints

    // The page: a white fill over all of it, a black box, a 0.05 pt hairline, a rectangle filled
    // right up to the line between the left and right halves (x = 150) and a small box from
    // x = 289.8 near the top right corner.
    QTest::newRow("whole page: the boxes, the hairline and the fill")
        << QRectF(0, 0, 300, 200) << QRectF(20.4, 10, 274.4, 160.875);
    QTest::newRow("a part holding only white") << QRectF(160, 40, 140, 60) << QRectF();
    QTest::newRow("right half, beside a fill that ends on its edge") << QRectF(150, 40, 150, 160) << QRectF();
    QTest::newRow("a part ending inside a pixel, beside ink past its edge")
        << QRectF(160, 0, 129.6, 100) << QRectF();
    QTest::newRow("a part with only the hairline")
        << QRectF(0, 160, 100, 40) << QRectF(20.4, 170.85, 30, 0.05);
}

void PrintAreaTest::scan_finds_what_prints()
{
    QFETCH(QRectF, area);
    QFETCH(QRectF, ink);
    const double page_h = 200;
    const QString file = write_pages(
        dir_ + QStringLiteral("/scan.pdf"), QSizeF(300, page_h),
        {"1 g\n" + box(QRectF(0, 0, 300, 200), page_h) + "f\n0 g\n" +
         box(QRectF(50.3, 30.7, 60.2, 40.1), page_h) + "f\n" + box(QRectF(100, 100, 50, 20), page_h) + "f\n" +
         box(QRectF(289.8, 10, 5, 5), page_h) + "f\n0 G 0.05 w 20.4 29.15 m 50.4 29.15 l S\n"});
    RasterDocument document(file);
    const RasterPage page = document.load_page(0);
    const std::vector<QRectF> found = ink_bounds(page, {area});
    QCOMPARE(found.size(), size_t(1));
    if (ink.isEmpty()) {
        QVERIFY2(found[0].isEmpty(), qPrintable(QStringLiteral("found ink at %1, %2, %3 x %4")
                                                    .arg(found[0].x())
                                                    .arg(found[0].y())
                                                    .arg(found[0].width())
                                                    .arg(found[0].height())));
        return;
    }
    // Never smaller than the content, and at most a scan pixel larger on each side.
    const double pixel = 1.0 / INK_SCAN_ZOOM;
    const QRectF& f = found[0];
    QVERIFY2(f.left() <= ink.left() + 1e-6 && f.left() > ink.left() - pixel && f.top() <= ink.top() + 1e-6 &&
                 f.top() > ink.top() - pixel && f.right() >= ink.right() - 1e-6 &&
                 f.right() < ink.right() + pixel && f.bottom() >= ink.bottom() - 1e-6 &&
                 f.bottom() < ink.bottom() + pixel,
             qPrintable(QStringLiteral("found %1, %2 to %3, %4")
                            .arg(f.left())
                            .arg(f.top())
                            .arg(f.right())
                            .arg(f.bottom())));
    // Trimmed: the content and 1 mm around it, inside the area.
    const QRectF trimmed = trimmed_area(area, f);
    QCOMPARE(trimmed, f.adjusted(-MM, -MM, MM, MM).intersected(area));
}

void PrintAreaTest::label_region_of_an_a4_page_prints_at_true_size()
{
    if (!zbar_)
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    // An A4 page as marketplaces send it: the 100 x 150 mm label in its top-left corner, a dashed
    // cut line around it and a packing list below.
    const QSizeF label(100 * MM, 150 * MM);
    QByteArray ops = label_ops(QPointF(0, 0), label, "BR-7731-SHIP", 0.33, A4_H);
    ops += "[6 3] 0 d 0.6 w " + QByteArray::number(label.width() + 4) + " " + QByteArray::number(A4_H) +
           " m " + QByteArray::number(label.width() + 4) + " " +
           QByteArray::number(A4_H - label.height() - 4) + " l S\n";
    ops += "[] 0 d\n";
    for (int line = 0; line < 12; ++line)
        ops += box(QRectF(30, label.height() + 40 + line * 24, 300 + 11 * line, 9), A4_H) + "f\n";
    const QString file = write_pages(dir_ + QStringLiteral("/a4-label.pdf"), QSizeF(A4_W, A4_H), {ops});

    PageOptions options;
    options.area.choice = AreaChoice::region;
    options.area.region = QRectF(QPointF(0, 0), label);
    const QList<DevicePage> pages = print_and_read(file, dir_ + QStringLiteral("/a4-label-out.pdf"),
                                                   QPageSize(QSizeF(4, 6), QPageSize::Inch), options);
    QCOMPARE(pages.size(), 1);
    const DevicePage& page = pages[0];
    QVERIFY2(page.problem.isEmpty(), qPrintable(page.problem));
    // 100 % on the 812 x 1218 dots of the stock: the region's own size at 203 dpi, centred.
    QCOMPARE(page.image.size(), pixels_at_dpi(label));
    QVERIFY(std::abs(page.position.x() - (812 - page.image.width()) / 2.0) <= 1);
    QVERIFY(std::abs(page.position.y() - (1218 - page.image.height()) / 2.0) <= 1);
    QCOMPARE(zbar_symbols(floyd_steinberg(page.image), dir_), QStringList{"CODE-128:BR-7731-SHIP"});
}

void PrintAreaTest::labels_of_a_sheet_print_one_a_sheet_at_true_size_data()
{
    QTest::addColumn<QList<QList<int>>>("sheets"); // each page's quarters holding a label
    QTest::addColumn<QList<int>>("pages");         // as the Pages box gives them; empty: all
    QTest::addColumn<int>("copies");               // painted by the job, as a set
    QTest::addColumn<QStringList>("codes");        // read from the sheets, in order
    const auto code = [](int page, int q) {
        return QStringLiteral("CODE-128:LBL-%1-%2").arg(page + 1).arg(q + 1);
    };
    QTest::newRow("four labels: four sheets") << QList<QList<int>>{{0, 1, 2, 3}} << QList<int>{} << 1
                                              << QStringList{code(0, 0), code(0, 1), code(0, 2), code(0, 3)};
    QTest::newRow("three labels: the blank quarter is skipped")
        << QList<QList<int>>{{0, 1, 3}} << QList<int>{} << 1
        << QStringList{code(0, 0), code(0, 1), code(0, 3)};
    QTest::newRow("page 2 of two sheets in two copies: its labels, as a set, twice")
        << QList<QList<int>>{{0, 1, 2, 3}, {1, 2}} << QList<int>{1} << 2
        << QStringList{code(1, 1), code(1, 2), code(1, 1), code(1, 2)};
}

void PrintAreaTest::labels_of_a_sheet_print_one_a_sheet_at_true_size()
{
    QFETCH(QList<QList<int>>, sheets);
    QFETCH(QList<int>, pages);
    QFETCH(int, copies);
    QFETCH(QStringList, codes);
    if (!zbar_)
        QSKIP("zbarimg is missing (Debian's zbar-tools)");
    // 2 x 2 sheets of labels, each a 95 x 140 mm frame a little inside its quarter, with a
    // Code 128 of 0.25 mm modules; a quarter is 105 x 148.5 mm, wider than the 4 x 6 in stock.
    const QSizeF frame(95 * MM, 140 * MM);
    QList<QByteArray> contents;
    for (qsizetype p = 0; p < sheets.size(); ++p) {
        QByteArray ops;
        for (int q : sheets[p]) {
            const QPointF origin((q % 2) * A4_W / 2 + 4.1 * MM, (q / 2) * A4_H / 2 + 3.3 * MM);
            ops +=
                label_ops(origin, frame, "LBL-" + QByteArray::number(p + 1) + '-' + QByteArray::number(q + 1),
                          0.25, A4_H);
        }
        contents << ops;
    }
    const QString file = write_pages(dir_ + QStringLiteral("/four-up.pdf"), QSizeF(A4_W, A4_H), contents);

    PageOptions options;
    options.pages = pages;
    options.area.choice = AreaChoice::quarters;
    options.area.trim = true;
    const QString output = dir_ + QStringLiteral("/four-up-out.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setResolution(DPI);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(4, 6), QPageSize::Inch), QPageLayout::Portrait,
                                          QMarginsF(), QPageLayout::Millimeter));
        printer.setFullPage(false);
        print_pdf_on_printer(printer, file, CopyPlan{1, copies}, nullptr, options);
    }
    QList<DevicePage> printed;
    for (const ReadbackPage& page : read_placed_images(output))
        printed << assemble_device_page(page, DPI);
    QCOMPARE(printed.size(), codes.size());
    QStringList decoded;
    for (const DevicePage& page : printed) {
        QVERIFY2(page.problem.isEmpty(), qPrintable(page.problem));
        // Trimmed to the frame and 1 mm around it, at true size: not shrunk to the stock's width.
        const QSize frame_px = pixels_at_dpi(frame + QSizeF(2 * MM, 2 * MM));
        QVERIFY2(std::abs(page.image.width() - frame_px.width()) <= 4 &&
                     std::abs(page.image.height() - frame_px.height()) <= 4,
                 qPrintable(QStringLiteral("%1 x %2 dots, the trimmed label is %3 x %4")
                                .arg(page.image.width())
                                .arg(page.image.height())
                                .arg(frame_px.width())
                                .arg(frame_px.height())));
        decoded << zbar_symbols(floyd_steinberg(page.image), dir_);
    }
    // One label a sheet, in reading order.
    QCOMPARE(decoded, codes);
}

void PrintAreaTest::all_blank_areas_print_nothing()
{
    const QString file = write_pages(dir_ + QStringLiteral("/blank.pdf"), QSizeF(A4_W, A4_H),
                                     {"1 g\n" + box(QRectF(0, 0, A4_W, A4_H), A4_H) + "f\n"});
    PageOptions options;
    options.area.choice = AreaChoice::halves;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString output = dir_ + QStringLiteral("/blank-out.pdf");
    printer.setOutputFileName(output);
    printer.setResolution(DPI);
    try {
        print_pdf_on_printer(printer, file, 1, nullptr, options);
        QFAIL("a job of blank halves printed");
    } catch (const Failure& failure) {
        QCOMPARE(failure.message(), NOTHING_TO_PRINT_TEXT);
    }
    // Refused before the printer was begun: no output at all.
    QVERIFY(!QFileInfo::exists(output));
}

void PrintAreaTest::region_marked_in_the_window_prints_through_cups_at_true_size()
{
#ifdef Q_OS_WIN
    QSKIP(CUPS_READBACK_ON_WINDOWS);
#endif
    const QString queue = QStringLiteral("quillet-label");
    if (!cups_scheduler_answers())
        QSKIP("No CUPS scheduler answers here; run scripts/start-cups to print through a real spooler.");
    QVERIFY2(!QPrinterInfo::printerInfo(queue).isNull(),
             "CUPS lacks the quillet-label queue; run scripts/start-cups.");
    // A label of a size of this run's own: the spooled job whose one image has that size is ours.
    const double label_w = 240 + QRandomGenerator::global()->bounded(40);
    const double label_h = 380;
    const QString file =
        write_pages(dir_ + QStringLiteral("/marked.pdf"), QSizeF(A4_W, A4_H),
                    {label_ops(QPointF(0, 0), QSizeF(label_w, label_h), "MK-5521", 0.33, A4_H) +
                     box(QRectF(40, 600, 300, 12), A4_H) + "f\n"});

    TestPlatform platform;
    platform.windows = true;
    MainWindow window(platform);
    window.add_pdf(file);
    window.resize(1400, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PdfTab* tab = window.current_tab();
    auto* view = static_cast<AnnotatedPdfView*>(tab->view);
    // The user's drag, from just inside the page's corner (it snaps onto it) to the label's corner.
    const QRect r = view->page_geometries().value(0);
    const auto pixel = [&](QPointF pt) {
        return QPoint(int(r.x() + pt.x() * r.width() / A4_W), int(r.y() + pt.y() * r.height() / A4_H)) -
               QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    };
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, pixel(QPointF(3, 3)));
    QTest::mouseMove(view->viewport(), pixel(QPointF(label_w, label_h)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                        pixel(QPointF(label_w, label_h)));
    const std::optional<QRectF> region = window.current_marked_region();
    QVERIFY(region);
    QCOMPARE(region->topLeft(), QPointF(0, 0));

    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    ModalResponder responder;
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        dialog->printer_combo->setCurrentText(queue);
        const int marked = dialog->area_combo->findText(QStringLiteral("Região marcada / Marked region"));
        QVERIFY(marked >= 0);
        dialog->area_combo->setCurrentIndex(marked);
        ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    });
    window.btn_print->click();
    QCOMPARE(responder.records().size(), 1); // the dialog, and no failure box
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("PDF enviado para %1: marked.pdf").arg(queue));

    // At 100 %: the region's own size on the queue's grid (Qt's CUPS engine reports 1200 dpi).
    const int dpi =
        std::max(203, QPrinter(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution).resolution());
    const QSize expected(int(std::ceil(region->width() * dpi / 72.0 - 0.001)),
                         int(std::ceil(region->height() * dpi / 72.0 - 0.001)));
    DevicePage ours;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QFileInfoList spooled = QDir(QStringLiteral("/var/spool/cups"))
                                              .entryInfoList({QStringLiteral("d*-001")}, QDir::Files);
            for (const QFileInfo& info : spooled) {
                if (info.lastModified() < started || !info.isReadable())
                    continue;
                const QList<ReadbackPage> pages = read_placed_images(info.filePath());
                if (pages.size() != 1)
                    continue;
                const DevicePage page = assemble_device_page(pages[0], dpi);
                if (page.problem.isEmpty() && page.image.size() == expected) {
                    ours = page;
                    return true;
                }
            }
            return false;
        }(),
        120000);
    if (zbar_) {
        const QImage at_203 =
            ours.image.scaled(ours.image.size() * 203 / dpi, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(zbar_symbols(floyd_steinberg(at_203), dir_), QStringList{"CODE-128:MK-5521"});
    }
}

QTEST_MAIN(PrintAreaTest)
#include "test_print_area.moc"
