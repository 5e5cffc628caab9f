#include "app/failure.h"
#include "fixtures.h"
#include "pdf_readback.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/page_size_warmup.h"
#include "viewer/pdf_tab.h"
#include "viewer/view_anchor.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScrollBar>
#include <QtTest>

#include <map>

using namespace quillet;

namespace {

// Counts what a view does when its layout changes: scroll bars shown or hidden, layout requests and
// resizes of the view, its viewport and its scroll bars. A view caught toggling a scroll bar for
// ever does so inside one turn of the event loop (each toggle queues the next), so past a bound
// the queued calls to the view are eaten: the loop breaks and the test can report it.
class LayoutActivity : public QObject {
public:
    explicit LayoutActivity(QPdfView* view)
        : watched_{view, view->viewport(), view->verticalScrollBar(), view->horizontalScrollBar()}
    {
        for (QObject* object : watched_)
            object->installEventFilter(this);
    }
    int take()
    {
        const int n = count_;
        count_ = 0;
        return n;
    }
    bool runaway() const { return toggles_ > MAX_TOGGLES; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            ++toggles_;
            ++count_;
            break;
        case QEvent::LayoutRequest:
        case QEvent::Resize:
            ++count_;
            break;
        case QEvent::MetaCall:
            return runaway() && object == watched_.first();
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int MAX_TOGGLES = 200;
    QList<QObject*> watched_;
    int count_ = 0;
    int toggles_ = 0;
};

// Turns of the event loop until one whole run of quiet_turns turns changes nothing in the view's
// layout; false when max_turns go by without such a run, or the view toggled its scroll bars
// without end. Counting turns and toggles, not time, keeps a loaded machine from passing a view
// that never settles.
bool settles(LayoutActivity& activity, int quiet_turns = 10, int max_turns = 400)
{
    int quiet = 0;
    for (int turn = 0; turn < max_turns && !activity.runaway(); ++turn) {
        QCoreApplication::processEvents();
        quiet = activity.take() == 0 ? quiet + 1 : 0;
        if (quiet == quiet_turns)
            return !activity.runaway();
    }
    return false;
}

} // namespace

class TestPdfTab : public QObject {
    Q_OBJECT

    QString dir_;
    QString three_pages_;
    QString long_file_;
    std::map<std::pair<qreal, qreal>, QString> one_page_files_;

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = test::make_temp_dir();
        three_pages_ = test::make_pdf(dir_ + "/three.pdf", {test::a4_pt(), test::a4_pt(), test::a4_pt()});
        // Long, and of mixed sizes, so that pixels kept across a zoom land on another page.
        QList<QSizeF> pages;
        for (int i = 0; i < 400; ++i)
            pages << (i % 3 == 0 ? test::a4_pt() : i % 3 == 1 ? test::a5_pt() : QSizeF(842, 595));
        long_file_ = test::make_pdf(dir_ + "/long.pdf", pages);
    }

    // A tab shown at a size, its layout settled.
    static void show_settled(PdfTab& tab, QSize size)
    {
        tab.resize(size);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        LayoutActivity activity(tab.view);
        QVERIFY(settles(activity));
    }

    void fresh_tab_is_fitted_to_width_on_first_page()
    {
        PdfTab tab(three_pages_);
        QCOMPARE(tab.file_path, three_pages_);
        QCOMPARE(tab.page_count(), 3);
        QCOMPARE(tab.current_page(), 0);
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        QCOMPARE(tab.view->pageMode(), QPdfView::PageMode::MultiPage);
        QCOMPARE(tab.view->document(), tab.document);
    }

