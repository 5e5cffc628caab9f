// The print command on the main window: its refusals, what it reports after the dialog, and the
// window's state while a job runs and after it. Jobs go to the real CUPS queue quillet-pdf.
#include "fixtures.h"
#include "modal_responder.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/version.h"
#include "viewer/main_window.h"

#include <QComboBox>
#include <QDir>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// Some expected messages below spell this name out, so a change here has to be made there too.
const QString QUEUE = QStringLiteral("quillet-pdf");
const QString NO_START =
    QStringLiteral("Não foi possível iniciar a comunicação com a impressora selecionada / Could "
                   "not start communication with the selected printer.");

// What the window looked like at one moment while a progress dialog was on screen.
struct Snapshot {
    bool printing;
    QList<bool> enabled; // print, close current, close all, open, printing preferences, check for updates
    QString status;
    QString progress_label;
};

// The order is that of Snapshot::enabled. The tests compare whole lists, so a control added here
// also needs an entry in each list of expected values.
QList<bool> action_states(const MainWindow& w)
{
    return {w.btn_print->isEnabled(), w.btn_close_current->isEnabled(), w.btn_close_all->isEnabled(),
            w.btn_open->isEnabled(),  w.btn_printer_prefs->isEnabled(), w.btn_check_updates->isEnabled()};
}

// Looks at the window whenever the job lets events through.
class WhilePrinting : public QObject {
public:
    explicit WhilePrinting(MainWindow& window) : window_(window)
    {
        // A timer with interval 0 fires each time events are processed, so it runs inside the
        // job's own calls to the event loop, while the click that started the job has not yet
        // returned.
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Nothing is recorded unless a progress dialog is visible, which leaves out the
                // time spent in the print options dialog and the time before and after the job.
                auto* progress = qobject_cast<QProgressDialog*>(w);
                if (progress && progress->isVisible()) {
                    // QMainWindow::statusBar() creates a bar when there is none, so looking
                    // through it would change the window being watched. findChild only looks.
                    QStatusBar* bar = window_.findChild<QStatusBar*>();
                    snapshots << Snapshot{window_._is_printing, action_states(window_),
                                          bar ? bar->currentMessage() : QString(), progress->labelText()};
                }
            }
        });
        timer_.start();
    }
    QList<Snapshot> snapshots;

private:
    // Held by reference, so the window must outlive the watcher. Declaring the watcher after the
    // window ensures that.
    MainWindow& window_;
    QTimer timer_;
};

// Picks printer and copies in the print options dialog, then accepts it.
ModalResponder::Action choose(const QString& printer, int copies)
{
    // Printer and copies are captured by value because the action runs later, when the dialog
    // opens and choose() has long returned.
    return [printer, copies](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        // setCurrentText() does nothing on a non-editable combo box that lacks the text, so
        // without this check the job could go to another printer unnoticed.
        QVERIFY2(dialog->printer_combo->findText(printer) >= 0, qPrintable(printer + " is not offered"));
        dialog->printer_combo->setCurrentText(printer);
        dialog->copies_spin->setValue(copies);
        ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    };
}

// Replaces path by a new file, leaving the tab's already loaded document alone.
void replace_file(const QString& path, const QString& with)
{
    // QFile::rename() refuses to overwrite, so a file left by an earlier call has to go first.
    QFile::remove(path + QStringLiteral(".new"));
    QVERIFY(QFile::rename(with, path + QStringLiteral(".new")));
    // The C function replaces an existing target in one step, which QFile::rename() will not do. A
    // process that already has the old file open keeps reading the old content, while anyone who
    // opens the path from now on gets the new file.
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                     QFile::encodeName(path).constData()) == 0);
}

} // namespace

class PrintCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        use_temporary_settings();
        dir_ = make_temp_dir();
    }

    void refusals_leave_the_window_as_it_was_data();
    void refusals_leave_the_window_as_it_was();
    void success_reports_the_job_and_restores_the_controls();
    void failures_after_the_dialog_are_shown_while_the_job_state_stands_data();
    void failures_after_the_dialog_are_shown_while_the_job_state_stands();
    void shorten_counts_characters_data();
    void shorten_counts_characters();

private:
    bool have_queue();
    QString dir_;
};

bool PrintCommandTest::have_queue()
{
    // No scheduler and no queue give the same answer, so a test that needs the queue skips in
    // either case.
    if (!cups_scheduler_answers())
        return false;
    return !QPrinterInfo::printerInfo(QUEUE).isNull();
}

