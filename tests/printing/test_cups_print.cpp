// Prints through the real spooler: the Windows branch of the print command (chosen through the
// test platform) sends a three-page PDF to a CUPS queue, the default one (A4) or the second one,
// whose own paper is A5, with copies the driver makes or copies the job paints.
#include "fixtures.h"
#include "modal_responder.h"
#include "pdf_readback.h"
#include "printing/print_setup_dialog.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "viewer/main_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>

using namespace quillet;
using namespace quillet::test;

namespace {

// Both queues must exist before the test can run, and this one must also be the system's default
// printer. The test body checks that before it prints anything.
const QString QUEUE = QStringLiteral("quillet-pdf");
const QString A5_QUEUE = QStringLiteral("quillet-pdf-a5");

// Job ids of the queue that lpstat lists for which ("completed" or "all").
QSet<int> job_ids(const QString& queue, const QString& which)
{
    QSet<int> ids;
    const QString out =
        run_program(QStringLiteral("lpstat"), {QStringLiteral("-W"), which, QStringLiteral("-o"), queue});
    // The name is escaped and must be followed by a hyphen, digits and white space. That keeps the
    // two queues apart although one name begins with the other: in "quillet-pdf-a5-12" the text
    // after "quillet-pdf-" is "a5", not a number, so the job is not counted for quillet-pdf. The
    // multiline option lets ^ match at the start of every line of the listing.
    const QRegularExpression line(QStringLiteral("^%1-(\\d+)\\s").arg(QRegularExpression::escape(queue)),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();)
        ids << it.next().captured(1).toInt();
    return ids;
}

// The job's attributes as the scheduler reports them over IPP, e.g. "copies" -> "2".
QMap<QString, QString> job_attributes(const QString& queue, int job_id, const QString& dir)
{
    // ipptool fills in $uri from its command line and $job from the "-d job=..." definition, so
    // the request text is the same for every job.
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
                                     QStringLiteral("ipp://localhost/printers/") + queue, test_file});
    QMap<QString, QString> attributes;
    // A line such as "copies (integer) = 2" gives the key "copies" and the value "2". An attribute
    // the job does not carry gets no entry, so callers must supply the default themselves.
    const QRegularExpression line(QStringLiteral("^\\s*([a-z-]+) \\([^)]*\\) = (.*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        attributes.insert(match.captured(1), match.captured(2).trimmed());
    }
    return attributes;
}

// CUPS keeps a job's first document under its id padded with zeros to five digits: job 42 is
// d00042-001. A longer id is not cut, so 123456 gives d123456-001.
QString spooled_file(int job_id)
{
    return QStringLiteral("/var/spool/cups/d%1-001").arg(job_id, 5, 10, QChar('0'));
}

} // namespace

// Lets a QVariant hold the optional, which addColumn and QFETCH need to carry driver_copies from
// the data function to the test.
Q_DECLARE_METATYPE(std::optional<int>)

class CupsPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { use_temporary_settings(); }
    void pages_reach_cups_as_rendered_on_the_queues_own_paper_data();
    void pages_reach_cups_as_rendered_on_the_queues_own_paper();
};

void CupsPrintTest::pages_reach_cups_as_rendered_on_the_queues_own_paper_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<int>("copies");
    QTest::addColumn<std::optional<int>>("driver_copies"); // the spooler's DC_COPIES answer
    QTest::addColumn<int>("job_copies");                   // the job's copies attribute
    QTest::addColumn<int>("painted");                      // times the chosen pages are in the job
    QTest::addColumn<QString>("pages_text");               // typed into the dialog's Pages box
    QTest::addColumn<QList<int>>("chosen");                // the pages that text names, from 0
    const QList<int> all{0, 1, 2};
    // With a driver limit of 999 the two copies are left to the driver: the job holds the three
    // pages once and its copies attribute is 2.
    QTest::newRow("default queue, two copies by the driver")
        << QUEUE << 2 << std::optional<int>(999) << 2 << 1 << "" << all;
    QTest::newRow("second queue prints on its own paper")
        << A5_QUEUE << 1 << std::optional<int>(999) << 1 << 1 << "" << all;
    // A driver limit of 1 is below the two copies wanted, so the job itself must hold 2 x 3 = 6
    // pages and its copies attribute stays at 1.
    QTest::newRow("driver without copies: the job paints two")
        << A5_QUEUE << 2 << std::optional<int>(1) << 1 << 2 << "" << all;
    QTest::newRow("pages 3, 1 in two copies by the driver")
        << QUEUE << 2 << std::optional<int>(999) << 2 << 1 << "3, 1" << QList<int>{2, 0};
    QTest::newRow("pages 3, 1 in two painted copies: 3, 1, 3, 1")
        << A5_QUEUE << 2 << std::optional<int>(1) << 1 << 2 << "3, 1" << QList<int>{2, 0};
}

