// The print-path benchmark. "suite" times the print job against `mutool draw` on generated files
// and reports peak memory against the size of one page image; "print" sends one PDF through the
// print job onto a PDF file so that its placement can be checked with `mutool trace`, or to a
// system printer through the viewer's own printer set-up.
#include "bench_documents.h"
#include "ink_fixtures.h"
#include "measure.h"

#include "app/failure.h"
#include "platform/platform.h"
#include "printing/band_pipeline.h"
#include "printing/page_placement.h"
#include "printing/page_ranges.h"
#include "printing/page_rasteriser.h"
#include "printing/print_area.h"
#include "printing/print_job.h"
#include "printing/printer_choices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace quillet;
using namespace quillet::bench;

namespace {

const char* const HELP_TAIL = R"(
Commands:
  suite [--dpi 203,300,600] [--repeat N] [--work-dir DIR] [--mutool PATH] [--many-pages N]
        Writes three documents (36 pages of text, one vector-heavy A4 page (8000 curves), a 4 x 6 in
        label) and, at each resolution D, times the render stage of the print job (every page
        rendered in bands and reduced, as the job does, but sent nowhere) and the whole job on a
        PdfFormat printer of resolution D, and `mutool draw -r D -c rgb -F pnm -o /dev/null` on
        the same file, single-threaded, with -T N -B 256 (N: the job's render threads) and with
        -A 9/0 -T N -B 256: the print rules' own anti-aliasing (graphics 9, text 0) at equal
        threads, the honest anchor for the render and the job. Then 10000 simple pages at the
        first resolution (--many-pages N), the job against mutool at equal threads, and the
        same for one page of 2^16 fills nested in forms (a 3 KB file). Then the job's peak on pages that would once have needed a whole page image: an A4 page of
        text at 1200 dpi, an A0 page onto A4 at 600 dpi, a 200 x 200 in page onto a 4 x 6 in
        label at 203 dpi. Each measurement runs in a fresh process; times are the best of N
        runs. Memory is the peak resident set above the process's baseline.
  documents DIR
        Writes the suite's documents into DIR (text.pdf, vector.pdf, label.pdf and the one-page
        text-page.pdf) and the black-and-white fixtures (vector, colour-logo, grey-logo,
        noisy-scan, clean-scan, 1-bit-scan and office-page.pdf), for bench/run-wine-bench.
  print INPUT --output OUT.pdf [--resolution DPI] [--paper NAME] [--margins MM] [--copies N]
        [--pages TEXT] [--rotate-to-fit] [--area AREA] [--trim]
        Prints INPUT through the print job onto a PdfFormat printer. --paper takes A4, A5,
        A3, Letter, Legal, WxHmm or WxHin (default A4); --resolution defaults to 300 dpi
        (pages are rendered at no less than 203); --margins sets all four margins in mm
        (default 0). Check the placement with: mutool trace OUT.pdf
  print INPUT --printer NAME [--copies N] [--pages TEXT] [--rotate-to-fit] [--area AREA] [--trim]
        Prints INPUT to the system printer NAME exactly as the viewer's print command does: the
        printer's own paper, printable margins, orientation and resolution, and copies made by the
        driver or painted by the job as the viewer decides. Fails when the system has no default
        printer or does not know NAME.
  --pages TEXT chooses pages as the print dialog's Pages box does: numbers and ranges from 1,
        separated by commas, "8-" to the last page, printed in the order written and as often as
        written, e.g. --pages "3, 1-2, 8-" (default: every page). Copies repeat them as a set.
  --rotate-to-fit turns a page a quarter turn clockwise when it does not fit the printable area
        upright and prints larger turned (a 6 x 4 in label on 4 x 6 in paper: at true size instead
        of 67 %), as the dialog's "Rotate pages to fit the paper" does.
  --area AREA prints part of each page as a page of its own, as the dialog's Area box does:
        whole (default), region:X,Y,W,H (a rectangle in points from the page's top-left corner,
        on every page), halves (top and bottom of a portrait page, left and right of a landscape
        one) or quarters (2 x 2, left to right, top to bottom). A part without content is skipped.
  --trim cuts each area to its content grown by 1 mm, as "Trim white margins" does; a blank page
        or part is skipped. With --area or --trim, one line for each sheet printed gives its page,
        its area in points, its scale and whether it is turned.
  --mono prints as to a printer without colour (rendered in grey); --crisp-bw on|off sets the
        dialog's crisp black and white box (default: as the dialog sets it
        for the printer: on for one without colour whose resolutions are at most 300 dpi).
  depths INPUT [--resolution DPI] [--paper NAME] [--mono] [--crisp-bw on|off]
        Renders every page as the job does on a printer of that resolution and paper and reports
        the bytes of device pixels a page sends, by depth (1, 8, 24 bits), in tiles as the job
        sends them and as whole bands (each at the depth of its deepest pixel) for comparison,
        and the render time a page.
)";

