// One print job on Qt's Windows print engine, for check_windows_print.sh: writes a one-page PDF
// of the given size (no text: Wine's PostScript driver cannot embed every font), prints it with the
// given copies on the queue through the print job, and reports the printer's resolution and the
// process's memory peak. Options after the six arguments:
//   rotate-to-fit      the job turns pages that fit only turned; the page carries a red square in
//                      its top-left corner to show which way
//   kind=colour|grey|label|logo|four-up|text-clip
//                      the page: one colour (the default), grey levels only, a black and white
//                      label of bars and hairlines, that label with a logo of flat colours, or a
//                      sheet of four labels with Code 128s, or black titles used as clips
//   area=halves|quarters, trim
//                      prints the page's parts, each trimmed to its content, as the dialog does
// The job asks the printer whether it prints colour and sets crisp black and white as the dialog
// would for it, as the print command does.
//   dpi=XxY            asks the printer's driver for X by Y dpi first
//   reference=PATH     also writes the job's own render of the page as PATH (a PPM) and its place on
//                      the printer, in device pixels from the paper's corner, as PATH.txt
//                      ("x y width height dpi_x dpi_y")
//   windows_print_job <queue> <copies> <page width mm> <page height mm> <pdf to write> <job title>
//                     [options]
#include "print_fixture.h"
#include "printer_resolution.h"

#include "platform/platform.h"
#include "printing/print_job.h"
#include "printing/printer_choices.h"

#include <QApplication>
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: windows_print_job <queue> <copies> <width mm> <height mm> <pdf> <title> "
                             "[rotate-to-fit] [kind=colour|grey|label|text-clip] [reference=PATH]\n");
        return 2;
    }
    bool rotate_to_fit = false;
    quillet::AreaOptions area;
    QString kind = QStringLiteral("colour");
    QString reference;
    QSize dpi;
    for (const QString& option : args.mid(7)) {
        if (option == QLatin1String("rotate-to-fit"))
            rotate_to_fit = true;
        else if (option == QLatin1String("area=halves"))
            area.choice = quillet::AreaChoice::halves;
        else if (option == QLatin1String("area=quarters"))
            area.choice = quillet::AreaChoice::quarters;
        else if (option == QLatin1String("trim"))
            area.trim = true;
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
    if (!quillet::test::write_fixture(args[5], width_mm, height_mm, kind, rotate_to_fit)) {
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
        quillet::PageOptions options;
        options.rotate_to_fit = rotate_to_fit;
        options.area = area;
        options.printer_has_colour = platform.printer_has_colour(printer->printerName()).value_or(true);
        options.crisp_black_and_white =
            quillet::crisp_black_and_white_by_default(platform, printer->printerName());
        quillet::print_pdf_on_printer(*printer, args[5], plan, nullptr, options);
        std::printf(
            "copy count %d, painted copies %d; printer resolution %d x %d dpi; colour %s, crisp black "
            "and white %s; peak working set %.1f MB before the job, %.1f MB after\n",
            plan.copy_count, plan.painted_copies, printer->physicalDpiX(), printer->physicalDpiY(),
            options.printer_has_colour ? "yes" : "no", options.crisp_black_and_white ? "on" : "off", before,
            peak_mb());
        const quillet::Ink ink = quillet::job_ink(options);
        // After the job, so that its own render takes no part in the job's memory figures.
        if (!reference.isEmpty() &&
            !quillet::test::write_reference(*printer, args[5], rotate_to_fit, reference, ink)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(reference));
            return 3;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the job failed: %s\n", error.what());
        return 4;
    }
    return 0;
}
