// The print path on Qt's Windows print engine, under Wine or on Windows: one job per run, printed
// to a file through a real printer's driver, with the bytes of device pixels it sends (every GDI
// bitmap call into the printer's device context, counted at the bitmap's own depth), its time and
// its memory. bench/run-wine-bench runs it and makes the table.
//   quillet_wine_bench <pdf> <printer> <dpi> <job|qt> <output file> [crisp-bw=on|off]
// job: the print job as the viewer runs it. qt: Qt's default path for the same pages, as the job
// drew them before: each page one RGB32 image at max(203, dpi), drawn with drawImage scaled into
// its rectangle, leaving every conversion and all scaling to Qt and the driver.
// dpi other than the printer's own is asked of its driver through its settings (DEVMODE).
// The job asks the printer whether it prints colour, and sets crisp black and white as the dialog
// would for the printer unless crisp-bw says otherwise.
// Prints "pages=N device_bytes=B ms=T baseline=W peak=P file=F bits1=.. bits8=.. bits24=.. bits32=..",
// memory in bytes of working set, the last four the device bytes at each depth.
#include "device_bytes.h"
#include "printer_resolution.h"

#include "app/failure.h"
#include "app/job_progress_dialog.h"
#include "platform/platform.h"
#include "printing/band_pipeline.h"
#include "printing/page_rasteriser.h"
#include "printing/print_job.h"
#include "printing/printer_choices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <new>

using namespace quillet;

namespace {

std::pair<qint64, qint64> working_set()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return {qint64(counters.WorkingSetSize), qint64(counters.PeakWorkingSetSize)};
}

// Qt's default path, as the job drew pages before: one RGB32 page image at the render resolution,
// drawn scaled into the rectangle it takes (shrunk to fit, centred) and left to Qt's engine from
// there, behind the same progress window (under Wine showing it alone takes about 2 s).
void print_with_qt(QPrinter& printer, const QString& pdf)
{
    RasterDocument document(pdf);
    const int pages = document.page_count();
    const int dpi = std::max(203, printer.resolution());
    JobProgressDialog progress(QStringLiteral("Preparando impressão / Preparing print..."), pages, nullptr);
    progress.show();
    QApplication::processEvents();
    QPainter painter;
    if (!painter.begin(&printer))
        throw Failure(QStringLiteral("cannot begin painting"));
    QImage image;
    for (int i = 0; i < pages; ++i) {
        render_page_into(document.load_page(i), dpi, image);
        const QPageLayout layout = printer.pageLayout();
        const QRect area = layout.paintRectPixels(dpi);
        const double s =
            std::min({area.width() / double(image.width()), area.height() / double(image.height()), 1.0});
        const double w = image.width() * s, h = image.height() * s;
        const double k = double(printer.resolution()) / dpi;
        const QPoint origin = layout.paintRectPixels(printer.resolution()).topLeft();
        painter.drawImage(QRectF((area.x() + (area.width() - w) / 2) * k - origin.x(),
                                 (area.y() + (area.height() - h) / 2) * k - origin.y(), w * k, h * k),
                          image);
        progress.setValue(i + 1);
        QApplication::processEvents();
        if (i + 1 < pages)
            printer.newPage();
    }
    painter.end();
    progress.close();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool crisp_given = args.size() == 7 && args[6].startsWith(QLatin1String("crisp-bw="));
    if ((args.size() != 6 && !crisp_given) ||
        (args[4] != QLatin1String("job") && args[4] != QLatin1String("qt"))) {
        std::fprintf(
            stderr,
            "usage: quillet_wine_bench <pdf> <printer> <dpi> <job|qt> <output file> [crisp-bw=on|off]\n");
        return 2;
    }
    const QString pdf = args[1];
    const int dpi = args[3].toInt();
    try {
        NativePlatform platform;
        const std::unique_ptr<QPrinter> printer = _printer(platform, args[2]);
        if (printer->resolution() != dpi && !test::ask_device_resolution(*printer, dpi, dpi)) {
            std::fprintf(stderr, "quillet_wine_bench: %s cannot print at %d dpi\n", qPrintable(args[2]), dpi);
            return 3;
        }
        printer->setOutputFileName(args[5]);
        printer->setDocName(QStringLiteral("quillet_wine_bench"));
        if (!bench::count_device_bytes()) {
            std::fprintf(stderr, "quillet_wine_bench: cannot count the device calls\n");
            return 3;
        }
        const int pages = RasterDocument(pdf).page_count();
        const qint64 baseline = working_set().first;
        QElapsedTimer timer;
        timer.start();
        if (args[4] == QLatin1String("job")) {
            PageOptions options;
            options.printer_has_colour = platform.printer_has_colour(printer->printerName()).value_or(true);
            options.crisp_black_and_white = crisp_given ? args[6] == QLatin1String("crisp-bw=on")
                                                        : crisp_black_and_white_by_default(platform, args[2]);
            print_pdf_on_printer(*printer, pdf, 1, nullptr, options);
        } else
            print_with_qt(*printer, pdf);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf(
            "pages=%d device_bytes=%lld ms=%.1f baseline=%lld peak=%lld file=%lld bits1=%lld bits8=%lld "
            "bits24=%lld bits32=%lld\n",
            pages, (long long)bench::device_bytes_sent(), ms, (long long)baseline,
            (long long)working_set().second, (long long)QFileInfo(args[5]).size(),
            (long long)bench::device_bytes_sent_at(1), (long long)bench::device_bytes_sent_at(8),
            (long long)bench::device_bytes_sent_at(24), (long long)bench::device_bytes_sent_at(32));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quillet_wine_bench: %s\n", failure.message().toUtf8().constData());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quillet_wine_bench: %s\n", NOT_ENOUGH_MEMORY_TEXT.toUtf8().constData());
        return 1;
    }
    return 0;
}