// The --area text as the dialog's choice; nullopt when it is not one.
std::optional<AreaOptions> parse_area(const QString& text, bool trim)
{
    AreaOptions area;
    area.trim = trim;
    const QString name = text.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("whole")) {
        area.choice = AreaChoice::whole;
    } else if (name == QLatin1String("halves")) {
        area.choice = AreaChoice::halves;
    } else if (name == QLatin1String("quarters")) {
        area.choice = AreaChoice::quarters;
    } else if (name.startsWith(QLatin1String("region:"))) {
        const QStringList numbers = name.mid(7).split(QLatin1Char(','));
        if (numbers.size() != 4)
            return std::nullopt;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = numbers[i].trimmed().toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
        if (v[2] <= 0 || v[3] <= 0)
            return std::nullopt;
        area.choice = AreaChoice::region;
        area.region = QRectF(v[0], v[1], v[2], v[3]);
    } else {
        return std::nullopt;
    }
    return area;
}

// One line a sheet: what the job prints on it, by the same planning and placement as the job.
void report_sheets(const QString& input, const PageOptions& options, const QPrinter& printer)
{
    if (options.area.is_whole_page())
        return;
    const RasterDocument document(input);
    QList<int> pages = options.pages;
    if (pages.isEmpty()) {
        for (int i = 0; i < document.page_count(); ++i)
            pages << i;
    }
    DeviceGrid grid = device_grid(printer);
    if (!renders_on_device_grid(grid))
        grid = layout_grid(printer, MIN_RENDER_DPI, MIN_RENDER_DPI);
    QElapsedTimer timer;
    timer.start();
    const std::vector<Sheet> sheets = plan_sheets(document, pages, options.area);
    std::printf("content scan of %lld page(s): %.1f ms a page\n", qlonglong(pages.size()),
                timer.nsecsElapsed() / 1e6 / std::max<qsizetype>(1, pages.size()));
    for (size_t k = 0; k < sheets.size(); ++k) {
        const Sheet& sheet = sheets[k];
        const RasterPage page = document.load_page(sheet.page);
        const QRectF area = sheet.area.isEmpty() ? QRectF(QPointF(), page.size_pt()) : sheet.area;
        const PagePlacement placed = place_page_for_job(grid, area.size(), options.rotate_to_fit);
        std::printf("sheet %zu: page %d, area %.2f, %.2f, %.2f x %.2f pt, scale %.1f %%, %s\n", k + 1,
                    sheet.page + 1, area.x(), area.y(), area.width(), area.height(), placed.shrink * 100.0,
                    placed.quarter_turns % 2 ? "turned" : "upright");
    }
}

QPageSize parse_paper(const QString& text)
{
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("a4"))
        return QPageSize(QPageSize::A4);
    if (name == QLatin1String("a5"))
        return QPageSize(QPageSize::A5);
    if (name == QLatin1String("a3"))
        return QPageSize(QPageSize::A3);
    if (name == QLatin1String("letter"))
        return QPageSize(QPageSize::Letter);
    if (name == QLatin1String("legal"))
        return QPageSize(QPageSize::Legal);
    const QRegularExpression custom(QStringLiteral("^([0-9.]+)x([0-9.]+)(mm|in)$"));
    const auto match = custom.match(name);
    if (match.hasMatch()) {
        const QSizeF size(match.captured(1).toDouble(), match.captured(2).toDouble());
        return QPageSize(size,
                         match.captured(3) == QLatin1String("mm") ? QPageSize::Millimeter : QPageSize::Inch,
                         QString(), QPageSize::ExactMatch);
    }
    return QPageSize();
}

std::unique_ptr<QPrinter> pdf_printer(const QString& output, int resolution, const QPageSize& paper,
                                      double margins)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(output);
    printer->setResolution(resolution);
    printer->setPageLayout(QPageLayout(paper, QPageLayout::Portrait,
                                       QMarginsF(margins, margins, margins, margins),
                                       QPageLayout::Millimeter));
    printer->setFullPage(false);
    return printer;
}