void PrintCommandTest::refusals_leave_the_window_as_it_was_data()
{
    QTest::addColumn<bool>("open_document");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("default_printer");
    QTest::addColumn<int>("icon"); // QMessageBox::NoIcon: the dialog is cancelled and nothing is shown
    QTest::addColumn<QString>("text");

    // Each of the first three rows spoils one condition and leaves the other two met, so the
    // message can only come from that one. The last row meets all three and reaches the dialog.
    QTest::newRow("no document") << false << true << true << int(QMessageBox::Information)
                                 << "Abra um PDF antes de imprimir / Open a PDF before printing.";
    QTest::newRow("not Windows (native platform)") << true << false << true << int(QMessageBox::Warning)
                                                   << "Nesta fase o modo de impressão interna foi preparado "
                                                      "para Windows / At this stage internal printing was "
                                                      "prepared for Windows.";
    QTest::newRow("no default printer: no dialog")
        << true << true << false << int(QMessageBox::Critical) << NO_DEFAULT_PRINTER_TEXT;
    QTest::newRow("dialog cancelled") << true << true << true << int(QMessageBox::NoIcon) << "";
}

void PrintCommandTest::refusals_leave_the_window_as_it_was()
{
    QFETCH(bool, open_document);
    QFETCH(bool, windows);
    QFETCH(bool, default_printer);
    QFETCH(int, icon);
    QFETCH(QString, text);

#ifdef Q_OS_WIN
    if (!windows)
        QSKIP("On Windows the native platform is Windows: the refusal for other systems cannot come");
#endif
    TestPlatform platform;
    if (windows)
        platform.windows = true; // otherwise the native answer: not Windows
    platform.has_spooler = true;
    platform.has_toolkit = true;
    if (default_printer)
        platform.toolkit_default = QStringLiteral("Office");
    // The printer is listed even in the row without a default, so that row tests the missing
    // default and not an empty list.
    platform.toolkit_list = {QStringLiteral("Office")};
    MainWindow window(platform);
    if (open_document)
        window.add_pdf(make_pdf(dir_ + QStringLiteral("/refused.pdf"), {a5_pt()}));
    // Taken after the document is added, since opening one may itself change which controls are
    // enabled.
    const QList<bool> before = action_states(window);

    ModalResponder responder;
    if (icon == QMessageBox::NoIcon)
        responder.press(QStringLiteral("Cancelar / Cancel"));
    else
        responder.press(QStringLiteral("OK"));
    // With this spare answer an unexpected second dialog is closed and shows up in the count of
    // records below, instead of leaving the test waiting.
    responder.press(QStringLiteral("Cancelar / Cancel")); // a dialog that should not come
    // The tests reach the command by different routes: the shortcut here, the button in the
    // success test and a direct call to print_current_pdf() in the failure test.
    window.shortcut_print->trigger();

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& shown = responder.records()[0];
    if (icon == QMessageBox::NoIcon) {
        QCOMPARE(shown.class_name, QStringLiteral("quillet::PrintSetupDialog"));
    } else {
        QCOMPARE(shown.class_name, QStringLiteral("QMessageBox"));
        QCOMPARE(int(shown.icon), icon);
        QCOMPARE(shown.title, APP_NAME);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.parent, &window);
    }
    QVERIFY(!window._is_printing);
    QCOMPARE(action_states(window), before);
    // Asked through findChild, because calling statusBar() would create the very bar whose absence
    // is checked.
    QVERIFY2(!window.findChild<QStatusBar*>(), "no job ran, so no status bar was needed");
}

