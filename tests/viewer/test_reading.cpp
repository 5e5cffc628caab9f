#include "fixtures.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/document_search.h"
#include "viewer/find_bar.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"
#include "viewer/reading_positions.h"
#include "viewer/side_panel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPdfBookmarkModel>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace quillet;

namespace {

// Pages whose text is "Page n" in Helvetica, and an outline of three entries (the last one down
// its page), written by hand: Qt's PDF writer makes no outlines.
QString write_outlined_pdf(const QString& path, int pages)
{
    // Objects: 1 catalogue, 2 page tree, 3 font, 4 outline root, 5-7 its entries, then per page
    // the page and its contents.
    const int first_page = 8;
    auto page_ref = [](int page) { return QByteArray::number(8 + 2 * page) + " 0 R"; };
    QList<QByteArray> objects{"<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R/PageMode/UseOutlines>>"};
    QByteArray kids;
    for (int page = 0; page < pages; ++page)
        kids += page_ref(page) + " ";
    objects << "<</Type/Pages/Count " + QByteArray::number(pages) + "/Kids[" + kids + "]>>";
    objects << "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    objects << "<</Type/Outlines/First 5 0 R/Last 7 0 R/Count 3>>";
    const int second = pages / 2;
    const int third = pages - 1;
    objects << "<</Title(Introduction)/Parent 4 0 R/Next 6 0 R/Dest[" + page_ref(0) + "/XYZ 0 842 0]>>";
    objects << "<</Title(Middle chapter)/Parent 4 0 R/Prev 5 0 R/Next 7 0 R/Dest[" + page_ref(second) +
                   "/XYZ 0 842 0]>>";
    objects << "<</Title(Index)/Parent 4 0 R/Prev 6 0 R/Dest[" + page_ref(third) + "/XYZ 0 300 0]>>";
    for (int page = 0; page < pages; ++page) {
        objects
            << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                   QByteArray::number(first_page + 2 * page + 1) + " 0 R>>";
        objects << test::pdf_stream("BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(page + 1) +
                                    ") Tj ET");
    }
    return test::write_raw_pdf(path, objects);
}

// How often the digit shows in the numbers 1 to pages: each is a match of a search for it.
int occurrences(char digit, int pages)
{
    int count = 0;
    for (int n = 1; n <= pages; ++n)
        count += int(QByteArray::number(n).count(digit));
    return count;
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT

    QString dir_;
    QString manual_; // 60 pages with an outline
    QString long_;   // 2400 pages
    test::TestPlatform platform_;
    std::unique_ptr<MainWindow> window_;

    MainWindow& shown_window()
    {
        window_->show();
        window_->activateWindow();
        if (!QTest::qWaitForWindowActive(window_.get()))
            qWarning("the window did not become active");
        return *window_;
    }

    static int page_top(PdfTab* tab, int page)
    {
        return static_cast<AnnotatedPdfView*>(tab->view)->page_geometries().value(page).top();
    }

    static bool page_in_view(PdfTab* tab, int page)
    {
        auto* view = static_cast<AnnotatedPdfView*>(tab->view);
        const QRect visible(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                            view->viewport()->size());
        return view->page_geometries().value(page).intersects(visible);
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::use_temporary_settings();
        dir_ = test::make_temp_dir();
        manual_ = write_outlined_pdf(dir_ + "/manual.pdf", 60);
        long_ = write_outlined_pdf(dir_ + "/long.pdf", 2400);
    }

    void init()
    {
        QSettings("Orvalis", "quillet").clear();
        window_ = std::make_unique<MainWindow>(platform_);
    }

    void cleanup() { window_.reset(); }

    // Ctrl+F opens the bar; typing finds (the first match from the page in view), Enter, F3 and
    // Shift+Enter go on and back round the ends, the match is marked and scrolled to, Esc closes.
    void find_bar_finds_and_goes_to_matches()
    {
        MainWindow& w = shown_window();
        w.add_pdf(manual_);
        PdfTab* tab = w.current_tab();
        auto* view = static_cast<AnnotatedPdfView*>(tab->view);
        QVERIFY(w.find_bar->isHidden());
        QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(w.find_bar->isVisible());
        QVERIFY(w.find_bar->field->hasFocus());

        // "Page 5" and "Page 50" to "Page 59": 11 matches.
        QTest::keyClicks(w.find_bar->field, "Page 5");
        QTRY_COMPARE(w.find_bar->status->text(), QString("1 de 11 / 1 of 11"));
        QCOMPARE(view->highlighted_page(), 4);
        QVERIFY(page_in_view(tab, 4));

        QTest::keyClick(w.find_bar->field, Qt::Key_Return);
        QCOMPARE(w.find_bar->status->text(), QString("2 de 11 / 2 of 11"));
        QCOMPARE(view->highlighted_page(), 49);
        QTRY_VERIFY(page_in_view(tab, 49));
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(view->highlighted_page(), 50);
        QTest::keyClick(w.find_bar->field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(w.find_bar->field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(w.find_bar->field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.find_bar->status->text(), QString("11 de 11 / 11 of 11"));
        QCOMPARE(view->highlighted_page(), 58);

        w.find_bar->field->selectAll();
        QTest::keyClicks(w.find_bar->field, "Appendix");
        QTRY_COMPARE(w.find_bar->status->text(), QString("Não encontrado / Not found"));
        QCOMPARE(view->highlighted_page(), -1);

        QTest::keyClick(w.find_bar->field, Qt::Key_Escape);
        QVERIFY(w.find_bar->isHidden());
        QCOMPARE(view->highlighted_page(), -1);
    }

    // On 2400 pages the search goes on between other events: one turn of the event loop does
    // not finish it, the typed keys reach the field meanwhile, and it ends with every match.
    void long_search_runs_between_events()
    {
        PdfTab tab(long_);
        DocumentSearch* search = tab.search();
        search->set_text("7");
        QCoreApplication::processEvents();
        QVERIFY(!search->finished());
        QVERIFY(search->count() < occurrences('7', 2400));
        QTRY_VERIFY_WITH_TIMEOUT(search->finished(), 120000);
        QCOMPARE(search->count(), occurrences('7', 2400));
    }

    // Hidden at first; the toolbar's toggle shows it for the current tab; an outline entry and
    // a thumbnail each go to their page; only the thumbnails in sight are rendered.
    void side_panel_goes_to_places()
    {
        MainWindow& w = shown_window();
        w.add_pdf(long_);
        PdfTab* tab = w.current_tab();
        QVERIFY(!tab->side_panel_visible());
        QVERIFY(!w.action_side_panel->isChecked());
        w.action_side_panel->trigger();
        QVERIFY(tab->side_panel_visible());
        QVERIFY(tab->side_panel->isVisible());

        QTreeView* outline = tab->side_panel->outline_view;
        QCOMPARE(outline->model()->rowCount(), 3);
        const QModelIndex middle = outline->model()->index(1, 0);
        QCOMPARE(middle.data().toString(), QString("Middle chapter"));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(middle).center());
        QCOMPARE(page_top(tab, 1200), tab->view->verticalScrollBar()->value());
        const QModelIndex index = outline->model()->index(2, 0);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(index).center());
        QTRY_VERIFY(page_in_view(tab, 2399));

        tab->side_panel->setCurrentWidget(tab->side_panel->thumbnail_view);
        QListView* thumbs = tab->side_panel->thumbnail_view;
        QTRY_VERIFY(tab->side_panel->thumbnails->rendered_count() > 0);
        QVERIFY(tab->side_panel->thumbnails->rendered_count() < 40);
        const QModelIndex second = thumbs->model()->index(1, 0);
        QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, thumbs->visualRect(second).center());
        QCOMPARE(page_top(tab, 1), tab->view->verticalScrollBar()->value());

        // The toggle shows the state of the tab that is current.
        w.add_pdf(manual_);
        QVERIFY(!w.action_side_panel->isChecked());
        w.tabs->setCurrentIndex(0);
        QVERIFY(w.action_side_panel->isChecked());
    }

