#pragma once

#include "printing/print_options.h"

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace quillet {

class Platform;
enum class Ink;

// The ink a job with options renders its pages in: crisp black and white when chosen, else grey on
// a printer without colour, else colour.
Ink job_ink(const PageOptions& options);

// The printer object for printer_name (the default printer when empty): high resolution, full-page
// mode off, everything else as the printer gives it. Throws Failure when there is no default printer
// or the toolkit does not know the printer.
std::unique_ptr<QPrinter> _printer(const Platform& platform, const QString& printer_name);

// How the chosen copies are made: by the job's copy count, which the driver repeats, or by
// painting the whole document that many times, collated. Never both: that would give n² copies.
struct CopyPlan {
    int copy_count = 1;
    int painted_copies = 1;
};

// On Windows a driver without copy support ignores the job's copy count and still reports success,
// so the copies are painted unless the spooler says the driver makes that many. Elsewhere the copy
// count carries them.
CopyPlan plan_copies(const Platform& platform, const QString& printer_name, int copies);

// Prints the pages of file_path that options lists (every page when it lists none) on printer:
// each rasterised by MuPDF at the size it prints at on the printer's own pixels (its true size,
// shrunk by one factor only when it does not fit the printable rectangle), centred there and sent
// 1:1 in bands at the smallest depth that holds them; on a printer below 203 dpi rendered at
// 203 dpi and scaled by the engine. With options.rotate_to_fit a page that prints larger turned is
// rendered turned clockwise. All behind a modal progress dialog parented to parent. Pages render on
// worker threads while this thread keeps processing events; their bands are sent from here, in the
// listed order. The pages are painted copies.painted_copies times in a row, as a set; the job's copy
// count is copies.copy_count. Throws Failure, also when a listed page is past the document's end,
// the spooler refuses a new page or memory runs out; once painting has begun the job is always
// ended, never aborted.
void print_pdf_on_printer(QPrinter& printer, const QString& file_path, CopyPlan copies, QWidget* parent,
                          const PageOptions& options = {});

// The copy count path: the pages painted once, copies from the job's copy count.
void print_pdf_on_printer(QPrinter& printer, const QString& file_path, int copies, QWidget* parent,
                          const PageOptions& options = {});

// _printer, then print_pdf_on_printer. Throws Failure.
void _print_pdf_internal(const Platform& platform, QWidget* parent, const QString& file_path, int copies = 1,
                         const QString& printer_name = QString(), const PageOptions& options = {});

// text when it has at most max_len characters (code points), else its first max_len - 1 characters
// and "…". A surrogate pair counts as one character and is never split.
QString shorten(const QString& text, int max_len = 60);

} // namespace quillet
