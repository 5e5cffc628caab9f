// One print job on Qt's Windows print engine, for check_windows_print.sh: writes a one-page PDF
// of the given size (no text: Wine's PostScript driver cannot embed every font), prints it with the
// given copies on the queue through the print job, and reports the printer's resolution and the
// process's memory peak. Options after the six arguments:
//   rotate-to-fit      the job turns pages that fit only turned; the page carries a red square in
//                      its top-left corner to show which way
//   kind=colour|grey|label
//                      the page: one colour (the default), grey levels only, or a black and white
//                      label of bars and hairlines
//   dpi=XxY            asks the printer's driver for X by Y dpi first
//   reference=PATH     also writes the job's own render of the page as PATH (a PPM) and its place on
//                      the printer, in device pixels from the paper's corner, as PATH.txt
//                      ("x y width height dpi_x dpi_y")
//   windows_print_job <queue> <copies> <page width mm> <page height mm> <pdf to write> <job title>
//                     [options]
#include "printer_resolution.h"

#include "platform/platform.h"
#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"
#include "printing/print_job.h"

#include <QApplication>
#include <QFile>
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

bool write_fixture(const QString& path, double width_mm, double height_mm, const QString& kind, bool marked)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(width_mm, height_mm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QRectF page(0, 0, writer.width(), writer.height());
    if (kind == QLatin1String("grey")) {
        // Grey levels from light to dark in bands down the page, and a dark block.
        for (int i = 0; i < 8; ++i) {
            const int level = 230 - 25 * i;
            painter.fillRect(QRectF(0, page.height() * i / 8, page.width(), page.height() / 8),
                             QColor(level, level, level));
        }
        painter.fillRect(QRectF(page.width() / 4, page.height() / 3, page.width() / 2, page.height() / 6),
                         QColor(20, 20, 20));
    } else if (kind == QLatin1String("label")) {
        // Bars of several widths off the device's grid, a frame and hairlines, all black on white.
        painter.setPen(QPen(Qt::black, 2));
        painter.drawRect(page.adjusted(6, 6, -6, -6));
        double x = 20.3;
        for (int i = 0; x < page.width() - 30; ++i) {
            const double w = 0.93 * (1 + i % 4);
            painter.fillRect(QRectF(x, 40.6, w, 110), Qt::black);
            x += w + 0.93 * (1 + (i * 7) % 3);
        }
        painter.setPen(QPen(Qt::black, 0.1));
        for (int row = 0; row < 6; ++row)
            painter.drawLine(QPointF(18, 200.37 + row * 31), QPointF(page.width() - 18, 200.37 + row * 31));
    } else {
        painter.fillRect(page, QColor(32, 64, 192));
        if (marked) {
            const double side = std::min(page.width(), page.height()) / 5;
            painter.fillRect(QRectF(0, 0, side, side), QColor(224, 32, 32));
        }
    }
    return painter.end();
}

// The page as the job renders it for printer: the same placement, the same band height.
bool write_reference(const QPrinter& printer, const QString& pdf, bool rotate_to_fit, const QString& path)
{
    quillet::RasterDocument document(pdf);
    const quillet::RasterPage page = document.load_page(0);
    const quillet::DeviceGrid grid = quillet::device_grid(printer);
    const quillet::PagePlacement placement = quillet::place_page_for_job(grid, page.size_pt(), rotate_to_fit);
    QImage image;
    quillet::render_page_into(page, {placement.zoom_x, placement.zoom_y, placement.quarter_turns}, image,
                              quillet::default_band_layout());
    QFile place(path + QStringLiteral(".txt"));
    if (!image.save(path, "PPM") || !place.open(QIODevice::WriteOnly))
        return false;
    place.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(placement.position.x())
                    .arg(placement.position.y())
                    .arg(image.width())
                    .arg(image.height())
                    .arg(grid.dpi_x)
                    .arg(grid.dpi_y)
                    .toLatin1());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: windows_print_job <queue> <copies> <width mm> <height mm> <pdf> <title> "
                             "[rotate-to-fit] [kind=colour|grey|label] [reference=PATH]\n");
        return 2;
    }
    bool rotate_to_fit = false;
    QString kind = QStringLiteral("colour");
    QString reference;
    QSize dpi;
    for (const QString& option : args.mid(7)) {
        if (option == QLatin1String("rotate-to-fit"))
            rotate_to_fit = true;
        else if (option.startsWith(QLatin1String("kind=")))
            kind = option.mid(5);
        else if (option.startsWith(QLatin1String("reference=")))
            reference = option.mid(10);
        else if (option.startsWith(QLatin1String("dpi=")) && option.count(QLatin1Char('x')) == 1)
            dpi = QSize(option.mid(4).section(QLatin1Char('x'), 0, 0).toInt(),
                        option.mid(4).section(QLatin1Char('x'), 1).toInt());
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(option));
            return 2;
        }
    }
    const QString queue = args[1];
    const int copies = args[2].toInt();
    const double width_mm = args[3].toDouble();
    const double height_mm = args[4].toDouble();
    if (!write_fixture(args[5], width_mm, height_mm, kind, rotate_to_fit)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[5]));
        return 3;
    }

    try {
        quillet::NativePlatform platform;
        const std::unique_ptr<QPrinter> printer = quillet::_printer(platform, queue);
        if (dpi.isValid() && !quillet::test::ask_device_resolution(*printer, dpi.width(), dpi.height())) {
            std::fprintf(stderr, "%s cannot print at %d x %d dpi\n", qPrintable(queue), dpi.width(),
                         dpi.height());
            return 3;
        }
        // The title is how the checker finds this job among everyone's in the shared queue.
        printer->setDocName(args[6]);
        const double before = peak_mb();
        // The copies are planned as the print command plans them for this printer.
        const quillet::CopyPlan plan = quillet::plan_copies(platform, printer->printerName(), copies);
        quillet::print_pdf_on_printer(*printer, args[5], plan, nullptr,
                                      quillet::PageOptions{{}, rotate_to_fit});
        std::printf("copy count %d, painted copies %d; printer resolution %d x %d dpi; peak working set "
                    "%.1f MB before the job, %.1f MB after\n",
                    plan.copy_count, plan.painted_copies, printer->physicalDpiX(), printer->physicalDpiY(),
                    before, peak_mb());
        // After the job, so that its own render takes no part in the job's memory figures.
        if (!reference.isEmpty() && !write_reference(*printer, args[5], rotate_to_fit, reference)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(reference));
            return 3;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the job failed: %s\n", error.what());
        return 4;
    }
    return 0;
}
