// One print job on Qt's Windows print engine, for check_windows_print.sh: writes a one-page PDF
// of the given size filled with one colour (no text: Wine's PostScript driver cannot embed every
// font), prints it with the given copies on the queue through the print job, and reports the
// printer's resolution and the process's memory peak. With rotate-to-fit the job turns pages that
// fit only turned, and the page carries a red square in its top-left corner to show which way.
//   windows_print_job <queue> <copies> <page width mm> <page height mm> <pdf to write> <job title>
//                     [rotate-to-fit]
#include "platform/platform.h"
#include "printing/print_job.h"

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <exception>

namespace {

double peak_mb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

bool write_fixture(const QString& path, double width_mm, double height_mm, bool marked)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(width_mm, height_mm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), QColor(32, 64, 192));
    if (marked) {
        const int side = std::min(writer.width(), writer.height()) / 5;
        painter.fillRect(QRect(0, 0, side, side), QColor(224, 32, 32));
    }
    return painter.end();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool rotate_to_fit = args.size() == 8 && args[7] == QLatin1String("rotate-to-fit");
    if (args.size() != 7 && !rotate_to_fit) {
        std::fprintf(stderr, "usage: windows_print_job <queue> <copies> <width mm> <height mm> <pdf> <title> "
                             "[rotate-to-fit]\n");
        return 2;
    }
    const QString queue = args[1];
    const int copies = args[2].toInt();
    const double width_mm = args[3].toDouble();
    const double height_mm = args[4].toDouble();
    if (!write_fixture(args[5], width_mm, height_mm, rotate_to_fit)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[5]));
        return 3;
    }

    try {
        quillet::NativePlatform platform;
        const std::unique_ptr<QPrinter> printer = quillet::_printer(platform, queue);
        // The title is how the checker finds this job among everyone's in the shared queue.
        printer->setDocName(args[6]);
        const double before = peak_mb();
        // The copies are planned as the print command plans them for this printer.
        const quillet::CopyPlan plan = quillet::plan_copies(platform, printer->printerName(), copies);
        quillet::print_pdf_on_printer(*printer, args[5], plan, nullptr,
                                      quillet::PageOptions{{}, rotate_to_fit});
        const int dpi = std::max(203, printer->resolution());
        const double image_mb = (width_mm / 25.4 * dpi) * (height_mm / 25.4 * dpi) * 3 / (1024.0 * 1024.0);
        std::printf("copy count %d, painted copies %d; printer resolution %d dpi; page image %.1f MB "
                    "(RGB888 at %d dpi); peak working set %.1f MB before the job, %.1f MB after\n",
                    plan.copy_count, plan.painted_copies, printer->resolution(), image_mb, dpi, before,
                    peak_mb());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the job failed: %s\n", error.what());
        return 4;
    }
    return 0;
}
