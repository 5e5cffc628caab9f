#include "printing/print_job.h"

#include "app/failure.h"
#include "app/job_progress_dialog.h"
#include "app/version.h"
#include "platform/platform.h"
#include "printing/background_render.h"
#include "printing/band_output.h"
#include "printing/band_pipeline.h"
#include "printing/page_placement.h"
#include "printing/page_ranges.h"
#include "printing/page_rasteriser.h"
#include "printing/print_area.h"
#include "printing/printer_discovery.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace quillet {

namespace {

const QString NO_COMMUNICATION_TEXT =
    QStringLiteral("Não foi possível iniciar a comunicação com a impressora selecionada / Could not start "
                   "communication with the "
                   "selected printer.");

// Below MIN_RENDER_DPI the page is rendered at MIN_RENDER_DPI and Qt's engine scales it down to
// the device: where a page image of image_size pixels at dpi goes, in the painter's coordinates on
// printer, and the factor it is shrunk by. The rectangle is worked out at the render resolution on
// the printable rectangle, which the page layout measures from the paper's corner. The painter,
// though, counts in the printer's own device pixels from the printable area's corner (full-page
// mode off), so the result is moved and scaled into that frame; otherwise a page would sit
// off-centre by the margins, and come out enlarged.
std::pair<QRectF, double> scaled_target(const QPrinter& printer, int dpi, QSize image_size)
{
    const QPageLayout layout = printer.pageLayout();
    QRect printable = layout.paintRectPixels(dpi);
    if (printable.width() <= 0 || printable.height() <= 0)
        printable = layout.fullRectPixels(dpi);

    const double image_w = image_size.width();
    const double image_h = image_size.height();
    const double scale = std::min({printable.width() / image_w, printable.height() / image_h, 1.0});
    const double w = image_w * scale;
    const double h = image_h * scale;
    const double x = printable.x() + (printable.width() - w) / 2.0;
    const double y = printable.y() + (printable.height() - h) / 2.0;

    const int resolution = printer.resolution();
    const double to_device = double(resolution) / dpi;
    const QPoint origin = layout.paintRectPixels(resolution).topLeft();
    return {QRectF(x * to_device - origin.x(), y * to_device - origin.y(), w * to_device, h * to_device),
            scale};
}

} // namespace

std::unique_ptr<QPrinter> _printer(const Platform& platform, const QString& printer_name)
{
    const std::optional<QString> default_name = default_printer_name(platform);
    if (!default_name)
        throw Failure(NO_DEFAULT_PRINTER_TEXT);
    const QString name = printer_name.isEmpty() ? *default_name : printer_name;
    // An unknown name would leave the toolkit on its own default printer: the job would go to a
    // printer the user did not choose.
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        throw Failure(NO_COMMUNICATION_TEXT);
    // Built for the chosen printer rather than renamed from the default one: a renamed printer keeps
    // the default printer's paper, orientation and margins (on Windows a size the new printer lacks
    // becomes a custom size), so a label printer would get an A4 page shrunk onto its label. Opened
    // this way Windows takes the printer's own settings, orientation included; CUPS still starts
    // from A4, hence the printer's own default paper and the device's printable margins for it.
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (printer->printerName() != name)
        throw Failure(NO_COMMUNICATION_TEXT);
    const QPageSize paper = info.defaultPageSize();
    if (paper.isValid())
        printer->setPageSize(paper);
    const QPageLayout layout = printer->pageLayout();
    printer->setPageMargins(layout.minimumMargins(), layout.units());
    // In high-resolution mode Qt's Windows engine counts both axes in the driver's vertical dpi, so
    // on a driver whose horizontal dpi differs (label modes, fax drivers) pages come out stretched.
    // Setting the resolution it already reports makes it scale x by LOGPIXELSX / LOGPIXELSY: square
    // device pixels at resolution() on both axes. Other engines take the same value unchanged.
    printer->setResolution(printer->resolution());
    printer->setFullPage(false);
    return printer;
}

CopyPlan plan_copies(const Platform& platform, const QString& printer_name, int copies)
{
    if (!platform.is_windows() || copies <= 1)
        return {copies, 1};
    // A driver that cannot be asked is treated as one without copies: painting them is slower but
    // always gives the number chosen.
    const std::optional<int> driver_copies = platform.spooler_max_copies(printer_name);
    if (driver_copies && *driver_copies >= copies)
        return {copies, 1};
    return {1, copies};
}

void print_pdf_on_printer(QPrinter& printer, const QString& file_path, int copies, QWidget* parent,
                          const PageOptions& options)
{
    print_pdf_on_printer(printer, file_path, CopyPlan{copies, 1}, parent, options);
}