// One measurement in this (fresh) process; prints "key=value" pairs for the suite to read. image
// is the largest page as one RGB32 image at its printed size: what the job no longer holds.
int measure(const QString& stage, const QString& file, int dpi, const QPageSize& paper)
{
    const std::unique_ptr<QPrinter> printer = pdf_printer(QStringLiteral("/dev/null"), dpi, paper, 0);
    const DeviceGrid grid = device_grid(*printer);
    reset_peak_resident();
    const qint64 baseline = resident_bytes();
    QElapsedTimer timer;
    timer.start();
    if (stage == QLatin1String("job")) {
        print_pdf_on_printer(*printer, file, 1, nullptr);
    } else {
        // The job's render stage: its placement, bands, threads and memory bound; nothing is sent.
        RasterDocument document(file);
        BandBuffers buffers;
        for (int i = 0; i < document.page_count(); ++i) {
            const RasterPage page = document.load_page(i);
            const PagePlacement placement = place_page(grid, page.size_pt());
            BandPipeline pipeline(page, {placement.zoom_x, placement.zoom_y, 0}, default_band_layout(),
                                  buffers, [] {});
            while (pipeline.more())
                pipeline.recycle(pipeline.take_next());
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const qint64 peak = peak_resident_bytes();
    // After the timing: the page count and sizes.
    RasterDocument document(file);
    qint64 image_bytes = 0;
    for (int i = 0; i < document.page_count(); ++i) {
        const QSize pixels = place_page(grid, document.load_page(i).size_pt()).pixels;
        image_bytes = std::max(image_bytes, qint64(pixels.width()) * pixels.height() * 4);
    }
    std::printf("pages=%d ms=%.3f baseline=%lld peak=%lld image=%lld\n", document.page_count(), ms,
                (long long)baseline, (long long)peak, (long long)image_bytes);
    return 0;
}

struct Documents {
    QString text, vector, label, text_page;
};

// mutool draw of path at dpi in RGB into nothing, with further options.
QStringList mutool_draw(int dpi, const QString& path, const QStringList& options)
{
    return QStringList{QStringLiteral("draw"), QStringLiteral("-r"),  QString::number(dpi),
                       QStringLiteral("-c"),   QStringLiteral("rgb"), QStringLiteral("-F"),
                       QStringLiteral("pnm"),  QStringLiteral("-o"),  QStringLiteral("/dev/null")} +
           options + QStringList{path};
}

Documents write_documents(const QString& dir)
{
    QDir().mkpath(dir);
    return {write_text_document(dir + QStringLiteral("/text.pdf"), 36),
            write_vector_page(dir + QStringLiteral("/vector.pdf")),
            write_label(dir + QStringLiteral("/label.pdf")),
            write_text_document(dir + QStringLiteral("/text-page.pdf"), 1)};
}

QMap<QString, double> parse_pairs(const QString& line)
{
    QMap<QString, double> values;
    for (const QString& pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(pair.left(eq), pair.mid(eq + 1).toDouble());
    }
    return values;
}

double mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

int suite(const QList<int>& resolutions, int repeat, const QString& work_dir, const QString& mutool,
          int many_pages)
{
    struct Document {
        QString name;
        QString path;
        QString paper;
    };
    const Documents written = write_documents(work_dir);
    const QList<Document> documents = {
        {QStringLiteral("text, 36 pages"), written.text, QStringLiteral("A4")},
        {QStringLiteral("vector page"), written.vector, QStringLiteral("A4")},
        {QStringLiteral("4x6 in label"), written.label, QStringLiteral("4x6in")}};
    const QString self = QCoreApplication::applicationFilePath();

    const int threads = default_band_layout().threads;
    std::printf("render threads: %d, bands of %d rows; mutool -T %d -B 256\n\n", threads, PRINT_BAND_ROWS,
                threads);
    const QStringList equal_threads = {QStringLiteral("-T"), QString::number(threads), QStringLiteral("-B"),
                                       QStringLiteral("256")};
    const QStringList print_rules = QStringList{QStringLiteral("-A"), QStringLiteral("9/0")} + equal_threads;
    std::printf("%-15s %4s %5s | %9s %9s %9s %9s %6s %6s %6s | %9s %6s | %8s %9s %9s %9s\n", "document",
                "dpi", "pages", "mutool", "mutool-T", "mut-A9-T", "render", "x mut", "x mutT", "x A9T", "job",
                "x A9T", "image", "render", "job", "engine");
    std::printf("%-15s %4s %5s | %9s %9s %9s %9s %6s %6s %6s | %9s %6s | %8s %9s %9s %9s\n", "", "", "",
                "ms/page", "ms/page", "ms/page", "ms/page", "", "", "", "ms/page", "", "MB", "peak MB",
                "peak MB", "MB");
    for (const Document& doc : documents) {
        for (int dpi : resolutions) {
            double mutool_ms = 1e300, mutool_t_ms = 1e300, mutool_a9_ms = 1e300, render_ms = 1e300,
                   job_ms = 1e300;
            QMap<QString, double> render, job;
            for (int r = 0; r < repeat; ++r) {
                // PNM output is grey unless asked otherwise; the job renders RGB, so mutool must too.
                const ChildRun m = run_child(mutool, mutool_draw(dpi, doc.path, {}), false);
                const ChildRun mt = run_child(mutool, mutool_draw(dpi, doc.path, equal_threads), false);
                const ChildRun ma = run_child(mutool, mutool_draw(dpi, doc.path, print_rules), false);
                const auto stage = [&](const char* name) {
                    return run_child(self,
                                     {QStringLiteral("measure"), QString::fromLatin1(name), doc.path,
                                      QString::number(dpi), doc.paper},
                                     true);
                };
                const ChildRun rr = stage("render");
                const ChildRun jr = stage("job");
                if (!m.ok || !mt.ok || !ma.ok || !rr.ok || !jr.ok) {
                    std::fprintf(stderr, "quillet_bench: a measurement failed (%s at %d dpi)\n",
                                 qPrintable(doc.name), dpi);
                    return 1;
                }
                mutool_ms = std::min(mutool_ms, m.wall_ms);
                mutool_t_ms = std::min(mutool_t_ms, mt.wall_ms);
                mutool_a9_ms = std::min(mutool_a9_ms, ma.wall_ms);
                const auto rv = parse_pairs(rr.output), jv = parse_pairs(jr.output);
                if (rv.value("ms") < render_ms)
                    render_ms = rv.value("ms"), render = rv;
                if (jv.value("ms") < job_ms)
                    job_ms = jv.value("ms"), job = jv;
            }
            const double pages = render.value("pages");
            const double render_peak = render.value("peak") - render.value("baseline");
            const double job_peak = job.value("peak") - job.value("baseline");
            std::printf(
                "%-15s %4d %5d | %9.1f %9.1f %9.1f %9.1f %6.1f %6.2f %6.2f | %9.1f %6.2f | %8.1f %9.1f "
                "%9.1f %9.1f\n",
                qPrintable(doc.name), dpi, int(pages), mutool_ms / pages, mutool_t_ms / pages,
                mutool_a9_ms / pages, render_ms / pages, mutool_ms / render_ms, mutool_t_ms / render_ms,
                mutool_a9_ms / render_ms, job_ms / pages, mutool_a9_ms / job_ms, mb(render.value("image")),
                mb(render_peak), mb(job_peak), mb(job_peak - render_peak));
            std::fflush(stdout);
        }
    }
    std::printf("\nmutool: whole process (start, open, render in RGB, PNM to /dev/null), single-threaded;\n"
                "mutool-T: the same with -T N -B 256; mut-A9-T: with -A 9/0 -T N -B 256, the print rules'\n"
                "anti-aliasing at equal threads; render: the job's open, page loads and band renders,\n"
                "reduced, sent nowhere; x mut, x mutT, x A9T: how many times faster render (or job) is than\n"
                "each; job: the whole print job onto a PdfFormat printer writing to /dev/null. image: the "
                "largest page as\n"
                "one RGB32 image at its printed size, which the job never holds; peaks: the measuring\n"
                "process's peak resident set above its baseline; engine: job peak - render peak.\n\n");

    // A long document of simple pages: the cost of each page beyond its pixels.
    if (many_pages > 0 && !resolutions.isEmpty()) {
        const int dpi = resolutions.first();
        const QString many = write_many_pages(work_dir + QStringLiteral("/many.pdf"), many_pages);
        double mutool_t_ms = 1e300, mutool_a9_ms = 1e300, job_ms = 1e300;
        QMap<QString, double> job;
        for (int r = 0; r < repeat; ++r) {
            const ChildRun mt = run_child(mutool, mutool_draw(dpi, many, equal_threads), false);
            const ChildRun ma = run_child(mutool, mutool_draw(dpi, many, print_rules), false);
            const ChildRun jr = run_child(self,
                                          {QStringLiteral("measure"), QStringLiteral("job"), many,
                                           QString::number(dpi), QStringLiteral("A4")},
                                          true);
            if (!mt.ok || !ma.ok || !jr.ok) {
                std::fprintf(stderr, "quillet_bench: a measurement failed (%d simple pages)\n", many_pages);
                return 1;
            }
            mutool_t_ms = std::min(mutool_t_ms, mt.wall_ms);
            mutool_a9_ms = std::min(mutool_a9_ms, ma.wall_ms);
            const auto jv = parse_pairs(jr.output);
            if (jv.value("ms") < job_ms)
                job_ms = jv.value("ms"), job = jv;
        }
        std::printf("%-24s %4s | %10s %10s %10s | %7s %7s | %9s\n", "many simple pages", "dpi", "mutool-T",
                    "mut-A9-T", "job", "x mutT", "x A9T", "job peak");
        std::printf("%-24s %4s | %10s %10s %10s | %7s %7s | %9s\n", "", "", "s", "s", "s", "", "", "MB");
        std::printf("%-24d %4d | %10.2f %10.2f %10.2f | %7.2f %7.2f | %9.1f\n\n", many_pages, dpi,
                    mutool_t_ms / 1000, mutool_a9_ms / 1000, job_ms / 1000, mutool_t_ms / job_ms,
                    mutool_a9_ms / job_ms, mb(job.value("peak") - job.value("baseline")));
        std::fflush(stdout);
    }

    // 2^16 fills nested in forms in a 3 KB file: the cost of drawing alone, against mutool's.
    if (!resolutions.isEmpty()) {
        const int dpi = resolutions.first();
        const int depth = 16;
        const QString nested = write_nested_forms(work_dir + QStringLiteral("/nested.pdf"), depth);
        double mutool_t_ms = 1e300, mutool_a9_ms = 1e300, job_ms = 1e300;
        for (int r = 0; r < repeat; ++r) {
            const ChildRun mt = run_child(mutool, mutool_draw(dpi, nested, equal_threads), false);
            const ChildRun ma = run_child(mutool, mutool_draw(dpi, nested, print_rules), false);
            const ChildRun jr = run_child(self,
                                          {QStringLiteral("measure"), QStringLiteral("job"), nested,
                                           QString::number(dpi), QStringLiteral("A4")},
                                          true);
            if (!mt.ok || !ma.ok || !jr.ok) {
                std::fprintf(stderr, "quillet_bench: a measurement failed (nested forms)\n");
                return 1;
            }
            mutool_t_ms = std::min(mutool_t_ms, mt.wall_ms);
            mutool_a9_ms = std::min(mutool_a9_ms, ma.wall_ms);
            job_ms = std::min(job_ms, parse_pairs(jr.output).value("ms"));
        }
        std::printf("%-24s %4s | %10s %10s %10s | %7s %7s\n", "nested form fills", "dpi", "mutool-T",
                    "mut-A9-T", "job", "x mutT", "x A9T");
        std::printf("%-24s %4s | %10s %10s %10s | %7s %7s\n", "", "", "s", "s", "s", "", "");
        std::printf("%-24s %4d | %10.2f %10.2f %10.2f | %7.2f %7.2f\n\n",
                    qPrintable(QStringLiteral("2^%1").arg(depth)), dpi, mutool_t_ms / 1000,
                    mutool_a9_ms / 1000, job_ms / 1000, mutool_t_ms / job_ms, mutool_a9_ms / job_ms);
        std::fflush(stdout);
    }

    // Pages that once cost their whole image, or more than the machine had.
    struct Large {
        QString name;
        QString path;
        int dpi;
        QString paper;
    };
    const QList<Large> large = {
        {QStringLiteral("A4 text page"), written.text_page, 1200, QStringLiteral("A4")},
        {QStringLiteral("A0 page onto A4"),
         write_poster(work_dir + QStringLiteral("/a0.pdf"), QSizeF(2384, 3370)), 600, QStringLiteral("A4")},
        {QStringLiteral("200x200 in onto 4x6 in"),
         write_poster(work_dir + QStringLiteral("/huge.pdf"), QSizeF(14400, 14400)), 203,
         QStringLiteral("4x6in")}};
    std::printf("%-24s %4s | %9s | %12s %12s | %9s\n", "page", "dpi", "job", "page at its", "printed",
                "job peak");
    std::printf("%-24s %4s | %9s | %12s %12s | %9s\n", "", "", "ms", "own size MB", "image MB", "MB");
    for (const Large& page : large) {
        const ChildRun run = run_child(self,
                                       {QStringLiteral("measure"), QStringLiteral("job"), page.path,
                                        QString::number(page.dpi), page.paper},
                                       true);
        if (!run.ok) {
            std::fprintf(stderr, "quillet_bench: the job failed on the %s\n", qPrintable(page.name));
            return 1;
        }
        const auto values = parse_pairs(run.output);
        RasterDocument document(page.path);
        const QSize own = document.load_page(0).pixel_size(RenderGeometry::at_dpi(page.dpi));
        std::printf("%-24s %4d | %9.1f | %12.1f %12.1f | %9.1f\n", qPrintable(page.name), page.dpi,
                    values.value("ms"), mb(double(own.width()) * own.height() * 4), mb(values.value("image")),
                    mb(values.value("peak") - values.value("baseline")));
        std::fflush(stdout);
    }
    std::printf("\npage at its own size: one RGB32 image of the page at the resolution, as the job once\n"
                "rendered it before shrinking; printed image: the same at the size it prints at.\n");
    return 0;
}

int documents(const QString& dir)
{
    write_documents(dir);
    // The pages of black and white: the label fixtures and the A4 office page, by their names.
    for (test::InkFixture kind :
         {test::InkFixture::vector_label, test::InkFixture::colour_logo, test::InkFixture::grey_logo,
          test::InkFixture::noisy_scan, test::InkFixture::clean_scan, test::InkFixture::bilevel_scan,
          test::InkFixture::office_page}) {
        const QString path = dir + QLatin1Char('/') + test::ink_fixture_name(kind) + QStringLiteral(".pdf");
        if (test::write_ink_fixture(path, kind).isEmpty())
            std::fprintf(stderr, "quillet_bench: cannot write %s (is qrencode installed?)\n",
                         qPrintable(path));
    }
    return 0;
}

// The ink the job uses for a printer with or without colour, with the crisp box as given.
Ink job_ink(bool colour, bool crisp)
{
    return crisp ? Ink::crisp : colour ? Ink::colour : Ink::grey;
}

// Bytes of device pixels by depth, and the same bands sent whole.
int depths(const QString& input, int resolution, const QPageSize& paper, Ink ink)
{
    const std::unique_ptr<QPrinter> printer = pdf_printer(QStringLiteral("/dev/null"), resolution, paper, 0);
    const DeviceGrid grid = device_grid(*printer);
    RasterDocument document(input);
    BandBuffers buffers;
    qint64 by_depth[3] = {0, 0, 0};
    qint64 whole_bands = 0;
    QElapsedTimer timer;
    timer.start();
    const int pages = document.page_count();
    for (int i = 0; i < pages; ++i) {
        const RasterPage page = document.load_page(i);
        const PagePlacement placement = place_page(grid, page.size_pt());
        BandPipeline pipeline(page, {placement.zoom_x, placement.zoom_y, 0, ink}, default_band_layout(),
                              buffers, [] {});
        while (pipeline.more()) {
            PageBand band = pipeline.take_next();
            int deepest = 1;
            int rows = 0;
            for (const BandTile& tile : band.tiles) {
                const int depth = tile.image.depth();
                by_depth[depth == 1 ? 0 : depth == 8 ? 1 : 2] += tile.image.sizeInBytes();
                deepest = std::max(deepest, depth == 1 ? 1 : depth == 8 ? 8 : 24);
                rows = std::max(rows, tile.y + tile.image.height());
            }
            const qint64 row_bits = qint64(placement.pixels.width()) * deepest;
            whole_bands += ((row_bits + 31) / 32) * 4 * rows;
            pipeline.recycle(std::move(band));
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double kb = 1024.0 * std::max(1, pages);
    std::printf("%s: %d page(s) at %d dpi, KB a page: 1 bit %.1f, 8 bits %.1f, 24 bits %.1f, tiles %.1f, "
                "whole bands %.1f; render %.1f ms a page\n",
                qPrintable(input), pages, resolution, by_depth[0] / kb, by_depth[1] / kb, by_depth[2] / kb,
                (by_depth[0] + by_depth[1] + by_depth[2]) / kb, whole_bands / kb, ms / std::max(1, pages));
    return 0;
}

// The native platform, answering "no colour" for every printer when told to.
class BenchPlatform : public NativePlatform {
public:
    explicit BenchPlatform(bool mono) : mono_(mono) {}
    std::optional<bool> printer_has_colour(const QString& printer_name) const override
    {
        return mono_ ? std::optional<bool>(false) : NativePlatform::printer_has_colour(printer_name);
    }

private:
    bool mono_;
};

// The page text read against INPUT's own page count, as the dialog reads it against the tab's.
// Throws Failure with the dialog's message when the text is wrong.
PageOptions page_options(const QString& input, const QString& pages_text, bool rotate_to_fit,
                         const AreaOptions& area)
{
    PageOptions options;
    options.rotate_to_fit = rotate_to_fit;
    options.area = area;
    if (pages_text.trimmed().isEmpty())
        return options;
    const PageRanges ranges = parse_page_ranges(pages_text, RasterDocument(input).page_count());
    if (!ranges.error.isEmpty())
        throw Failure(ranges.error);
    options.pages = ranges.pages;
    return options;
}

int print(const QString& input, const QString& output, int resolution, const QPageSize& paper, double margins,
          int copies, const QString& pages_text, bool rotate_to_fit, const AreaOptions& area, bool mono,
          std::optional<bool> crisp)
{
    auto printer = pdf_printer(output, resolution, paper, margins);
    const int dpi = std::max(203, printer->resolution());
    try {
        PageOptions options = page_options(input, pages_text, rotate_to_fit, area);
        options.printer_has_colour = !mono;
        options.crisp_black_and_white =
            crisp.value_or(crisp_black_and_white_by_default(!mono, QList<int>{resolution}));
        report_sheets(input, options, *printer);
        print_pdf_on_printer(*printer, input, copies, nullptr, options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quillet_bench: %s\n", qPrintable(failure.message()));
        return 1;
    }
    const QRectF printable = printer->pageLayout().paintRect(QPageLayout::Point);
    const QSizeF size = paper.size(QPageSize::Point);
    std::printf("%s: paper %s (%.2f x %.2f pt), printer %d dpi, rendered at %d dpi, printable rectangle "
                "%.2f, %.2f, %.2f x %.2f pt\nCheck the placement with: mutool trace %s\n",
                qPrintable(output), qPrintable(paper.name()), size.width(), size.height(),
                printer->resolution(), dpi, printable.x(), printable.y(), printable.width(),
                printable.height(), qPrintable(output));
    return 0;
}

// The window's own set-up: _printer, the copies decision and the job, on the native platform.
int print_to_printer(const QString& input, const QString& printer_name, int copies, const QString& pages_text,
                     bool rotate_to_fit, const AreaOptions& area, bool mono, std::optional<bool> crisp)
{
    BenchPlatform platform(mono);
    try {
        PageOptions options = page_options(input, pages_text, rotate_to_fit, area);
        options.crisp_black_and_white =
            crisp.value_or(crisp_black_and_white_by_default(platform, printer_name));
        const std::unique_ptr<QPrinter> printer = _printer(platform, printer_name);
        const CopyPlan plan = plan_copies(platform, printer->printerName(), copies);
        const QPageLayout layout = printer->pageLayout();
        const QRectF printable = layout.paintRect(QPageLayout::Point);
        std::printf(
            "%s: paper %s, printer %d dpi, printable rectangle %.2f, %.2f, %.2f x %.2f pt, copy count "
            "%d, painted %d time(s)\n",
            qPrintable(printer->printerName()), qPrintable(layout.pageSize().name()), printer->resolution(),
            printable.x(), printable.y(), printable.width(), printable.height(), plan.copy_count,
            plan.painted_copies);
        report_sheets(input, options, *printer);
        _print_pdf_internal(platform, nullptr, input, copies, printer_name, options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "quillet_bench: %s\n", qPrintable(failure.message()));
        return 1;
    }
    std::printf("%s sent to %s\n", qPrintable(input), qPrintable(printer_name));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Runs without a display: the job's progress dialog goes to the offscreen platform.
    std::vector<char*> args(argv, argv + argc);
    char platform_flag[] = "-platform";
    char platform_name[] = "offscreen";
    args.push_back(platform_flag);
    args.push_back(platform_name);
    int count = int(args.size());
    QApplication app(count, args.data());
    QCoreApplication::setApplicationName(QStringLiteral("quillet_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Benchmark of Quillet's print path.") +
                                     QLatin1String(HELP_TAIL));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("suite or print"));
    const QCommandLineOption dpi_option(QStringLiteral("dpi"), QStringLiteral("suite: resolutions."),
                                        QStringLiteral("list"), QStringLiteral("203,300,600"));
    const QCommandLineOption repeat_option(QStringLiteral("repeat"),
                                           QStringLiteral("suite: runs per measurement."),
                                           QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption work_option(QStringLiteral("work-dir"),
                                         QStringLiteral("suite: where documents go."), QStringLiteral("DIR"));
    const QCommandLineOption mutool_option(QStringLiteral("mutool"),
                                           QStringLiteral("suite: mutool to compare with."),
                                           QStringLiteral("PATH"), QStringLiteral("mutool"));
    const QCommandLineOption many_option(QStringLiteral("many-pages"),
                                         QStringLiteral("suite: pages of the many-page document (0: none)."),
                                         QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption output_option(
        QStringLiteral("output"), QStringLiteral("print: PDF file to write."), QStringLiteral("OUT.pdf"));
    const QCommandLineOption resolution_option(QStringLiteral("resolution"),
                                               QStringLiteral("print: printer dpi."), QStringLiteral("DPI"),
                                               QStringLiteral("300"));
    const QCommandLineOption paper_option(QStringLiteral("paper"), QStringLiteral("print: paper size."),
                                          QStringLiteral("NAME"), QStringLiteral("A4"));
    const QCommandLineOption margins_option(QStringLiteral("margins"),
                                            QStringLiteral("print: margins in mm."), QStringLiteral("MM"),
                                            QStringLiteral("0"));
    const QCommandLineOption copies_option(QStringLiteral("copies"), QStringLiteral("print: copy count."),
                                           QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption printer_option(
        QStringLiteral("printer"), QStringLiteral("print: system printer to print to instead of a file."),
        QStringLiteral("NAME"));
    const QCommandLineOption pages_option(QStringLiteral("pages"),
                                          QStringLiteral("print: pages to print, e.g. \"1-3, 5, 8-\"."),
                                          QStringLiteral("TEXT"));
    const QCommandLineOption rotate_option(QStringLiteral("rotate-to-fit"),
                                           QStringLiteral("print: turn pages that fit only turned."));
    const QCommandLineOption mono_option(QStringLiteral("mono"),
                                         QStringLiteral("print, depths: a printer without colour."));
    const QCommandLineOption crisp_option(QStringLiteral("crisp-bw"),
                                          QStringLiteral("print, depths: crisp black and white, on or off."),
                                          QStringLiteral("on|off"));
    const QCommandLineOption area_option(
        QStringLiteral("area"), QStringLiteral("print: whole, region:X,Y,W,H (points), halves or quarters."),
        QStringLiteral("AREA"), QStringLiteral("whole"));
    const QCommandLineOption trim_option(QStringLiteral("trim"),
                                         QStringLiteral("print: cut each area to its content."));
    parser.addOptions({dpi_option, repeat_option, work_option, mutool_option, many_option, output_option,
                       resolution_option, paper_option, margins_option, copies_option, printer_option,
                       pages_option, rotate_option, area_option, trim_option, mono_option, crisp_option});
    parser.process(app);
    const std::optional<AreaOptions> area = parse_area(parser.value(area_option), parser.isSet(trim_option));
    if (!area) {
        std::fprintf(stderr, "quillet_bench: unknown area \"%s\"\n", qPrintable(parser.value(area_option)));
        return 2;
    }
    std::optional<bool> crisp;
    if (parser.isSet(crisp_option)) {
        const QString value = parser.value(crisp_option);
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            std::fprintf(stderr, "quillet_bench: --crisp-bw takes on or off\n");
            return 2;
        }
        crisp = value == QLatin1String("on");
    }
    const bool mono = parser.isSet(mono_option);

    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    if (command == QLatin1String("measure") && positional.size() == 5) {
        try {
            return measure(positional[1], positional[2], positional[3].toInt(), parse_paper(positional[4]));
        } catch (const Failure& failure) {
            std::fprintf(stderr, "quillet_bench: %s\n", qPrintable(failure.message()));
            return 1;
        }
    }
    if (command == QLatin1String("documents") && positional.size() == 2)
        return documents(positional[1]);
    if (command == QLatin1String("suite")) {
        QList<int> resolutions;
        for (const QString& d : parser.value(dpi_option).split(QLatin1Char(','), Qt::SkipEmptyParts))
            resolutions << d.toInt();
        QTemporaryDir temporary;
        const QString work = parser.isSet(work_option) ? parser.value(work_option) : temporary.path();
        return suite(resolutions, std::max(1, parser.value(repeat_option).toInt()), work,
                     parser.value(mutool_option), parser.value(many_option).toInt());
    }
    if (command == QLatin1String("print") && positional.size() == 2 && parser.isSet(printer_option) &&
        !parser.isSet(output_option)) {
        return print_to_printer(positional[1], parser.value(printer_option),
                                std::max(1, parser.value(copies_option).toInt()), parser.value(pages_option),
                                parser.isSet(rotate_option), *area, mono, crisp);
    }
    if (command == QLatin1String("depths") && positional.size() == 2) {
        const QPageSize paper = parse_paper(parser.value(paper_option));
        const int resolution = parser.value(resolution_option).toInt();
        if (!paper.isValid() || resolution <= 0)
            parser.showHelp(2);
        try {
            return depths(
                positional[1], resolution, paper,
                job_ink(!mono, crisp.value_or(crisp_black_and_white_by_default(!mono, {resolution}))));
        } catch (const Failure& failure) {
            std::fprintf(stderr, "quillet_bench: %s\n", qPrintable(failure.message()));
            return 1;
        }
    }
    if (command == QLatin1String("print") && positional.size() == 2 && parser.isSet(output_option) &&
        !parser.isSet(printer_option)) {
        const QPageSize paper = parse_paper(parser.value(paper_option));
        if (!paper.isValid()) {
            std::fprintf(stderr, "quillet_bench: unknown paper \"%s\"\n",
                         qPrintable(parser.value(paper_option)));
            return 2;
        }
        return print(positional[1], parser.value(output_option), parser.value(resolution_option).toInt(),
                     paper, parser.value(margins_option).toDouble(),
                     std::max(1, parser.value(copies_option).toInt()), parser.value(pages_option),
                     parser.isSet(rotate_option), *area, mono, crisp);
    }
    parser.showHelp(2);
}