void PrintCommandTest::success_reports_the_job_and_restores_the_controls()
{
#ifdef Q_OS_WIN
    QSKIP(CUPS_READBACK_ON_WINDOWS);
#endif
    if (!have_queue())
        QSKIP("No CUPS scheduler with the quillet-pdf queue answers here; run scripts/start-cups first.");
    // 80 characters, the status bar shows 69 and an ellipsis.
    const QString name = QString(76, QLatin1Char('n')) + QStringLiteral(".pdf");
    // Two pages, so that the progress text can be checked for "1 de / of 2".
    const QString path = make_pdf(dir_ + QLatin1Char('/') + name, {QSizeF(144, 108), QSizeF(108, 144)});

    TestPlatform platform;
    platform.windows = true;
    MainWindow window(platform);
    window.add_pdf(path);
    ModalResponder responder;
    responder.act(choose(QUEUE, 1));
    // The watcher must be running before the click, which returns only once the job is over.
    WhilePrinting watch(window);
    window.btn_print->click();

    QCOMPARE(responder.records().size(), 1);
    // Without a snapshot the loop below would check nothing and labels.first() would have no
    // element to return.
    QVERIFY(!watch.snapshots.isEmpty());
    QStringList labels;
    for (const Snapshot& s : watch.snapshots) {
        QVERIFY(s.printing);
        QCOMPARE(s.enabled, (QList<bool>{false, false, false, false, false, false}));
        QCOMPARE(s.status, QStringLiteral("Enviando PDF para quillet-pdf..."));
        // Each text is kept once, in the order it first appeared, so the first entry is what the
        // dialog showed at the start.
        if (!labels.contains(s.progress_label))
            labels << s.progress_label;
    }
    QCOMPARE(labels.first(), QStringLiteral("Preparando impressão / Preparing print..."));
    // The page text is looked for anywhere in the list, as the number of snapshots between two
    // steps depends on when events are processed.
    QVERIFY2(
        labels.contains(QStringLiteral("Preparando spool / Preparing spool: página / page 1 de / of 2...")),
        qPrintable(labels.join(" | ")));

    QVERIFY(!window._is_printing);
    QCOMPARE(action_states(window), (QList<bool>{true, true, true, true, true, true}));
    // 69 characters of the name and the ellipsis make the limit of 70.
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("PDF enviado para quillet-pdf: ") + name.left(69) + QChar(0x2026));
}

void PrintCommandTest::failures_after_the_dialog_are_shown_while_the_job_state_stands_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file or printer after the tab opened
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("progress_shown");

    // The progress column tells how far a job gets: the first three rows fail before the progress
    // dialog appears, the last one only while pages are being rendered.
    QTest::newRow("file no longer a PDF") << "garbage"
                                          << "O arquivo está danificado ou não é um PDF / The file is "
                                             "damaged or is not a PDF.\n\nno objects found"
                                          << false;
    QTest::newRow("file now without pages") << "empty"
                                            << "O PDF está vazio / The PDF is empty." << false;
    QTest::newRow("printer unknown to the toolkit") << "unknown-printer" << NO_START << false;
    QTest::newRow("second page fails to render") << "page-two"
                                                 << "image is too wide" << true;
}