    // Under fit-to-width a page that fits the view's height only while the vertical scroll bar is
    // shown must not toggle that bar for ever. The pages cover every proportion around the
    // critical values of these sizes (the main window's default tab, taller, wider, small).
    void one_page_view_settles_and_shows_the_page_data()
    {
        QTest::addColumn<QSizeF>("page_pt");
        QTest::addColumn<QSize>("tab_size");
        QList<QPair<QString, QSizeF>> pages;
        for (int percent = 130; percent <= 160; ++percent)
            pages.append(
                {QStringLiteral("1:%1").arg(percent / 100.0, 0, 'f', 2), QSizeF(400, 4.0 * percent)});
        const QList<QPair<QString, QSizeF>> named = {
            {"A0", {2384, 3370}}, {"A1", {1684, 2384}},   {"A2", {1191, 1684}},
            {"A3", {842, 1191}},  {"A4", {595, 842}},     {"A5", {420, 595}},
            {"A6", {298, 420}},   {"Letter", {612, 792}}, {"A4 landscape", {842, 595}}};
        pages.append(named);
        const QList<QSize> sizes = {{600, 838}, {584, 880}, {420, 620}, {700, 1000}, {1290, 976}, {160, 220}};
        for (const QSize& size : sizes)
            for (const auto& [name, page] : pages)
                QTest::addRow("%s in %dx%d", qPrintable(name), size.width(), size.height()) << page << size;
    }

    void one_page_view_settles_and_shows_the_page()
    {
        QFETCH(QSizeF, page_pt);
        QFETCH(QSize, tab_size);
        QString& path = one_page_files_[{page_pt.width(), page_pt.height()}];
        if (path.isEmpty())
            path = test::make_pdf(
                dir_ + QStringLiteral("/page_%1x%2.pdf").arg(page_pt.width()).arg(page_pt.height()),
                {page_pt});

        PdfTab tab(path);
        LayoutActivity activity(tab.view);
        tab.resize(tab_size);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY2(settles(activity), "the view keeps changing its layout");
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        QCOMPARE(tab.view->horizontalScrollBar()->maximum(), 0); // the page's whole width in view
        QTRY_VERIFY_WITH_TIMEOUT(test::shows_page_drawing(tab.view), 20000);
        QVERIFY2(settles(activity), "rendering the page changed the layout again");

        // Fitting the whole page sizes it from both sides of the viewport: it must settle too.
        tab.fit_page();
        QVERIFY2(settles(activity), "the view keeps changing its layout after fit page");
        QTRY_VERIFY_WITH_TIMEOUT(test::shows_page_drawing(tab.view), 20000);
    }

    // The view paints its pages itself (to draw annotations), so its page rectangles must be the
    // ones QPdfView scrolls by: the scroll ranges come from QPdfView's document size, and a page
    // jump scrolls to QPdfView's top of that page.
    void pages_are_painted_where_the_view_scrolls_data()
    {
        QTest::addColumn<QPdfView::ZoomMode>("zoom_mode");
        QTest::addColumn<qreal>("zoom_factor");
        QTest::addColumn<QPdfView::PageMode>("page_mode");
        QTest::newRow("fit width") << QPdfView::ZoomMode::FitToWidth << 1.0 << QPdfView::PageMode::MultiPage;
        QTest::newRow("fit page") << QPdfView::ZoomMode::FitInView << 1.0 << QPdfView::PageMode::MultiPage;
        QTest::newRow("50%") << QPdfView::ZoomMode::Custom << 0.5 << QPdfView::PageMode::MultiPage;
        QTest::newRow("175%, wider than the view")
            << QPdfView::ZoomMode::Custom << 1.75 << QPdfView::PageMode::MultiPage;
        QTest::newRow("single page, fit width")
            << QPdfView::ZoomMode::FitToWidth << 1.0 << QPdfView::PageMode::SinglePage;
    }

