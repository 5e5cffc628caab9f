// Builds the main window with two documents and saves what it looks like, and optionally the
// print options dialog over it, with a page text typed into its Pages box; files given with --open
// are opened after them, the last one current; --find types a text into the find bar (the picture
// waits for its first match) and --panel shows the side panel's outline or thumbnails:
//   viewer_screenshot [--open FILE.pdf]... [--find TEXT] [--panel outline|thumbnails] OUTPUT.png
//                     [DIALOG.png [PAGES]]
// Runs on any Qt platform (offscreen or a real X display under Xvfb, and under Wine). The window is
// grabbed once the current document's page shows its drawing; a page that does not within a minute
// ends the program with status 1, so that a test can run it.
#include "fixtures.h"
#include "printing/print_setup_dialog.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/document_search.h"
#include "viewer/find_bar.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"
#include "viewer/side_panel.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

using namespace quillet;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList opened;
    QString find_text;
    QString panel;
    QStringList args;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i] == QLatin1String("--open") && i + 1 < all.size())
            opened.append(all[++i]);
        else if (all[i] == QLatin1String("--find") && i + 1 < all.size())
            find_text = all[++i];
        else if (all[i] == QLatin1String("--panel") && i + 1 < all.size())
            panel = all[++i];
        else
            args.append(all[i]);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: viewer_screenshot [--open FILE.pdf]... OUTPUT.png [DIALOG.png [PAGES]]\n");
        return 2;
    }
    test::use_temporary_settings();
    const QString dir = test::make_temp_dir();
    const QString invoice = test::make_pdf(dir + "/invoice.pdf", {test::a4_pt(), test::a4_pt()});
    // Forty 6 x 4 in labels, the document a label reprint starts from.
    const QString label = test::make_pdf(dir + "/shipping_labels.pdf", QList<QSizeF>(40, QSizeF(432, 288)));

    test::TestPlatform platform;
    MainWindow window(platform);
    window.add_pdf(invoice);
    window.add_pdf(label);
    for (const QString& path : opened)
        window.add_pdf(path);
    window.show();
    if (!panel.isEmpty()) {
        window.action_side_panel->trigger();
        SidePanel* side = window.current_tab()->side_panel;
        side->setCurrentIndex(panel == QLatin1String("thumbnails") ? 1 : 0);
        if (panel != QLatin1String("thumbnails"))
            QTimer::singleShot(0, side, [side] { side->outline_view->expandToDepth(0); });
    }
    if (!find_text.isEmpty()) {
        window.find_bar->open();
        window.find_bar->field->setText(find_text);
    }
    // What was asked for shows: the first match marked, the thumbnails in sight drawn.
    auto extras_ready = [&] {
        PdfTab* tab = window.current_tab();
        if (!find_text.isEmpty() && tab->search()->current_index() < 0)
            return false;
        return panel != QLatin1String("thumbnails") || tab->side_panel->thumbnails->rendered_count() >= 4;
    };
    const QString output = args[0];
    const QString dialog_output = args.value(1);
    PrintSetupDialog dialog(&window, {"Office", "Brother", "zebra"}, "Office",
                            {window.current_page_count(), window.current_page()});
    if (args.size() > 2)
        dialog.pages_edit->setText(args[2]);
    const QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        const PdfTab* tab = window.current_tab();
        const bool drawn = tab != nullptr && test::shows_page_drawing(tab->view) && extras_ready();
        if (!drawn && !deadline.hasExpired())
            return;
        poll.stop();
        if (!drawn)
            std::fprintf(stderr, "viewer_screenshot: the current page never showed its drawing\n");
        bool ok = window.grab().save(output) && drawn;
        if (!dialog_output.isEmpty()) {
            dialog.show();
            QApplication::processEvents();
            ok = dialog.grab().save(dialog_output) && ok;
        }
        QApplication::exit(ok ? 0 : 1);
    });
    poll.start(100);
    return app.exec();
}