    // A file reopens at its page and zoom; one that has since shrunk at its last page.
    void reopened_file_shows_the_page_it_was_left_at()
    {
        const QString path = test::make_pdf(dir_ + "/reopened.pdf", QList<QSizeF>(30, test::a4_pt()));
        MainWindow& w = shown_window();
        w.add_pdf(path);
        w.current_tab()->set_zoom_percent(150);
        w.current_tab()->go_to_page(21);
        const int left_at = w.current_tab()->current_page();
        QVERIFY(left_at >= 21);
        w.close_current_tab();

        w.add_pdf(path);
        QTRY_COMPARE(w.current_tab()->current_page(), left_at);
        QCOMPARE(w.current_tab()->view->zoomFactor(), 1.5);
        QCOMPARE(w.current_tab()->view->zoomMode(), QPdfView::ZoomMode::Custom);
        w.current_tab()->fit_page();
        w.close_current_tab();

        test::make_pdf(path, QList<QSizeF>(5, test::a4_pt()));
        w.add_pdf(path);
        QTRY_COMPARE(w.current_tab()->current_page(), 4);
        QCOMPARE(w.current_tab()->view->zoomMode(), QPdfView::ZoomMode::FitInView);

        // Closing the window remembers what is open, for the next start.
        w.current_tab()->go_to_page(2);
        const int open_at = w.current_tab()->current_page();
        w.close();
        QCOMPARE(ReadingPositions(*w.settings).recall(path)->page, open_at);
    }

    // The store keeps the last 50 files, newest first, one entry per full path.
    void positions_keep_the_last_fifty_files()
    {
        QSettings settings("Orvalis", "quillet");
        ReadingPositions positions(settings);
        for (int i = 0; i < 55; ++i)
            positions.remember(dir_ + QString("/file%1.pdf").arg(i), {i, QPdfView::ZoomMode::Custom, 0.75});
        positions.remember(dir_ + "/file54.pdf", {7, QPdfView::ZoomMode::FitToWidth, 1.0});
        QCOMPARE(settings.value("reading_positions").toList().size(), ReadingPositions::LIMIT);
        QVERIFY(!positions.recall(dir_ + "/file4.pdf"));
        QCOMPARE(positions.recall(dir_ + "/file5.pdf")->page, 5);
        QCOMPARE(positions.recall(dir_ + "/file5.pdf")->zoom_factor, 0.75);
        QCOMPARE(positions.recall(dir_ + "/file54.pdf")->page, 7);
        QCOMPARE(positions.recall(dir_ + "/file54.pdf")->zoom_mode, QPdfView::ZoomMode::FitToWidth);
        // Found by its full path, however it was written.
        QCOMPARE(positions.recall(dir_ + "/sub/../file30.pdf")->page, 30);
    }
};

QTEST_MAIN(TestReading)
#include "test_reading.moc"
