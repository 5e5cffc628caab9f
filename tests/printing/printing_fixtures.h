#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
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

// Number of this process's open descriptors that refer to path (Linux /proc).
int open_descriptors(const QString& path);

// Counts the progress dialogs that are shown, from an application event filter (no polling).
class ProgressWatch : public QObject {
public:
    ProgressWatch();
    ~ProgressWatch() override;
    int shown = 0;
    static bool any_visible();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// True when a CUPS scheduler answers on this machine.
bool cups_scheduler_answers();

// Standard output of a program run to completion (empty when it cannot be started).
QString run_program(const QString& program, const QStringList& arguments);

// A CUPS queue's own default paper as the scheduler reports it (the starred PageSize choice of
// lpoptions), e.g. "A5"; empty when it reports none.
QString queue_default_paper(const QString& queue);

} // namespace quillet::test