    void pages_are_painted_where_the_view_scrolls()
    {
        QFETCH(QPdfView::ZoomMode, zoom_mode);
        QFETCH(qreal, zoom_factor);
        QFETCH(QPdfView::PageMode, page_mode);
        const QString path =
            test::make_pdf(dir_ + "/mixed.pdf",
                           {test::a4_pt(), test::a5_pt(), QSizeF(842, 595), QSizeF(288, 432), test::a4_pt()});
        PdfTab tab(path);
        auto* view = qobject_cast<AnnotatedPdfView*>(tab.view);
        QVERIFY(view);
        tab.resize(640, 480);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        view->setPageMode(page_mode);
        view->setZoomMode(zoom_mode);
        view->setZoomFactor(zoom_factor);
        LayoutActivity activity(view);
        QVERIFY(settles(activity));

        const QHash<int, QRect> pages = view->page_geometries();
        QCOMPARE(pages.size(), page_mode == QPdfView::PageMode::MultiPage ? tab.page_count() : 1);
        int width = 0;
        int bottom = 0;
        for (const QRect& rect : pages) {
            width = std::max(width, rect.width());
            bottom = std::max(bottom, rect.bottom() + 1);
        }
        const QMargins margins = view->documentMargins();
        const QSize document(width + margins.left() + margins.right(),
                             bottom + view->pageSpacing() + margins.bottom());
        const QSize shown = view->viewport()->size();
        QCOMPARE(view->horizontalScrollBar()->maximum(), std::max(0, document.width() - shown.width()));
        QCOMPARE(view->verticalScrollBar()->maximum(), std::max(0, document.height() - shown.height()));
        if (page_mode == QPdfView::PageMode::MultiPage) {
            for (int page = tab.page_count() - 1; page >= 0; --page) {
                tab.go_to_page(page);
                QCOMPARE(view->verticalScrollBar()->value(),
                         std::min(pages[page].top(), view->verticalScrollBar()->maximum()));
            }
        }
    }

    // What prints shows on screen too: the print draws the square annotation red, and so must the
    // view, in each zoom mode. Qt PDF cannot draw form fields (the filled text field stays empty on
    // screen), so only the square is compared.
    void annotations_show_where_they_print_data()
    {
        QTest::addColumn<int>("zoom_percent"); // 0: fit width, -1: fit page
        QTest::newRow("fit width") << 0;
        QTest::newRow("fit page") << -1;
        QTest::newRow("150%") << 150;
    }

