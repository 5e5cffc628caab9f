#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quillet::test {

// A PDF file from numbered object bodies (object 1 is the catalogue), with a correct
// cross-reference table. Returns path.
QString write_raw_pdf(const QString& path, const QList<QByteArray>& objects);

// A stream object: data with its length and further dictionary entries (e.g. "/Filter/FlateDecode").
QByteArray pdf_stream(const QByteArray& data, const QByteArray& dictionary = {});

// A valid PDF whose page tree holds no page.
QString write_empty_pdf(const QString& path);

// Two pages that open and load; the second draws an image whose declared width MuPDF refuses
// ("image is too wide"), so only its render fails.
QString write_pdf_failing_on_page_two(const QString& path);

// pages pages of size_pt, each one image of random colour noise at 72 dpi, stored lossless: pages
// whose renders no compression makes small.
QString write_noise_pdf(const QString& path, int pages, QSizeF size_pt);

// One page of exactly size_pt (QPdfWriter rounds a page to whole points), with a frame and both
// diagonals.
QString write_sized_pdf(const QString& path, QSizeF size_pt);

// One 300 x 200 pt page whose content is only a black frame, with two annotations over it: a
// square (PRINTABLE_SQUARE_PT, in points from the page's top-left corner) with the Print flag,
// drawn red by its appearance stream, and a text field filled in with "Quillet", also printable.
QString write_pdf_with_annotations(const QString& path);
inline const QRectF PRINTABLE_SQUARE_PT{30, 60, 100, 100};

// source saved again by MuPDF with AES-256 encryption: user_password is needed to open it (empty:
// it opens without one), owner_password grants everything, and printing is allowed or not.
// Returns path, or an empty string (and a warning) when MuPDF fails.
QString write_encrypted_pdf(const QString& source, const QString& path, const QByteArray& user_password,
                            const QByteArray& owner_password, bool printing_allowed);

// Number of this process's open descriptors that refer to path (Linux /proc).
int open_descriptors(const QString& path);

// Counts the progress dialogs that are shown, from an application event filter (no polling), and
// notes the last one's maximum when it was shown and its value when it was hidden.
class ProgressWatch : public QObject {
public:
    ProgressWatch();
    ~ProgressWatch() override;
    int shown = 0;
    int maximum = -1;
    int value_at_close = -1;
    static bool any_visible();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Why the cases that read CUPS back with its Linux tools (lpstat, lpoptions, the spool, cups-pdf's
// output) are skipped on Windows: a Windows program cannot start them. Under Wine the wine_print_*
// tests check the Windows print path into CUPS from the Linux side instead.
inline const char* const CUPS_READBACK_ON_WINDOWS =
    "Reads CUPS back with its Linux tools, which a Windows program cannot start; under Wine the "
    "wine_print_* tests check the Windows print path into CUPS from the Linux side";

// True when a CUPS scheduler answers on this machine.
bool cups_scheduler_answers();

// Standard output of a program run to completion (empty when it cannot be started).
QString run_program(const QString& program, const QStringList& arguments);

// A CUPS queue's own default paper as the scheduler reports it (the starred PageSize choice of
// lpoptions), e.g. "A5"; empty when it reports none.
QString queue_default_paper(const QString& queue);

} // namespace quillet::test
