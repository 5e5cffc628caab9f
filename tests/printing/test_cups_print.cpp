// One print through the real spooler: the Windows branch of the print command (chosen through the
// test platform) sends a three-page PDF with two copies to the CUPS queue quillet-pdf.
#include "fixtures.h"
#include "modal_responder.h"
#include "pdf_readback.h"
#include "printing/print_setup_dialog.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "viewer/main_window.h"

#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString QUEUE = QStringLiteral("quillet-pdf");

// Job ids of the queue that lpstat lists for which ("completed" or "all").
QSet<int> job_ids(const QString& which)
{
    QSet<int> ids;
    const QString out =
        run_program(QStringLiteral("lpstat"), {QStringLiteral("-W"), which, QStringLiteral("-o"), QUEUE});
    const QRegularExpression line(QStringLiteral("^%1-(\\d+)\\s").arg(QRegularExpression::escape(QUEUE)),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();)
        ids << it.next().captured(1).toInt();
    return ids;
}

// The job's attributes as the scheduler reports them over IPP, e.g. "copies" -> "2".
QMap<QString, QString> job_attributes(int job_id, const QString& dir)
{
    const QString test_file =
        write_file(dir + QStringLiteral("/get-job.test"),
                   "{\n"
                   "  OPERATION Get-Job-Attributes\n"
                   "  GROUP operation-attributes-tag\n"
                   "  ATTR charset attributes-charset utf-8\n"
                   "  ATTR naturalLanguage attributes-natural-language en\n"
                   "  ATTR uri printer-uri $uri\n"
                   "  ATTR integer job-id $job\n"
                   "  ATTR keyword requested-attributes copies,job-state,job-state-reasons\n"
                   "  DISPLAY copies\n"
                   "  DISPLAY job-state\n"
                   "  DISPLAY job-state-reasons\n"
                   "}\n");
    const QString out = run_program(QStringLiteral("ipptool"),
                                    {QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("-d"),
                                     QStringLiteral("job=%1").arg(job_id),
                                     QStringLiteral("ipp://localhost/printers/") + QUEUE, test_file});
    QMap<QString, QString> attributes;
    const QRegularExpression line(QStringLiteral("^\\s*([a-z-]+) \\([^)]*\\) = (.*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        attributes.insert(match.captured(1), match.captured(2).trimmed());
    }
    return attributes;
}

QString spooled_file(int job_id)
{
    return QStringLiteral("/var/spool/cups/d%1-001").arg(job_id, 5, 10, QChar('0'));
}

} // namespace

class CupsPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { use_temporary_settings(); }
    void three_pages_two_copies_reach_cups_as_rendered();
};

void CupsPrintTest::three_pages_two_copies_reach_cups_as_rendered()
{
    if (!cups_scheduler_answers())
        QSKIP("No CUPS scheduler answers here; run scripts/start-cups to print through a real spooler.");
    QVERIFY2(!QPrinterInfo::printerInfo(QUEUE).isNull(),
             "CUPS answers but has no quillet-pdf queue; run scripts/start-cups.");

    const QString dir = make_temp_dir();
    const QString source = make_pdf(dir + QStringLiteral("/three-pages.pdf"),
                                    {QSizeF(144, 108), QSizeF(108, 144), QSizeF(120, 120)});
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(QUEUE);
    const int dpi = std::max(203, probe.resolution());
    const QSet<int> before = job_ids(QStringLiteral("all"));

    TestPlatform platform;
    platform.windows = true;
    platform.answers_copies = true; // a driver that makes the copies itself
    platform.max_copies = 999;
    MainWindow window(platform);
    window.add_pdf(source);
    ModalResponder responder;
    responder.act([](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        QVERIFY(dialog->printer_combo->findText(QUEUE) >= 0);
        dialog->printer_combo->setCurrentText(QUEUE);
        dialog->copies_spin->setValue(2);
        ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    });
    window.btn_print->click();
    QCOMPARE(responder.records().size(), 1); // the dialog, and no failure box
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("PDF enviado para quillet-pdf: three-pages.pdf"));

    // Other programs may print to the same queue: ours is the new job that spooled our pages.
    QList<QImage> reference;
    for (int i = 0; i < 3; ++i)
        reference << mupdf_render(source, i, dpi);
    auto is_ours = [&](int id) {
        const QList<ReadbackPage> pages = read_placed_images(spooled_file(id));
        if (pages.size() != 3)
            return false;
        for (int i = 0; i < 3; ++i) {
            if (pages[i].images.size() != 1 || pages[i].images[0].image != reference[i])
                return false;
        }
        return true;
    };
    int ours = -1;
    QString unreadable;
    QSet<int> looked_at;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int id : job_ids(QStringLiteral("completed")) - before - looked_at) {
                looked_at << id;
                if (!QFileInfo(spooled_file(id)).isReadable())
                    unreadable = spooled_file(id);
                else if (is_ours(id))
                    ours = id;
            }
            return ours > 0 || !unreadable.isEmpty();
        }(),
        120000);
    QVERIFY2(unreadable.isEmpty(),
             qPrintable(unreadable + " cannot be read: run the test as root or as a member of the lp group"));

    const QMap<QString, QString> attributes = job_attributes(ours, dir);
    QCOMPARE(attributes.value(QStringLiteral("job-state")), QStringLiteral("completed"));
    QCOMPARE(attributes.value(QStringLiteral("copies")), QStringLiteral("2"));
    // The pages carry images of exactly the render resolution's size, one per page.
    const QList<ReadbackPage> pages = read_placed_images(spooled_file(ours));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(pages[i].images[0].pixels, reference[i].size());
}

QTEST_MAIN(CupsPrintTest)
#include "test_cups_print.moc"