    void annotations_show_where_they_print()
    {
        QFETCH(int, zoom_percent);
        const QString path = test::write_pdf_with_annotations(dir_ + "/annotated.pdf");
        const QPointF centre_pt = test::PRINTABLE_SQUARE_PT.center();
        const QImage print = test::mupdf_render(path, 0, 72);
        QCOMPARE(print.pixelColor(centre_pt.toPoint()), QColor(Qt::red));

        PdfTab tab(path);
        auto* view = qobject_cast<AnnotatedPdfView*>(tab.view);
        QVERIFY(view);
        tab.resize(700, 560);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        if (zoom_percent > 0)
            tab.set_zoom_percent(zoom_percent);
        else if (zoom_percent < 0)
            tab.fit_page();
        LayoutActivity activity(view);
        QVERIFY(settles(activity));

        const QRect page = view->page_geometries().value(0);
        const QPoint scrolled(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
        const QPoint centre = page.topLeft() - scrolled +
                              QPoint(qRound(centre_pt.x() / 300.0 * page.width()),
                                     qRound(centre_pt.y() / 200.0 * page.height()));
        QVERIFY(view->viewport()->rect().contains(centre));
        const auto shown_colour = [&] { return view->viewport()->grab().toImage().pixelColor(centre); };
        QTRY_COMPARE_WITH_TIMEOUT(shown_colour(), QColor(Qt::red), 20000);
    }

    // Every zoom change keeps the point at the view's centre where it was on its page (fitting the
    // page shows that page whole), from deep in a long file of mixed page sizes.
    void zoom_keeps_the_page_data()
    {
        QTest::addColumn<QString>("start"); // "fit width" or a percentage
        QTest::addColumn<QString>("change");
        const QStringList changes{"200", "100", "75", "50", "fit width", "fit page", "in", "out"};
        for (const QString start : {"fit width", "150"})
            for (const QString& change : changes)
                if (change != start)
                    QTest::addRow("%s to %s", qPrintable(start), qPrintable(change)) << start << change;
        QTest::newRow("fit page to 125") << "fit page"
                                         << "125";
        QTest::newRow("fit page to fit width") << "fit page"
                                               << "fit width";
    }

    void zoom_keeps_the_page()
    {
        QFETCH(QString, start);
        QFETCH(QString, change);
        PdfTab tab(long_file_);
        auto* view = static_cast<AnnotatedPdfView*>(tab.view);
        show_settled(tab, QSize(900, 700));
        auto apply = [&tab](const QString& zoom) {
            if (zoom == "fit width")
                tab.fit_width();
            else if (zoom == "fit page")
                tab.fit_page();
            else if (zoom == "in")
                tab.zoom_in();
            else if (zoom == "out")
                tab.zoom_out();
            else
                tab.set_zoom_percent(zoom.toInt());
        };
        apply(start);
        tab.go_to_page(250);
        // Off the page's top, a little right of its middle, so that both coordinates are tested.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 120);
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() * 3 / 4);
        const ViewAnchor before = centre_anchor(*view);
        QCOMPARE(before.page, 250);
        const int page_before = tab.current_page();

        apply(change);
        LayoutActivity activity(view);
        QVERIFY(settles(activity));
        const ViewAnchor after = centre_anchor(*view);
        QCOMPARE(after.page, before.page);
        if (change == "fit page") {
            QCOMPARE(view->verticalScrollBar()->value(), view->page_geometries().value(250).top());
        } else {
            QVERIFY2(qAbs(after.on_page.y() - before.on_page.y()) < 0.02,
                     qPrintable(QString("down the page %1 before, %2 after")
                                    .arg(before.on_page.y())
                                    .arg(after.on_page.y())));
            // Across only where both zooms are wider than the view (else the page is centred).
            if (view->horizontalScrollBar()->maximum() > 0 && before.on_page.x() >= 0 &&
                before.on_page.x() <= 1)
                QVERIFY(qAbs(after.on_page.x() - before.on_page.x()) < 0.05);
        }
        QCOMPARE(tab.current_page(), page_before);
    }

    // Fitted pages change size with the view's width: the page at the top of the view stays there.
    void resize_keeps_the_page_at_the_top()
    {
        PdfTab tab(long_file_);
        auto* view = static_cast<AnnotatedPdfView*>(tab.view);
        show_settled(tab, QSize(900, 700));
        tab.go_to_page(250);
        QCOMPARE(view->verticalScrollBar()->value(), view->page_geometries().value(250).top());
        for (const QSize size : {QSize(500, 700), QSize(1200, 500)}) {
            tab.resize(size);
            LayoutActivity activity(view);
            QVERIFY(settles(activity));
            QCOMPARE(view->verticalScrollBar()->value(), view->page_geometries().value(250).top());
        }
    }

    // The zoom keys and Ctrl+wheel step through the zoom box's values from the zoom shown.
    void zoom_steps_data()
    {
        QTest::addColumn<QString>("start"); // "fit width" or a percentage
        QTest::addColumn<int>("steps");     // + in, - out
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<qreal>("factor");
        QTest::newRow("100 in") << "100" << 1 << false << 1.25;
        QTest::newRow("100 out") << "100" << -1 << false << 0.75;
        QTest::newRow("150 in twice") << "150" << 2 << false << 2.0;
        QTest::newRow("200 in stays") << "200" << 1 << false << 2.0;
        QTest::newRow("50 out stays") << "50" << -1 << false << 0.5;
        QTest::newRow("fit width (about 110) in") << "fit width" << 1 << false << 1.25;
        QTest::newRow("fit width (about 110) out") << "fit width" << -1 << false << 1.0;
        QTest::newRow("wheel up at 100") << "100" << 1 << true << 1.25;
        QTest::newRow("wheel down twice at 100") << "100" << -2 << true << 0.5;
    }