namespace {

// A page for a printer below MIN_RENDER_DPI: one image at MIN_RENDER_DPI, rendered at the size it
// takes there (shrunk when it does not fit), for Qt's engine to scale down to the device. Returns
// where it goes; the previous such page's image is released first, so one page image exists.
QRectF render_scaled_page(const QPrinter& printer, const RasterPage& page, const QRectF& area,
                          bool rotate_to_fit, QImage& image)
{
    const int dpi = MIN_RENDER_DPI;
    const QSizeF size_pt = area.isEmpty() ? page.size_pt() : area.size();
    const int turns =
        place_page_for_job(layout_grid(printer, dpi, dpi), size_pt, rotate_to_fit).quarter_turns;
    const RenderGeometry full{dpi / 72.0, dpi / 72.0, turns, Ink::colour, area};
    const auto [target, shrink] = scaled_target(printer, dpi, page.pixel_size(full));
    image = QImage();
    image = _render_page_to_qimage(
        page, RenderGeometry{full.zoom_x * shrink, full.zoom_y * shrink, turns, Ink::colour, area});
    return target;
}

// pages: the indices chosen, in order; empty: every page of the document, counted as a range so that
// a document that claims billions of pages costs nothing before its first page.
void print_pages(QPrinter& printer, RasterDocument& document, int page_count, const QList<int>& pages,
                 const AreaOptions& area, CopyPlan copies, bool rotate_to_fit, Ink ink, QWidget* parent)
{
    const qint64 set = pages.isEmpty() ? page_count : pages.size();
    const int copies_painted = std::max(1, copies.painted_copies);
    const auto page_at = [&](qint64 k) { return pages.isEmpty() ? int(k % set) : pages[qsizetype(k % set)]; };
    const auto missing = [&](const Failure& failure, int i, qint64 painted) {
        return failure.kind() == Failure::Kind::missing_page
                   ? Failure(missing_page_text(i + 1, page_count, painted), Failure::Kind::missing_page)
                   : failure;
    };
    const auto load = [&](int i, qint64 painted) {
        try {
            return document.load_page(i);
        } catch (const Failure& failure) {
            throw missing(failure, i, painted);
        }
    };
    // A first page that is missing is found before anything reaches the printer; any other failure
    // of it is met in the loop, as a failing page always is.
    try {
        load(page_at(0), 0);
    } catch (const Failure& failure) {
        if (failure.kind() == Failure::Kind::missing_page) {
            document.close();
            throw;
        }
    }
    JobProgressDialog progress(QStringLiteral("Preparando impressão / Preparing print..."),
                               int(std::min<qint64>(set * copies_painted, std::numeric_limits<int>::max())),
                               parent);
    progress.show();
    QApplication::processEvents();

    // Which part of which page each sheet prints. Whole pages need no look at them first; with areas
    // the pages are looked at first, so the progress can count the sheets and a blank part never
    // reaches the printer.
    std::vector<Sheet> sheets;
    if (!area.is_whole_page()) {
        try {
            sheets = plan_sheets_processing_events(document, pages, area);
        } catch (...) {
            progress.close();
            document.close();
            throw;
        }
        if (sheets.empty()) {
            progress.close();
            document.close();
            throw Failure(NOTHING_TO_PRINT_TEXT);
        }
    }
    // Painted copies repeat the chosen sheets as a set, collated; the progress counts every sheet
    // painted.
    const qint64 sheet_count = area.is_whole_page() ? set : qint64(sheets.size());
    const qint64 painted_pages = sheet_count * copies_painted;
    const int progress_range = int(std::min<qint64>(painted_pages, std::numeric_limits<int>::max()));
    progress.setMaximum(progress_range);
    const auto sheet_at = [&](qint64 k) {
        return area.is_whole_page() ? Sheet{page_at(k), {}} : sheets[size_t(k % sheet_count)];
    };
    const auto placed = [&](const DeviceGrid& grid, const RasterPage& page, const Sheet& sheet) {
        if (sheet.area.isEmpty())
            return place_page_for_job(grid, page.size_pt(), rotate_to_fit);
        PagePlacement placement = place_page_for_job(grid, sheet.area.size(), rotate_to_fit);
        placement.area = sheet.area;
        return placement;
    };

    QPainter painter;
    if (!painter.begin(&printer)) {
        progress.close();
        document.close();
        throw Failure(NO_COMMUNICATION_TEXT);
    }
    // Qt's PDF-based engines (file output, and what goes to CUPS) store images as JPEG without this
    // hint; a lossy page image would be damaged output. It changes no coordinate or scaling.
    painter.setRenderHint(QPainter::LosslessImageRendering);

    // Ending the painting hands the job to the spooler, so it runs on every way out: after a failure
    // the pages already painted still print, followed by the page begun for the failing one (with
    // the bands that reached the device before the failure).
    auto finish = [&] {
        painter.end();
        progress.close();
        document.close();
    };
    try {
        const DeviceGrid grid = device_grid(printer);
        const bool on_grid = renders_on_device_grid(grid);
        const std::unique_ptr<BandOutput> output = band_output(printer, painter);
        BandBuffers buffers;
        QImage scaled_image; // below MIN_RENDER_DPI: the one page image of the job
        QRectF scaled_rect;
        std::vector<SentBand> kept; // the bands of kept_sheet, which prints again next
        std::optional<Sheet> kept_sheet;
        std::optional<Sheet> scaled_sheet;
        for (qint64 k = 0; k < painted_pages; ++k) {
            const Sheet sheet = sheet_at(k);
            const int i = sheet.page;
            const bool again_next = k + 1 < painted_pages && sheet_at(k + 1) == sheet;
            if (on_grid && kept_sheet == sheet) {
                for (const SentBand& band : kept)
                    output->put(band.image, band.at);
            } else if (on_grid) {
                kept_sheet.reset();
                const RasterPage page = load(i, k);
                send_page_processing_events(page, placed(grid, page, sheet), *output, buffers,
                                            again_next ? &kept : nullptr, ink);
                if (again_next && !kept.empty())
                    kept_sheet = sheet;
            } else {
                if (scaled_sheet != sheet) {
                    scaled_rect =
                        render_scaled_page(printer, load(i, k), sheet.area, rotate_to_fit, scaled_image);
                    scaled_sheet = sheet;
                }
                painter.drawImage(scaled_rect, scaled_image);
            }

            progress.setLabelText(
                QStringLiteral("Preparando spool / Preparing spool: página / page %1 de / of %2...")
                    .arg(k + 1)
                    .arg(painted_pages));
            progress.setValue(int(std::min<qint64>(k + 1, progress_range)));
            QApplication::processEvents();
            // False when the spooler failed or the job was cancelled in the queue: going on would
            // report as sent a job that will never print.
            if (k + 1 < painted_pages && !printer.newPage())
                throw Failure(JOB_REFUSED_TEXT);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace

Ink job_ink(const PageOptions& options)
{
    if (options.crisp_black_and_white)
        return Ink::crisp;
    return options.printer_has_colour ? Ink::colour : Ink::grey;
}

void print_pdf_on_printer(QPrinter& printer, const QString& file_path, CopyPlan copies, QWidget* parent,
                          const PageOptions& options)
{
    printer.setCopyCount(copies.copy_count);
    try {
        RasterDocument document(file_path);
        const int page_count = document.page_count();
        if (page_count <= 0) {
            document.close();
            throw Failure(QStringLiteral("O PDF está vazio / The PDF is empty."));
        }
        const QList<int>& pages = options.pages;
        // The dialog checked the pages against the tab's document; the file may have lost pages since.
        for (int i : pages) {
            if (i < 0 || i >= page_count) {
                document.close();
                throw Failure(page_past_the_end_text(QString::number(qint64(i) + 1), page_count));
            }
        }
        print_pages(printer, document, page_count, pages, options.area, copies, options.rotate_to_fit,
                    job_ink(options), parent);
    } catch (const std::bad_alloc&) {
        // Allocation failures that escape MuPDF and Qt (a Qt container, the PDF engine's buffers)
        // end the job like any other failure, with a text that says what happened.
        throw Failure(NOT_ENOUGH_MEMORY_TEXT);
    }
}

void _print_pdf_internal(const Platform& platform, QWidget* parent, const QString& file_path, int copies,
                         const QString& printer_name, const PageOptions& options)
{
    const std::unique_ptr<QPrinter> printer = _printer(platform, printer_name);
    PageOptions job_options = options;
    // A printer that cannot say counts as printing colour, as every printer did before it was asked.
    job_options.printer_has_colour = platform.printer_has_colour(printer->printerName()).value_or(true);
    print_pdf_on_printer(*printer, file_path, plan_copies(platform, printer->printerName(), copies), parent,
                         job_options);
}

QString shorten(const QString& text, int max_len)
{
    if (max_len <= 0)
        return QString();
    // Walk code points by hand: toUcs4() would turn an unpaired surrogate into U+FFFD.
    qsizetype units = 0;
    int count = 0;
    const auto next = [&](qsizetype at) {
        return (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()) ? at + 2
                                                                                                     : at + 1;
    };
    qsizetype cut = 0;
    while (units < text.size()) {
        if (count == max_len - 1)
            cut = units;
        units = next(units);
        if (++count > max_len)
            return text.left(cut) + QChar(0x2026);
    }
    return text;
}

} // namespace quillet
