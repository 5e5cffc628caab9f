// Builds the main window with two documents and saves what it looks like, and optionally the
// print options dialog over it, with a page text typed into its Pages box; files given with --open
// are opened after them, the last one current; --find types a text into the find bar (the picture
// waits for its first match) and --panel shows the side panel's outline or thumbnails:
//   viewer_screenshot [--open FILE.pdf]... [--find TEXT] [--panel outline|thumbnails]
//                     [--mark X,Y,W,H] [--area NAME] [--trim] [--crisp] [--preview]
//                     OUTPUT.png [DIALOG.png [PAGES]]
// --mark drags a region (points on the current page) with Shift held, as a user marks one;
// --area (whole, region, halves, quarters) and --trim set the dialog's area and trim boxes;
// --crisp ticks the crisp black and white box; --preview gives the dialog its preview, on the
// 4 x 6 in paper of a 203-dpi label printer without colour.
// Runs on any Qt platform (offscreen or a real X display under Xvfb, and under Wine). The window is
// grabbed once the current document's page shows its drawing; a page that does not within a minute
// ends the program with status 1, so that a test can run it.
#include "fixtures.h"
#include "printing/page_placement.h"
#include "printing/print_preview.h"
#include "printing/print_setup_dialog.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/document_search.h"
#include "viewer/find_bar.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"
#include "viewer/region_marker.h"
#include "viewer/side_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

using namespace quillet;

namespace {

// A Shift+drag over the current page of tab from one corner of rect_pt to the other.
void drag_region(PdfTab* tab, const QRectF& rect_pt)
{
    auto* view = static_cast<AnnotatedPdfView*>(tab->view);
    const int page = tab->current_page();
    const QRect r = view->page_geometries().value(page);
    const QSizeF size_pt = tab->document->pagePointSize(page);
    const QPoint scroll(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    const auto at = [&](QPointF p) {
        return QPointF(r.x() + p.x() * r.width() / size_pt.width(),
                       r.y() + p.y() * r.height() / size_pt.height()) -
               scroll;
    };
    QWidget* viewport = view->viewport();
    const auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::ShiftModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, at(rect_pt.topLeft()), Qt::LeftButton);
    send(QEvent::MouseMove, at(rect_pt.center()), Qt::LeftButton);
    send(QEvent::MouseMove, at(rect_pt.bottomRight()), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at(rect_pt.bottomRight()), Qt::NoButton);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList opened;
    QString find_text;
    QString panel;
    QStringList args;
    QString mark;
    QString area;
    bool trim = false;
    bool crisp = false;
    bool preview = false;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i] == QLatin1String("--open") && i + 1 < all.size())
            opened.append(all[++i]);
        else if (all[i] == QLatin1String("--find") && i + 1 < all.size())
            find_text = all[++i];
        else if (all[i] == QLatin1String("--panel") && i + 1 < all.size())
            panel = all[++i];
        else if (all[i] == QLatin1String("--mark") && i + 1 < all.size())
            mark = all[++i];
        else if (all[i] == QLatin1String("--area") && i + 1 < all.size())
            area = all[++i];
        else if (all[i] == QLatin1String("--trim"))
            trim = true;
        else if (all[i] == QLatin1String("--crisp"))
            crisp = true;
        else if (all[i] == QLatin1String("--preview"))
            preview = true;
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
    std::unique_ptr<PrintSetupDialog> dialog;
    const auto make_dialog = [&] {
        DocumentPages document{window.current_page_count(), window.current_page()};
        if (preview) {
            document.file_path = window.current_file_path();
            document.marked_region = window.current_marked_region();
        }
        dialog = std::make_unique<PrintSetupDialog>(&window, QStringList{"Office", "Brother", "zebra"},
                                                    "Office", document);
        if (args.size() > 2)
            dialog->pages_edit->setText(args[2]);
        const QStringList names{"whole", "region", "halves", "quarters"};
        if (names.contains(area))
            dialog->area_combo->setCurrentIndex(
                std::max(0, dialog->area_combo->findData(int(names.indexOf(area)))));
        dialog->trim_check->setChecked(trim);
        dialog->crisp_check->setChecked(crisp);
        if (preview) {
            dialog->set_paper_source([](const QString&) -> std::optional<PreviewPaper> {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setResolution(203);
                printer.setPageLayout(QPageLayout(QPageSize(QSizeF(4, 6), QPageSize::Inch),
                                                  QPageLayout::Portrait, QMarginsF(2, 2, 2, 2),
                                                  QPageLayout::Millimeter));
                PreviewPaper paper = preview_paper(printer);
                paper.printer_has_colour = false;
                return paper;
            });
        }
    };
    bool marked = mark.isEmpty();
    const QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        const PdfTab* tab = window.current_tab();
        const bool drawn = tab != nullptr && test::shows_page_drawing(tab->view) && extras_ready();
        if (!drawn && !deadline.hasExpired())
            return;
        if (drawn && !marked) {
            const QStringList v = mark.split(QLatin1Char(','));
            if (v.size() == 4)
                drag_region(window.current_tab(),
                            QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()));
            marked = true;
            return; // one more turn, for the outline to paint
        }
        poll.stop();
        if (!drawn)
            std::fprintf(stderr, "viewer_screenshot: the current page never showed its drawing\n");
        bool ok = window.grab().save(output) && drawn;
        if (!dialog_output.isEmpty()) {
            make_dialog();
            dialog->show();
            QApplication::processEvents();
            if (dialog->preview) {
                // The preview renders on a thread of its own: wait for the sheet it shows.
                const QDeadlineTimer rendered(60000);
                while (!dialog->preview->settled() && !rendered.hasExpired())
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                QApplication::processEvents();
            }
            ok = dialog->grab().save(dialog_output) && ok;
        }
        QApplication::exit(ok ? 0 : 1);
    });
    poll.start(100);
    return app.exec();
}