    void zoom_steps()
    {
        QFETCH(QString, start);
        QFETCH(int, steps);
        QFETCH(bool, wheel);
        QFETCH(qreal, factor);
        PdfTab tab(three_pages_);
        // 595 pt at 96 dpi is 793 px: a view of about 880 px fits it at about 110 %.
        show_settled(tab, QSize(900, 600));
        if (start != "fit width")
            tab.set_zoom_percent(start.toInt());
        auto* view = static_cast<AnnotatedPdfView*>(tab.view);
        if (start == "fit width")
            QVERIFY(view->shown_zoom() > 1.0 && view->shown_zoom() < 1.25);
        for (int i = 0; i < qAbs(steps); ++i) {
            if (wheel) {
                const QPointF at(100, 100);
                QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(),
                                  QPoint(0, steps > 0 ? 120 : -120), Qt::NoButton, Qt::ControlModifier,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(view->viewport(), &event);
            } else if (steps > 0) {
                tab.zoom_in();
            } else {
                tab.zoom_out();
            }
        }
        QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
        QCOMPARE(view->zoomFactor(), factor);
    }

    // At 200 % a page of A3 takes about 30 MB: the renders kept stay within their byte budget
    // (beside the page in view) however many pages were shown.
    void page_cache_is_bounded_by_bytes()
    {
        const QString path = test::make_pdf(dir_ + "/a3.pdf", QList<QSizeF>(14, QSizeF(842, 1191)));
        PdfTab tab(path);
        auto* view = static_cast<AnnotatedPdfView*>(tab.view);
        show_settled(tab, QSize(500, 400));
        tab.set_zoom_percent(200);
        qsizetype largest = 0;
        for (int page = 0; page < tab.page_count(); ++page) {
            // The page's top left corner, where its frame shows.
            scroll_to_page_top(*view, page);
            view->horizontalScrollBar()->setValue(0);
            QTRY_VERIFY_WITH_TIMEOUT(test::shows_page_drawing(view), 30000);
            largest = std::max(largest, view->cached_bytes());
        }
        const qsizetype one_page = qsizetype(842 * 96 / 72 * 2) * (1191 * 96 / 72 * 2) * 4;
        QVERIFY2(largest > 2 * one_page, "the test should fill the cache");
        QVERIFY2(largest <= AnnotatedPdfView::PAGE_CACHE_BYTES + one_page * 11 / 10,
                 qPrintable(QString("%1 MB kept").arg(largest >> 20)));
    }

    // Walking every page's size before the view lays them out lets the event loop turn (painting,
    // timers) and leaves the sizes cached for the layout.
    void page_size_walk_lets_the_window_paint()
    {
        QPdfDocument document;
        QCOMPARE(document.load(long_file_), QPdfDocument::Error::None);
        int turns = 0;
        QTimer counter;
        connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
        counter.start(0);
        QElapsedTimer clock;
        clock.start();
        warm_page_sizes(document, nullptr, 0);
        QVERIFY2(turns >= document.pageCount() / 2, qPrintable(QString("%1 turns").arg(turns)));
        // Loaded with the sizes known, the tab shows the file as before.
        PdfTab tab(long_file_);
        QCOMPARE(tab.view->document(), tab.document);
        QCOMPARE(static_cast<AnnotatedPdfView*>(tab.view)->page_geometries().size(), 400);
    }