void PrintCommandTest::failures_after_the_dialog_are_shown_while_the_job_state_stands()
{
    QFETCH(QString, change);
    QFETCH(QString, text);
    QFETCH(bool, progress_shown);
#ifdef Q_OS_WIN
    QSKIP(CUPS_READBACK_ON_WINDOWS);
#endif
    if (!have_queue())
        QSKIP("No CUPS scheduler with the quillet-pdf queue answers here; run scripts/start-cups first.");

    // Each row has its own file name, so a file replaced in one row does not affect the next.
    const QString path = dir_ + QStringLiteral("/failing-") + change + QStringLiteral(".pdf");
    if (change == QLatin1String("page-two"))
        write_pdf_failing_on_page_two(path);
    else
        make_pdf(path, {QSizeF(144, 108)});

    TestPlatform platform;
    platform.windows = true;
    QString printer = QUEUE;
    // The test platform offers a printer that the system does not have. It can therefore be chosen
    // in the dialog, and the failure comes only when the job tries to start on it.
    if (change == QLatin1String("unknown-printer")) {
        printer = QStringLiteral("No Such Printer");
        platform.has_toolkit = true;
        platform.toolkit_default = printer;
        platform.toolkit_list = {printer};
    }
    MainWindow window(platform);
    // The tab opens the sound file first and the replacement follows, so it is the print job that
    // meets the bad content and not the opening of the tab.
    window.add_pdf(path);
    QCOMPARE(window.tabs->count(), 1);
    if (change == QLatin1String("garbage"))
        replace_file(path, write_file(dir_ + QStringLiteral("/garbage.bin"), "no PDF any more\n"));
    else if (change == QLatin1String("empty"))
        replace_file(path, write_empty_pdf(dir_ + QStringLiteral("/empty.bin")));
    // Counted after any replacement and just before printing, as the baseline for the count taken
    // while the error box is open.
    const int descriptors_before = open_descriptors(path);

    // The status bar is cleared while the flag is still set; only then is the flag cleared.
    QList<bool> printing_when_status_cleared;
    connect(window.statusBar(), &QStatusBar::messageChanged, this, [&](const QString& message) {
        if (message.isEmpty())
            printing_when_status_cleared << window._is_printing;
    });
    ModalResponder responder;
    responder.act(choose(printer, 1));
    bool printing_at_box = false;
    QString status_at_box;
    // No real count is -1, so the comparison below fails if the box never came up.
    int descriptors_at_box = -1;
    // The second action answers the error box. It reads the window's state while the box is still
    // open, because everything is restored by the time print_current_pdf() returns.
    responder.act([&](QWidget* box) {
        printing_at_box = window._is_printing;
        status_at_box = window.statusBar()->currentMessage();
        descriptors_at_box = open_descriptors(path);
        ModalResponder::click_button(box, QStringLiteral("OK"));
    });
    // Has to exist before the command runs, to notice a progress dialog that is already closed
    // when the call returns.
    ProgressWatch progress;
    window.print_current_pdf();

    QCOMPARE(responder.records().size(), 2);
    const ModalRecord& box = responder.records()[1];
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.text, text);
    QCOMPARE(box.parent, &window);
    QCOMPARE(progress.shown > 0, progress_shown);
    QVERIFY2(!box.progress_visible, "the progress dialog is closed before the box");
    QCOMPARE(descriptors_at_box, descriptors_before); // MuPDF's copy of the document is closed
    QVERIFY(printing_at_box);
    QCOMPARE(status_at_box, QStringLiteral("Enviando PDF para %1...").arg(printer));

    // A list of exactly one true means that the status bar was cleared once and that the window
    // still counted as printing at that moment.
    QCOMPARE(printing_when_status_cleared, QList<bool>{true});
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QVERIFY(!window._is_printing);
    QCOMPARE(action_states(window), (QList<bool>{true, true, true, true, true, true}));
}

// The limit includes the ellipsis: text that is too long keeps max_len - 1 characters, so 71
// characters with a limit of 70 become 69 and the ellipsis.
void PrintCommandTest::shorten_counts_characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max_len");
    QTest::addColumn<QString>("expected");

    const QString emoji = QString::fromUtf8("\U0001F5A8"); // one character, two UTF-16 units
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short text unchanged") << "label.pdf" << 60 << "label.pdf";
    QTest::newRow("exactly the limit unchanged") << QString(70, 'a') << 70 << QString(70, 'a');
    QTest::newRow("one over the limit") << QString(71, 'a') << 70 << QString(69, 'a') + ellipsis;
    QTest::newRow("80 characters to 70") << QString(76, 'b') + ".pdf" << 70 << QString(69, 'b') + ellipsis;
    // A negative limit tells the test to call shorten() without its second argument.
    QTest::newRow("default limit of 60") << QString(61, 'c') << -1 << QString(59, 'c') + ellipsis;
    // Five emoji are ten UTF-16 units. Counting units would exceed the limit of 5 and shorten a
    // text that fits.
    QTest::newRow("surrogate pairs count once") << emoji.repeated(5) << 5 << emoji.repeated(5);
    QTest::newRow("cut after a whole pair") << emoji.repeated(6) << 5 << emoji.repeated(4) + ellipsis;
    // Seven characters with a limit of 5 keep four: a, b, c and the emoji. Cutting after four
    // UTF-16 units would leave half of the pair.
    QTest::newRow("pair at the cut is not split") << "abc" + emoji + "def" << 5 << "abc" + emoji + ellipsis;
    // The limit leaves room for the ellipsis alone.
    QTest::newRow("limit 1") << "ab" << 1 << ellipsis;
    // The lone surrogate counts as one character, so these are seven: with a limit of 4 it stays,
    // followed by "ab" and the ellipsis.
    QTest::newRow("unpaired surrogate kept as it is")
        << QString(QChar(0xD800)) + "abcdef" << 4 << QString(QChar(0xD800)) + "ab" + ellipsis;
}

void PrintCommandTest::shorten_counts_characters()
{
    QFETCH(QString, text);
    QFETCH(int, max_len);
    QFETCH(QString, expected);
    QCOMPARE(max_len < 0 ? shorten(text) : shorten(text, max_len), expected);
}

QTEST_MAIN(PrintCommandTest)
#include "test_print_command.moc"