void CupsPrintTest::pages_reach_cups_as_rendered_on_the_queues_own_paper()
{
    QFETCH(QString, queue);
    QFETCH(int, copies);
    QFETCH(std::optional<int>, driver_copies);
    QFETCH(int, job_copies);
    QFETCH(int, painted);
    QFETCH(QString, pages_text);
    QFETCH(QList<int>, chosen);
#ifdef Q_OS_WIN
    QSKIP(CUPS_READBACK_ON_WINDOWS);
#endif
    // A machine without a scheduler skips the test, but a scheduler that lacks the queues fails it
    // just below.
    if (!cups_scheduler_answers())
        QSKIP("No CUPS scheduler answers here; run scripts/start-cups to print through a real spooler.");
    QVERIFY2(!QPrinterInfo::printerInfo(QUEUE).isNull() && !QPrinterInfo::printerInfo(A5_QUEUE).isNull(),
             "CUPS answers but lacks the quillet-pdf or quillet-pdf-a5 queue; run scripts/start-cups.");
    QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QUEUE);
    const QString paper_key = queue_default_paper(queue);
    // A default QPageSize is invalid and stays so when no id has the queue's key, which the check
    // after the loop turns into a failure.
    QPageSize paper;
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        if (QPageSize::key(QPageSize::PageSizeId(id)) == paper_key)
            paper = QPageSize(QPageSize::PageSizeId(id));
    }
    QVERIFY2(paper.isValid(), qPrintable(queue + " reports no default paper"));

    // Page sizes of this run's own: another run printing the same test at the same time spools
    // different images, so the job that carries ours is ours.
    const QString dir = make_temp_dir();
    // The width lies between 144 and 343 pt, so the three pages always differ in shape and a job
    // with its pages in the wrong order cannot match.
    const double w = 144 + QRandomGenerator::global()->bounded(200);
    const QString source = make_pdf(dir + QStringLiteral("/three-pages.pdf"),
                                    {QSizeF(w, 108), QSizeF(108, w), QSizeF(120, 120)});
    QPrinter probe(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
    // The reference images are rendered at this resolution and compared with the job's pixels, so
    // it has to be the one the job prints at: the queue's own, but at least 203 dpi.
    const int dpi = std::max(203, probe.resolution());
    // Must be taken before the click, because the search below subtracts it. Listing "all" jobs
    // also rules out one that is still waiting now and completes while the test looks for its own.
    const QSet<int> before = job_ids(queue, QStringLiteral("all"));

    TestPlatform platform;
    platform.windows = true;
    platform.answers_copies = true;
    platform.max_copies = driver_copies;
    MainWindow window(platform);
    window.add_pdf(source);
    ModalResponder responder;
    // The answer has to be set up before the click, which does not return until the dialog is
    // closed. A failing QVERIFY in the lambda leaves only the lambda, though the test is still
    // marked as failed.
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        QVERIFY(dialog->printer_combo->findText(queue) >= 0);
        dialog->printer_combo->setCurrentText(queue);
        dialog->copies_spin->setValue(copies);
        dialog->pages_edit->setText(pages_text);
        ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    });
    window.btn_print->click();
    QCOMPARE(responder.records().size(), 1); // the dialog, and no failure box
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("PDF enviado para %1: three-pages.pdf").arg(queue));
    // The driver is asked about copies only when more than one is wanted.
    QCOMPARE(platform.copies_asked_for, copies > 1 ? QStringList{queue} : QStringList{});

    QList<QImage> reference;
    // The modulo repeats the whole selection, not each page: {2, 0} painted twice gives 2, 0, 2,
    // 0. Copies made by the driver do not show here, since painted is 1 for them.
    for (int k = 0; k < chosen.size() * painted; ++k)
        reference << mupdf_render(source, chosen[k % chosen.size()], dpi);
    // This both finds the job and checks its content: a job with wrong pages is never accepted, so
    // a rendering error shows up as a timeout below. Comparing the counts first keeps reference[k]
    // within range.
    auto is_ours = [&](int id) {
        const QList<ReadbackPage> pages = read_placed_images(spooled_file(id));
        if (pages.size() != reference.size())
            return false;
        for (int k = 0; k < pages.size(); ++k) {
            if (!device_page_is(pages[k], dpi, reference[k]))
                return false;
        }
        return true;
    };
    int ours = -1;
    QString unreadable;
    QSet<int> looked_at;
    // The macro calls the lambda again until it returns true or two minutes pass. Only completed
    // jobs are read, and looked_at keeps a rejected spool file from being read and compared again
    // on each try.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int id : job_ids(queue, QStringLiteral("completed")) - before - looked_at) {
                looked_at << id;
                // An unreadable file ends the wait at once, so the message about permissions
                // appears instead of a timeout that would hide the cause.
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

    const QMap<QString, QString> attributes = job_attributes(queue, ours, dir);
    QCOMPARE(attributes.value(QStringLiteral("job-state")), QStringLiteral("completed"));
    // A job of one copy carries no copies attribute: IPP's default is 1.
    QCOMPARE(attributes.value(QStringLiteral("copies"), QStringLiteral("1")), QString::number(job_copies));
    // Every page is the queue's own paper; its images lie 1:1 on the device's pixels (is_ours).
    const QSizeF paper_pt = paper.size(QPageSize::Point);
    const QList<ReadbackPage> pages = read_placed_images(spooled_file(ours));
    for (int k = 0; k < pages.size(); ++k) {
        // The margin of one point absorbs rounding to whole points: A5 is 419.53 x 595.28 pt
        // exactly, while Qt gives it as 420 x 595.
        QVERIFY2(std::abs(pages[k].size_pt.width() - paper_pt.width()) < 1 &&
                     std::abs(pages[k].size_pt.height() - paper_pt.height()) < 1,
                 qPrintable(QStringLiteral("page %1 is %2 x %3 pt, %4 is %5 x %6 pt")
                                .arg(k + 1)
                                .arg(pages[k].size_pt.width())
                                .arg(pages[k].size_pt.height())
                                .arg(paper.key())
                                .arg(paper_pt.width())
                                .arg(paper_pt.height())));
    }
}

QTEST_MAIN(CupsPrintTest)
#include "test_cups_print.moc"