    void home_and_end_reach_the_ends()
    {
        PdfTab tab(long_file_);
        show_settled(tab, QSize(600, 500));
        tab.last_page();
        QCOMPARE(tab.current_page(), tab.page_count() - 1);
        QCOMPARE(tab.view->verticalScrollBar()->value(), tab.view->verticalScrollBar()->maximum());
        tab.go_to_page(5);
        tab.view->verticalScrollBar()->setValue(tab.view->verticalScrollBar()->value() + 50);
        tab.first_page();
        QCOMPARE(tab.current_page(), 0);
        QCOMPARE(tab.view->verticalScrollBar()->value(), 0);
    }

    void navigation_stays_in_range()
    {
        PdfTab tab(three_pages_);
        tab.prev_page();
        QCOMPARE(tab.current_page(), 0);
        tab.next_page();
        tab.next_page();
        QCOMPARE(tab.current_page(), 2);
        tab.next_page();
        QCOMPARE(tab.current_page(), 2);
        tab.go_to_page(-1);
        QCOMPARE(tab.current_page(), 2);
        tab.go_to_page(tab.page_count());
        QCOMPARE(tab.current_page(), 2);
        tab.go_to_page(0);
        QCOMPARE(tab.current_page(), 0);
        tab.prev_page();
        QCOMPARE(tab.current_page(), 0);
    }

    void jump_keeps_zoom()
    {
        PdfTab tab(three_pages_);
        tab.set_zoom_percent(150);
        tab.go_to_page(2);
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::Custom);
        QCOMPARE(tab.view->zoomFactor(), 1.5);
        QCOMPARE(tab.view->pageNavigator()->currentZoom(), 1.5);
    }

    void zoom_modes()
    {
        PdfTab tab(three_pages_);
        tab.set_zoom_percent(125);
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::Custom);
        QCOMPARE(tab.view->zoomFactor(), 1.25);
        tab.set_zoom_percent(50);
        tab.fit_width();
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        tab.fit_page();
        QCOMPARE(tab.view->zoomMode(), QPdfView::ZoomMode::FitInView);
    }

    // The first two lines are the tab's own; after a blank line MuPDF, which prints the file, says
    // why in the words the print job uses.
    void unloadable_file_fails_with_path_on_second_line_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        const QString damaged = QStringLiteral(
            "O arquivo está danificado ou não é um PDF / The file is damaged or is not a PDF.\n\n");
        QTest::newRow("not a pdf") << "text" << damaged + "no objects found";
        QTest::newRow("empty file") << "empty" << damaged + "cannot tell in file";
        QTest::newRow("truncated pdf") << "cut-40" << damaged + "invalid key in dict";
        QTest::newRow("needs a password")
            << "password"
            << "O PDF está protegido por senha e não pode ser aberto sem ela / The PDF is protected by a "
               "password and cannot be opened without it.";
    }

    void unloadable_file_fails_with_path_on_second_line()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString path = dir_ + "/bad-" + file + ".pdf";
        if (file == "text") {
            test::write_file(path, "hello, this is plain text\n");
        } else if (file == "empty") {
            test::write_file(path, QByteArray());
        } else if (file == "cut-40") {
            QFile good(three_pages_);
            QVERIFY(good.open(QIODevice::ReadOnly));
            test::write_file(path, good.read(40));
        } else {
            QVERIFY(!test::write_encrypted_pdf(three_pages_, path, "user", "owner", true).isEmpty());
        }
        try {
            PdfTab tab(path);
            QFAIL("a file that cannot be shown loaded");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(),
                     "Não foi possível abrir o PDF / Could not open PDF:\n" + path + "\n\n" + reason);
        }
    }

    // Forbidding print keeps no one from reading: the tab shows such a file; only the job refuses it.
    void file_that_forbids_printing_opens()
    {
        const QString path =
            test::write_encrypted_pdf(three_pages_, dir_ + "/no-print.pdf", "", "owner", false);
        QVERIFY(!path.isEmpty());
        PdfTab tab(path);
        QCOMPARE(tab.page_count(), 3);
    }
};

QTEST_MAIN(TestPdfTab)
#include "test_pdf_tab.moc"
