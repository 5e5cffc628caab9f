/*
 * Drives a real MainWindow through its fields, actions, key presses, synthetic drag events and
 * modal dialogs, then checks the resulting widgets and stored settings. Each test function, and
 * each row of a data-driven one, gets its own window built over cleared settings, while the PDFs
 * made on disk stay for later tests to reuse. Modal boxes block the call that opens them, so a
 * test queues its answers on a ModalResponder before it makes that call. Most document tests end
 * in verify_document_set(), which holds the tab bar and the side list to the same paths in the
 * same order.
 */
#include "fixtures.h"
#include "modal_responder.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPdfView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QWidgetAction>
#include <QtTest>

#include <memory>

using namespace quillet;
using test::ModalResponder;

class TestMainWindow : public QObject {
    Q_OBJECT

    QString root_;
    // Declared before window_ so that it is destroyed after it. add_and_duplicate_open() changes
    // this object once the window exists and expects the window to notice, so the two must stay
    // connected for the window's whole life.
    test::TestPlatform platform_;
    // Held by pointer so that init() can build a new window for each run and a test can replace it
    // midway to imitate a restart.
    std::unique_ptr<MainWindow> window_;

    // Returns the absolute path of a PDF under root_, creating folders and file on first use. The
    // page count matters only on that first call: a later call with the same name gets the
    // existing file, so tests that need different lengths must use different names.
    QString pdf(const QString& relative, int pages = 1)
    {
        const QString path = root_ + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFileInfo::exists(path))
            test::make_pdf(path, QList<QSizeF>(pages, test::a4_pt()));
        return path;
    }

    // Opens the settings afresh, so it checks what was stored and not what the window holds in
    // memory. A missing key reads as an empty string.
    QString stored_last_dir() const { return QSettings("Orvalis", "quillet").value("last_dir").toString(); }

    // The document-set invariant: one row per tab, same order, base name, tooltip and data = path.
    void verify_document_set(const QStringList& expected_paths)
    {
        // A failed QCOMPARE returns from this helper alone. The test is marked as failed, but the
        // caller carries on with its next statement.
        MainWindow& w = *window_;
        // Both counts are checked before the loop, since the loop uses each index in the tab bar
        // and in the list without a further check.
        QCOMPARE(w.tabs->count(), expected_paths.size());
        QCOMPARE(w.file_list->count(), expected_paths.size());
        for (int i = 0; i < expected_paths.size(); ++i) {
            // The cast gives null for a page that is not a PdfTab, and the check after it stops
            // before the pointer is used.
            auto* tab = qobject_cast<PdfTab*>(w.tabs->widget(i));
            QVERIFY(tab);
            QCOMPARE(tab->file_path, expected_paths[i]);
            const QString name = QFileInfo(expected_paths[i]).fileName();
            QCOMPARE(w.tabs->tabText(i), name);
            QListWidgetItem* row = w.file_list->item(i);
            QCOMPARE(row->text(), name);
            QCOMPARE(row->toolTip(), expected_paths[i]);
            QCOMPARE(row->data(Qt::UserRole).toString(), expected_paths[i]);
        }
        // The selections must agree too: the highlighted row is the row of the visible tab. With
        // no documents there is no selection to compare.
        if (!expected_paths.isEmpty())
            QCOMPARE(w.file_list->currentRow(), w.tabs->currentIndex());
    }

    // Sends a drag enter and then a drop to the window. The drop is sent whatever the answer to
    // the enter was, so a caller that cares about that answer must pass accepted_enter.
    static void drop_urls(MainWindow& w, const QList<QUrl>& urls, bool* accepted_enter = nullptr)
    {
        // One stack object can serve both events because sendEvent() delivers synchronously and
        // returns before mime goes out of scope.
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so a true result can come only from the window accepting the event.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&w, &enter);
        if (accepted_enter)
            *accepted_enter = enter.isAccepted();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(&w, &drop);
    }

    // Answers the open dialog with the given files, as a user picking them would.
    static void choose_in_open_dialog(ModalResponder& responder, const QStringList& files)
    {
        // The action runs later, when the dialog is up and this function has returned, so the file
        // list is captured by value.
        responder.act([files](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY2(dialog, "the open dialog did not come up");
            QCOMPARE(dialog->windowTitle(), QString("Abrir PDFs / Open PDFs"));
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            QCOMPARE(dialog->nameFilters(), QStringList{"Arquivos PDF / PDF files (*.pdf)"});
            // The names typed below are bare file names, resolved against this folder. The list
            // must therefore not be empty, and its files must share the folder of the first.
            dialog->setDirectory(QFileInfo(files.first()).absolutePath());
            QStringList quoted;
            // Quotes let Qt's dialog split one line of text into several names: "1-one.pdf"
            // "2-two.pdf" is read as two files.
            for (const QString& f : files)
                quoted << "\"" + QFileInfo(f).fileName() + "\"";
            // The line edit is found by the object name it has inside Qt's own dialog. A native
            // dialog has no such child, which is why initTestCase() turns native dialogs off.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(quoted.join(' '));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    // Key presses reach shortcuts only in an active window, so tests that type must call this
    // first. It waits until the window system reports the activation.
    static void show_active(MainWindow& w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private Q_SLOTS:
    // Qt Test runs this once, before the first init(). The settings call therefore comes before
    // init() clears the application's settings, and root_ is shared by all the tests.
    void initTestCase()
    {
        test::use_temporary_settings();
        root_ = test::make_temp_dir();
        // The open dialog must be Qt's own widget so that the test can answer it.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    // Runs before each test function and before each data row. Settings are cleared before the
    // window is built because the constructor reads the remembered folder from them.
    void init()
    {
        QSettings("Orvalis", "quillet").clear();
        // Undoes a platform switch left by the previous row. cleanup() has already destroyed the
        // old window, so no window is using the object while it is overwritten.
        platform_ = test::TestPlatform();
        window_ = std::make_unique<MainWindow>(platform_);
    }

    // Qt Test calls this after a failed test as well, so a failure does not leave its window to
    // the next one.
    void cleanup() { window_.reset(); }

    void construction()
    {
        MainWindow& w = *window_;
        QCOMPARE(w.windowTitle(), QString("Quillet"));
        QCOMPARE(w.size(), QSize(1560, 940));
        QVERIFY(w.acceptDrops());
        QCOMPARE(w._is_printing, false);
        // With the settings just cleared there is no remembered folder, and the home folder stands
        // in for it.
        QCOMPARE(w.last_dir, QDir::homePath());
        QVERIFY(w.tabs->documentMode());
        QVERIFY(w.tabs->tabsClosable());
        QVERIFY(!w.tabs->isMovable());
        // The status bar exists only once the print command first uses it.
        QVERIFY(!w.findChild<QStatusBar*>());
        // The box starts at 100% although a document opens fitted to the width. The box holds the
        // last zoom chosen in it, not the zoom of the view.
        QCOMPARE(w.zoom_combo->currentText(), QString("100%"));
        QVERIFY(!w.zoom_combo->isEditable());
        QCOMPARE(w.zoom_combo->count(), 6);
    }

    // Turns the toolbar into a list of short tokens, so that one comparison covers the contents,
    // the order and the separators.
    void toolbar_items_in_order()
    {
        MainWindow& w = *window_;
        const auto bars = w.findChildren<QToolBar*>();
        QCOMPARE(bars.size(), 1);
        QToolBar* bar = bars.first();
        QCOMPARE(bar->windowTitle(), QString("Navegação / Navigation"));
        QVERIFY(!bar->isMovable());
        QCOMPARE(bar->iconSize(), QSize(16, 16));
        QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);
        QStringList items;
        // The order of the branches matters. A combo box added to a toolbar is also wrapped in a
        // QWidgetAction, so the label branch tests the wrapped widget as well; the zoom and page
        // boxes fail that test and are recognised by pointer in the next branches. What remains is
        // a plain action, listed by its text.
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                items << "|";
            else if (auto* wa = qobject_cast<QWidgetAction*>(action);
                     wa && qobject_cast<QLabel*>(wa->defaultWidget()))
                items << "label:" + qobject_cast<QLabel*>(wa->defaultWidget())->text();
            else if (QWidget* widget = bar->widgetForAction(action); widget == w.zoom_combo)
                items << "zoom";
            else if (widget == w.page_spin)
                items << "page";
            else
                items << action->text();
        }
        // The entry "label:" with nothing after it is the page label, which is empty while no
        // document is open.
        const QStringList expected{"Página anterior / Previous page",
                                   "Próxima página / Next page",
                                   "|",
                                   "Ajustar largura / Fit width",
                                   "Ajustar página / Fit page",
                                   "|",
                                   "label:Zoom:",
                                   "zoom",
                                   "|",
                                   "label:Ir para página / Go to page:",
                                   "page",
                                   "label:",
                                   "|",
                                   "Painel lateral / Side panel",
                                   "|",
                                   "Marcar região / Mark region"};
        QCOMPARE(items, expected);
        QCOMPARE(w.page_spin->minimum(), 1);
    }

    void shortcuts_are_application_wide_without_visible_entries()
    {
        MainWindow& w = *window_;
        const QList<QPair<QAction*, QKeySequence::StandardKey>> shortcuts{
            {w.shortcut_open, QKeySequence::Open},
            {w.shortcut_close, QKeySequence::Close},
            {w.shortcut_print, QKeySequence::Print}};
        for (const auto& [action, key] : shortcuts) {
            // Every binding of the platform (Windows closes with Ctrl+F4 and Ctrl+W), not only the first.
            QCOMPARE(action->shortcuts(), QKeySequence::keyBindings(key));
            QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
            // The empty text keeps the action from showing as a named command, while its place in
            // the window's action list is what lets its shortcut fire.
            QVERIFY(action->text().isEmpty());
            QVERIFY(w.actions().contains(action));
        }
    }

    // Pressing each of the platform's Close bindings closes the current tab.
    void every_close_binding_closes_a_tab()
    {
        MainWindow& w = *window_;
        const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
        // Ctrl+W on every platform (on Windows after Ctrl+F4).
        QVERIFY(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
        // One tab is opened for each binding, so each key press has a tab to close and the last
        // one leaves none.
        for (int i = 0; i < keys.size(); ++i)
            w.add_pdf(pdf(QString("close_keys/%1.pdf").arg(i)));
        show_active(w);
        for (int i = 0; i < keys.size(); ++i) {
            QTest::keySequence(&w, keys[i]);
            // With two bindings the count goes from 2 to 1 and then to 0. A binding that did
            // nothing, or closed two tabs, would break the sequence at its own step.
            QCOMPARE(w.tabs->count(), keys.size() - i - 1);
        }
    }

    // The reading keys, each pressed as a user would, on the second of three tabs of 40 pages.
    void reading_keys_data()
    {
        QTest::addColumn<QString>("keys");  // pressed in turn, comma-separated
        QTest::addColumn<QString>("zoom");  // "fit width", "fit page" or the factor in percent
        QTest::addColumn<QString>("where"); // the current tab's view: "top", "bottom" or anywhere ("")
        // Zero-based index of the tab expected to be current after the last key. The test starts
        // on index 1.
        QTest::addColumn<int>("tab");
        QTest::newRow("Ctrl+0 actual size") << "Ctrl+0"
                                            << "100"
                                            << "" << 1;
        // Ctrl+0 comes first to leave the initial fit-to-width mode for a known 100%, so that one
        // step up has the fixed result of 125%.
        QTest::newRow("Ctrl++ zooms in") << "Ctrl+0, Ctrl++"
                                         << "125"
                                         << "" << 1;
        QTest::newRow("Ctrl+= zooms in") << "Ctrl+0, Ctrl+="
                                         << "125"
                                         << "" << 1;
        QTest::newRow("Ctrl+- zooms out") << "Ctrl+0, Ctrl+-"
                                          << "75"
                                          << "" << 1;
        QTest::newRow("Ctrl+1 fits the width") << "Ctrl+0, Ctrl+1"
                                               << "fit width"
                                               << "" << 1;
        QTest::newRow("Ctrl+2 fits the page") << "Ctrl+2"
                                              << "fit page"
                                              << "" << 1;
        QTest::newRow("End") << "End"
                             << "fit width"
                             << "bottom" << 1;
        // End goes first because a new view is already at the top, where Home alone would prove
        // nothing.
        QTest::newRow("End, Home") << "End, Home"
                                   << "fit width"
                                   << "top" << 1;
        QTest::newRow("Ctrl+Tab") << "Ctrl+Tab"
                                  << "fit width"
                                  << "top" << 2;
        // Starting from index 1 of three tabs, the first press gives 2 and the second wraps to 0.
        QTest::newRow("Ctrl+Tab wraps round") << "Ctrl+Tab, Ctrl+Tab"
                                              << "fit width"
                                              << "top" << 0;
        // With Shift held a keyboard sends Backtab for Tab.
        QTest::newRow("Ctrl+Shift+Tab") << "Ctrl+Shift+Backtab"
                                        << "fit width"
                                        << "top" << 0;
    }

    void reading_keys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, zoom);
        QFETCH(QString, where);
        QFETCH(int, tab);
        MainWindow& w = *window_;
        // The rows share these three files. They are written with 40 pages by the first row that
        // runs, long enough for the scroll checks to mean something.
        for (const QString name : {"a", "b", "c"})
            w.add_pdf(pdf("keys/" + name + ".pdf", 40));
        w.tabs->setCurrentIndex(1);
        show_active(w);
        // The keys are split and sent one at a time because QKeySequence would read "Ctrl+0,
        // Ctrl++" as a single shortcut of two chords.
        for (const QString& key : keys.split(", "))
            QTest::keySequence(&w, QKeySequence(key));
        QCOMPARE(w.tabs->currentIndex(), tab);
        // Taken after the keys, since Ctrl+Tab may have changed which tab is current.
        PdfTab* current = w.current_tab();
        const QScrollBar* bar = current->view->verticalScrollBar();
        // An empty where matches neither branch, so those rows leave the scroll position
        // unchecked.
        if (where == "top")
            QCOMPARE(bar->value(), 0);
        else if (where == "bottom")
            QCOMPARE(bar->value(), bar->maximum());
        if (zoom == "fit width") {
            QCOMPARE(current->view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        } else if (zoom == "fit page") {
            QCOMPARE(current->view->zoomMode(), QPdfView::ZoomMode::FitInView);
        } else {
            QCOMPARE(current->view->zoomMode(), QPdfView::ZoomMode::Custom);
            // The factor is a floating-point number, so it is rounded to whole percent before the
            // comparison: 1.25 becomes 125.
            QCOMPARE(qRound(current->view->zoomFactor() * 100), zoom.toInt());
        }
        // The keys change the view, never the zoom box.
        QCOMPARE(w.zoom_combo->currentText(), QString("100%"));
    }

    // The label beside the page box follows the view as it scrolls (the box does not), and the
    // page it shows is the print dialog's current page.
    void page_label_follows_the_view()
    {
        MainWindow& w = *window_;
        QCOMPARE(w.page_label->text(), QString());
        w.add_pdf(pdf("label/thirty.pdf", 30));
        show_active(w);
        // current_page() counts from 0 and the label from 1, hence the + 1.
        QCOMPARE(w.page_label->text(), QString("p. %1 / 30").arg(w.current_tab()->current_page() + 1));
        auto* view = w.current_tab()->view;
        // Scrolls to a little past 17/30 of the range without a signal from the page box. The
        // multiplication comes first to keep the integer division accurate: a maximum of 3000
        // gives 1700 + 10.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() * 17 / 30 + 10);
        const int page = w.current_tab()->current_page();
        // Where exactly a page begins depends on the layout, so the test asks only for a page well
        // inside the document and takes its number from the tab.
        QVERIFY(page > 10 && page < 29);
        QCOMPARE(w.page_label->text(), QString("p. %1 / 30").arg(page + 1));
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.current_page(), page); // what the print options dialog is given
        w.close_all_tabs();
        QCOMPARE(w.page_label->text(), QString());
    }

    void panes_and_titles()
    {
        MainWindow& w = *window_;
        auto* splitter = qobject_cast<QSplitter*>(w.centralWidget());
        QVERIFY(splitter);
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QCOMPARE(splitter->count(), 3);
        // The panes from left to right are the one with the file list, the one with the tabs, and
        // this one, whose width is kept between 310 and 360.
        QWidget* right = splitter->widget(2);
        QCOMPARE(right->minimumWidth(), 310);
        QCOMPARE(right->maximumWidth(), 360);
        QVERIFY(splitter->widget(1)->isAncestorOf(w.tabs));
        QVERIFY(splitter->widget(0)->isAncestorOf(w.file_list));
        QCOMPARE(w.findChild<QLabel*>("appTitle")->text(), QString("Quillet v1.5.9"));
        QStringList sections;
        for (QLabel* label : w.findChildren<QLabel*>("sectionTitle"))
            sections << label->text();
        QCOMPARE(sections, (QStringList{"Ações rápidas / Quick actions", "PDFs abertos / Open PDFs"}));
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("object_name");
        QTest::newRow("open") << "btn_open"
                              << "Abrir PDF / Open PDF"
                              << "primaryButton";
        QTest::newRow("print") << "btn_print"
                               << "Imprimir / Print (Ctrl+P)"
                               << "accentButton";
        QTest::newRow("close current") << "btn_close_current"
                                       << "Fechar PDF aberto / Close open PDF"
                                       << "";
        QTest::newRow("close all") << "btn_close_all"
                                   << "Fechar todos os PDFs / Close all PDFs"
                                   << "";
        QTest::newRow("prefs") << "btn_printer_prefs"
                               << "⚙ Preferências de impressão / Printing preferences"
                               << "gearButton";
        QTest::newRow("updates") << "btn_check_updates"
                                 << "Verificar atualizações / Check for updates"
                                 << "gearButton";
    }

    void buttons()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, object_name);
        MainWindow& w = *window_;
        // Data rows can hold a field's name but not a pointer into a window that is not built yet,
        // so the name is looked up here. A new row needs an entry in this map too: value() returns
        // null for an unknown name, and the next line uses the pointer.
        const QMap<QString, QPushButton*> by_field{{"btn_open", w.btn_open},
                                                   {"btn_print", w.btn_print},
                                                   {"btn_close_current", w.btn_close_current},
                                                   {"btn_close_all", w.btn_close_all},
                                                   {"btn_printer_prefs", w.btn_printer_prefs},
                                                   {"btn_check_updates", w.btn_check_updates}};
        QPushButton* button = by_field.value(field);
        QCOMPARE(button->text(), label);
        QCOMPARE(button->objectName(), object_name);
    }

    void ui_state_follows_document_and_printing_flag()
    {
        MainWindow& w = *window_;
        // Reads all eight widgets in one go. The order must match the column headings below,
        // because the expected lists are compared by position.
        auto enabled = [&w] {
            return QList<bool>{w.page_spin->isEnabled(),         w.zoom_combo->isEnabled(),
                               w.btn_print->isEnabled(),         w.btn_close_current->isEnabled(),
                               w.btn_close_all->isEnabled(),     w.btn_open->isEnabled(),
                               w.btn_printer_prefs->isEnabled(), w.btn_check_updates->isEnabled()};
        };
        //                     page   zoom   print  close1 closeA open   prefs  update
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false, true, true, true}));
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.page_spin->maximum(), 1);

        w.add_pdf(pdf("state/five.pdf", 5));
        QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true, true, true, true}));
        QCOMPARE(w.page_spin->maximum(), 5);
        QCOMPARE(w.page_spin->value(), 1);

        // Setting the field does not touch the widgets, so update_ui_state() has to follow it.
        w._is_printing = true;
        w.update_ui_state();
        // While printing, the page and zoom boxes stay usable for reading. Opening, closing,
        // printing and the two settings buttons are disabled, although a document is open.
        QCOMPARE(enabled(), (QList<bool>{true, true, false, false, false, false, false, false}));
        // Shortcuts stay live; the commands decide what to do.
        QVERIFY(w.shortcut_print->isEnabled() && w.shortcut_open->isEnabled() &&
                w.shortcut_close->isEnabled());

        w._is_printing = false;
        w.close_all_tabs();
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false, true, true, true}));
        QCOMPARE(w.page_spin->maximum(), 1);
    }

    void page_box_is_written_only_by_the_refresh()
    {
        MainWindow& w = *window_;
        w.add_pdf(pdf("pages/four.pdf", 4));
        w.action_next_page->trigger();
        w.action_next_page->trigger();
        // Two steps from page index 0 lead to index 2, while the box still shows 1 because the
        // actions do not write to it.
        QCOMPARE(w.current_tab()->current_page(), 2);
        QCOMPARE(w.page_spin->value(), 1);
        w.update_ui_state();
        // The refresh copies the view's page into the box, counted from 1: index 2 becomes 3.
        QCOMPARE(w.page_spin->value(), 3);
        w.page_spin->setValue(4);
        w.go_to_page();
        // The box goes the other way through go_to_page(), which turns its 4 into index 3. The
        // previous-page action then steps back from the view's own page to 2.
        QCOMPARE(w.current_tab()->current_page(), 3);
        w.action_prev_page->trigger();
        QCOMPARE(w.current_tab()->current_page(), 2);
    }

    void toolbar_actions_without_a_document_do_nothing()
    {
        MainWindow& w = *window_;
        for (QAction* a : {w.action_prev_page, w.action_next_page, w.action_fit_width, w.action_fit_page})
            a->trigger();
        w.change_zoom("125%");
        w.go_to_page();
        // Getting this far is the main result: each call above had to cope with there being no
        // current tab.
        QCOMPARE(w.tabs->count(), 0);
    }

    void add_and_duplicate_open_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("second_spelling");
        QTest::addColumn<bool>("second_tab");
        // second_tab tells whether the second spelling counts as another document. In Windows mode
        // case and slash direction make no difference; otherwise a change of case names a
        // different file.
        QTest::newRow("same path") << false << "dup/Report.pdf" << false;
        QTest::newRow("other case, linux") << false << "dup/report.PDF" << true;
        QTest::newRow("other case, windows") << true << "DUP/REPORT.pdf" << false;
        QTest::newRow("backslashes, windows") << true << "dup\\Report.pdf" << false;
    }

    void add_and_duplicate_open()
    {
        QFETCH(bool, windows);
        QFETCH(QString, second_spelling);
        QFETCH(bool, second_tab);
        // Set after init() has built the window, so the window has to look at the platform when it
        // compares paths and not just at construction.
        platform_.windows = windows;
        MainWindow& w = *window_;
        const QString first = pdf("dup/Report.pdf");
        const QString other = pdf("dup/other.pdf");
        // On Linux the differently spelled path must exist as its own file to be opened.
        const QString second = root_ + "/" + second_spelling;
        if (!windows && second_tab)
            pdf(second_spelling);

        w.add_pdf(first);
        // The second document takes the focus away from the first. Without it, a return to the
        // existing tab could not be told from no reaction at all.
        w.add_pdf(other);
        QCOMPARE(w.tabs->currentIndex(), 1);

        if (windows && !QFileInfo::exists(second)) {
            // A case-sensitive file system (Linux) does not know the Windows spelling: teach add_pdf's
            // existence test it. Windows itself finds the file under it.
            QDir().mkpath(QFileInfo(second).absolutePath());
            // The link gives the Windows spelling a file to point to, so add_pdf() gets past its
            // existence test and on to the comparison of paths.
            QVERIFY(QFile::link(first, second));
        }
        w.add_pdf(second);
        if (second_tab) {
            verify_document_set({first, other, second});
            QCOMPARE(w.tabs->currentIndex(), 2);
        } else {
            verify_document_set({first, other});
            // Opening a document again adds nothing but brings its tab back to the front, moving
            // the index from 1 to 0, and the list follows.
            QCOMPARE(w.tabs->currentIndex(), 0);
            QCOMPARE(w.file_list->currentRow(), 0);
        }
    }

    void same_name_in_two_folders_opens_two_tabs()
    {
        MainWindow& w = *window_;
        const QString a = pdf("one/same.pdf");
        const QString b = pdf("two/same.pdf");
        w.add_pdf(a);
        w.add_pdf(b);
        verify_document_set({a, b});
        // Equal titles are allowed, since a document is identified by its full path and not by its
        // base name.
        QCOMPARE(w.tabs->tabText(0), w.tabs->tabText(1));
    }

    void closing_keeps_list_and_tabs_in_step()
    {
        MainWindow& w = *window_;
        const QStringList files{pdf("close/a.pdf"), pdf("close/b.pdf"), pdf("close/c.pdf")};
        for (const QString& f : files)
            w.add_pdf(f);
        // Closes the middle document, the case where a wrong index would remove a neighbour from
        // one side and show up in the order.
        w.tabs->setCurrentIndex(1);
        w.close_tab(1);
        verify_document_set({files[0], files[2]});
        QCOMPARE(w.file_list->currentRow(), w.tabs->currentIndex());

        // An index of -1, which Qt uses for "no tab", must leave both sides as they are.
        w.close_tab(-1);
        verify_document_set({files[0], files[2]});

        // Selecting a row switches the tab, so the close that follows removes files[0] and leaves
        // files[2].
        w.file_list->setCurrentRow(0);
        QCOMPARE(w.tabs->currentIndex(), 0);
        w.close_current_tab();
        verify_document_set({files[2]});

        // A closed document can be opened again as a new one, so its path must not linger as
        // already open.
        w.add_pdf(files[0]);
        w.close_all_tabs();
        verify_document_set({});
        w.close_current_tab();
        verify_document_set({});
    }

    void closed_tab_is_deleted_later()
    {
        MainWindow& w = *window_;
        w.add_pdf(pdf("del/a.pdf"));
        // QPointer turns null when the widget is destroyed, which makes the moment of deletion
        // visible.
        QPointer<QWidget> tab = w.tabs->widget(0);
        w.close_tab(0);
        // The tab must outlive the close_tab() call itself and go only once the event loop runs.
        // QTRY_VERIFY keeps processing events until that has happened.
        QVERIFY(tab);
        QTRY_VERIFY(!tab);
    }

    void missing_file_warns_and_adds_nothing()
    {
        MainWindow& w = *window_;
        const QString missing = root_ + "/nowhere/missing.pdf";
        ModalResponder responder;
        // Queued before add_pdf(), which does not return until its message box has been answered.
        responder.press("OK");
        w.add_pdf(missing);
        QCOMPARE(responder.records().size(), 1);
        const auto& box = responder.records().first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Quillet"));
        QCOMPARE(box.text, "Arquivo não encontrado / File not found:\n" + missing);
        QCOMPARE(box.parent, &w);
        verify_document_set({});
    }

    void unloadable_pdf_shows_critical_box_and_keeps_last_dir()
    {
        MainWindow& w = *window_;
        QDir().mkpath(root_ + "/broken");
        // The file exists, so the add gets past the "not found" check and fails when the contents
        // are loaded.
        const QString bad = test::write_file(root_ + "/broken/fake.pdf", "not a pdf at all");
        ModalResponder responder;
        responder.press("OK");
        w.add_pdf(bad);
        QCOMPARE(responder.records().size(), 1);
        const auto& box = responder.records().first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QString("Quillet"));
        QCOMPARE(box.text,
                 "Não foi possível abrir o PDF / Could not open PDF:\n" + bad +
                     "\n\nO arquivo está danificado ou não é um PDF / The file is damaged or is not a "
                     "PDF.\n\nno objects found");
        QCOMPARE(box.parent, &w);
        verify_document_set({});
        // A failed add_pdf() moves the remembered folder neither in memory nor in the settings.
        // Failures through the dialog behave differently, as
        // failed_open_from_dialog_still_remembers_folder() shows.
        QCOMPARE(w.last_dir, QDir::homePath());
        QVERIFY(stored_last_dir().isEmpty());
    }

    void zoom_box_applies_only_changes()
    {
        MainWindow& w = *window_;
        w.add_pdf(pdf("zoom/a.pdf"));
        w.add_pdf(pdf("zoom/b.pdf"));
        PdfTab* b = w.current_tab();

        // The box already reads 100%, so this changes nothing and the view stays fitted to the
        // width. Later the same text follows 125%, counts as a change and sets the factor to 1.0.
        w.zoom_combo->setCurrentText("100%");
        QCOMPARE(b->view->zoomMode(), QPdfView::ZoomMode::FitToWidth);

        w.zoom_combo->setCurrentText("125%");
        QCOMPARE(b->view->zoomMode(), QPdfView::ZoomMode::Custom);
        QCOMPARE(b->view->zoomFactor(), 1.25);
        w.zoom_combo->setCurrentText("100%");
        QCOMPARE(b->view->zoomFactor(), 1.0);

        // Each tab keeps its own zoom; the box is not re-applied on a tab change.
        w.zoom_combo->setCurrentText("200%");
        w.tabs->setCurrentIndex(0);
        PdfTab* a = w.current_tab();
        QCOMPARE(a->view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        // The box still shows 200% from tab b although tab a is fitted to the width: it is shared
        // by the tabs and not updated when they change.
        QCOMPARE(w.zoom_combo->currentText(), QString("200%"));
        w.action_fit_page->trigger();
        QCOMPARE(a->view->zoomMode(), QPdfView::ZoomMode::FitInView);
        QCOMPARE(w.zoom_combo->currentText(), QString("200%"));
        w.tabs->setCurrentIndex(1);
        // Tab b kept its 200% while a was in front, so the fit-page action reached only the
        // current tab.
        QCOMPARE(b->view->zoomFactor(), 2.0);
        w.action_fit_width->trigger();
        QCOMPARE(b->view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    }

    void last_dir_is_stored_for_existing_folders_only()
    {
        MainWindow& w = *window_;
        w._set_last_dir("");
        w._set_last_dir(root_ + "/no/such/folder");
        w._set_last_dir(pdf("ld/file.pdf")); // a file, not a folder
        // An empty string, a missing folder and a path to a file are each refused without touching
        // the earlier value.
        QCOMPARE(w.last_dir, QDir::homePath());
        QVERIFY(stored_last_dir().isEmpty());
        w._set_last_dir(root_);
        QCOMPARE(w.last_dir, root_);
        QCOMPARE(stored_last_dir(), root_);
    }

    void open_dialog_adds_files_in_order_and_remembers_folder()
    {
        MainWindow& w = *window_;
        // Named in the order they are typed: once the dialog's folder has loaded (late under Wine, in
        // some runs), Qt hands a typed selection back in its view's sorted order.
        const QStringList files{pdf("dialog/1-one.pdf"), pdf("dialog/2-two.pdf"), pdf("dialog/3-three.pdf")};
        ModalResponder responder;
        choose_in_open_dialog(responder, files);
        w.open_pdfs();
        // No answer left over means the dialog really came up and was used.
        QCOMPARE(responder.pending(), 0);
        verify_document_set(files);
        QCOMPARE(w.tabs->currentIndex(), 2);
        QCOMPARE(w.last_dir, root_ + "/dialog");

        // After a restart the next dialog starts in the remembered folder.
        window_ = std::make_unique<MainWindow>(platform_);
        // The reference w is no longer valid once window_ has been replaced, so the rest of the
        // test goes through window_. The new window can know the folder only from the settings.
        QCOMPARE(window_->last_dir, root_ + "/dialog");
        ModalResponder second;
        QString start_dir;
        // Capturing by reference works here because open_pdfs() runs the action and returns while
        // start_dir is still in scope.
        second.act([&start_dir](QWidget* modal) {
            start_dir = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
            qobject_cast<QFileDialog*>(modal)->reject();
        });
        window_->open_pdfs();
        QCOMPARE(start_dir, root_ + "/dialog");
        QCOMPARE(window_->tabs->count(), 0);
    }

    void failed_open_from_dialog_still_remembers_folder()
    {
        MainWindow& w = *window_;
        QDir().mkpath(root_ + "/failing");
        const QString bad = test::write_file(root_ + "/failing/bad.pdf", "garbage");
        ModalResponder responder;
        choose_in_open_dialog(responder, {bad});
        // Answers are used in the order they are queued: first the file dialog, then the error box
        // for the file picked in it.
        responder.press("OK");
        w.open_pdfs();
        // Record 0 is the file dialog and record 1 the error box.
        QCOMPARE(responder.records().size(), 2);
        QCOMPARE(responder.records()[1].icon, QMessageBox::Critical);
        verify_document_set({});
        // Picking a file in the dialog is enough to remember its folder, even when no document
        // comes of it.
        QCOMPARE(w.last_dir, root_ + "/failing");
        QCOMPARE(stored_last_dir(), root_ + "/failing");
    }

    void drag_enter_rules_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        // The extension is matched without regard to case, and one PDF among other files is enough
        // for the drag to be accepted.
        QTest::newRow("upper-case PDF") << QStringList{"drag/SCAN.PDF"} << true;
        QTest::newRow("text file only") << QStringList{"drag/notes.txt"} << false;
        QTest::newRow("text and pdf") << QStringList{"drag/notes.txt", "drag/scan.pdf"} << true;
        QTest::newRow("no urls") << QStringList{} << false;
    }

    void drag_enter_rules()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        QList<QUrl> urls;
        // These files are never created. The answer to a drag enter depends on the names in the
        // URLs, not on what is on disk.
        for (const QString& n : names)
            urls << QUrl::fromLocalFile(root_ + "/" + n);
        QMimeData mime;
        if (!urls.isEmpty())
            mime.setUrls(urls);
        else
            mime.setText("just text");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Starts from the opposite of the expected answer, so the window has to set the flag
        // itself in both directions.
        enter.setAccepted(!accepted);
        QCoreApplication::sendEvent(window_.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
    }

    void drop_opens_only_pdfs_and_remembers_folder()
    {
        MainWindow& w = *window_;
        QDir().mkpath(root_ + "/drop");
        const QString text = test::write_file(root_ + "/drop/readme.txt", "hello");
        const QString upper = pdf("drop/LABEL.PDF");
        bool entered = false;
        // Of the three URLs, the text file has the wrong extension and the web address is not a
        // local file. Both are passed over without a message box, so no responder is needed.
        drop_urls(
            w, {QUrl::fromLocalFile(text), QUrl::fromLocalFile(upper), QUrl("https://example.invalid/x.pdf")},
            &entered);
        QVERIFY(entered);
        verify_document_set({upper});
        QCOMPARE(w.last_dir, root_ + "/drop");
        QCOMPARE(stored_last_dir(), root_ + "/drop");
    }

    void drop_of_failing_pdf_sets_folder_of_current_tab()
    {
        MainWindow& w = *window_;
        const QString good = pdf("dropcur/good.pdf");
        w.add_pdf(good);
        // Moves the remembered folder away from dropcur, so that finding dropcur there at the end
        // can only be the work of the drop.
        w._set_last_dir(root_);
        QDir().mkpath(root_ + "/dropbad");
        const QString bad = test::write_file(root_ + "/dropbad/bad.pdf", "garbage");
        ModalResponder responder;
        responder.press("OK");
        drop_urls(w, {QUrl::fromLocalFile(bad)});
        QCOMPARE(responder.records().size(), 1);
        verify_document_set({good});
        // After a drop the folder is taken from the current tab's file. The bad file opened no
        // tab, so good.pdf is still current and its folder is stored, not dropbad.
        QCOMPARE(w.last_dir, root_ + "/dropcur");
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
