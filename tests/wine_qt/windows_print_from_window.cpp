// A print started from the real window, for check_windows_print.sh: the main window on the native
// platform with a one-page PDF open (the page windows_print_job prints), its Print button pressed,
// the print dialog answered as a user would (the queue picked from the list, the copies typed, Print
// pressed), and the job left to the window's own command. It then checks what the window reported
// and writes the job's own render of the page for the checker.
//   windows_print_from_window <queue> <copies> <page width mm> <page height mm> <pdf to write>
//                             <job title> [reference=PATH] [kind=colour]
// The title names the file. The window sets no document name on the job, so Qt names it "document1"
// like every other; the page carries a mark placed after the title, by which the checker tells this
// job from others in the queue.
#include "modal_responder.h"
#include "print_fixture.h"
#include "test_env.h"

#include "platform/platform.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <cstdio>

using namespace quillet;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString reference;
    bool usage = args.size() < 7;
    for (const QString& option : args.mid(7)) {
        if (option.startsWith(u"reference="))
            reference = option.mid(10);
        else if (option != u"kind=colour")
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: windows_print_from_window <queue> <copies> <width mm> <height mm> <pdf> "
                             "<title> [reference=PATH] [kind=colour]\n");
        return 2;
    }
    const QString queue = args[1];
    const QString copies = args[2];
    const QString pdf = QDir(QFileInfo(args[5]).absolutePath()).filePath(args[6] + QStringLiteral(".pdf"));
    if (!test::write_fixture(pdf, args[3].toDouble(), args[4].toDouble(), QStringLiteral("colour"), false, args[6])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(pdf));
        return 3;
    }
    test::use_temporary_settings();

    NativePlatform platform;
    MainWindow window(platform);
    window.add_pdf(pdf);
    window.show();
    QApplication::processEvents();

    QString offered;
    test::ModalResponder responder;
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        for (int i = 0; i < dialog->printer_combo->count(); ++i)
            offered += dialog->printer_combo->itemText(i) + QStringLiteral(", ");
        const int index = dialog->printer_combo->findText(queue);
        if (index < 0) {
            test::ModalResponder::click_button(dialog, QStringLiteral("Cancelar / Cancel"));
            return;
        }
        dialog->printer_combo->setCurrentIndex(index);
        dialog->copies_spin->selectAll();
        QTest::keyClicks(dialog->copies_spin, copies);
        test::ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    });
    // The job runs inside the click, behind its progress dialog, and reports in the status bar.
    QTest::mouseClick(window.btn_print, Qt::LeftButton);

    const QString reported = window.status_bar()->currentMessage();
    std::printf("printers offered: %s\nstatus bar: %s\n", qPrintable(offered.chopped(2)), qPrintable(reported));
    if (responder.records().size() != 1 || responder.records().first().class_name != u"quillet::PrintSetupDialog") {
        for (const test::ModalRecord& record : responder.records())
            std::fprintf(stderr, "came up: %s \"%s\"\n", qPrintable(record.class_name), qPrintable(record.text));
        std::fprintf(stderr, "the print dialog was not the one box that came up\n");
        return 4;
    }
    const QString expected = QStringLiteral("PDF enviado para %1: %2.pdf").arg(queue, args[6]);
    if (reported != expected) {
        std::fprintf(stderr, "the window did not report \"%s\"\n", qPrintable(expected));
        return 4;
    }
    if (!reference.isEmpty()) {
        const std::unique_ptr<QPrinter> printer = _printer(platform, queue);
        if (!test::write_reference(*printer, pdf, false, reference)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(reference));
            return 3;
        }
    }
    return 0;
}
