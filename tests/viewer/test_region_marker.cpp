// Marking the part of the page to print: a drag on the page kept in page points, whatever the zoom
// and the scroll position, snapped to the page's edges, and cleared by Esc or the toolbar's toggle.
#include "fixtures.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"
#include "viewer/region_marker.h"

#include <QAction>
#include <QPdfDocument>
#include <QScrollBar>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// The viewport pixel over point_pt of page, from the view's own page layout.
QPoint viewport_pixel(const PdfTab& tab, int page, QPointF point_pt)
{
    auto* view = static_cast<AnnotatedPdfView*>(tab.view);
    const QRect r = view->page_geometries().value(page);
    const QSizeF size_pt = tab.document->pagePointSize(page);
    const QPointF at(r.x() + point_pt.x() * r.width() / size_pt.width(),
                     r.y() + point_pt.y() * r.height() / size_pt.height());
    return (at - QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value())).toPoint();
}

void drag(QWidget* viewport, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, to);
}

} // namespace

class RegionMarkerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void drag_gives_the_region_in_page_points_data();
    void drag_gives_the_region_in_page_points();
    void esc_and_the_toggle_clear_the_region();

private:
    QString file_;
};

void RegionMarkerTest::initTestCase()
{
    use_temporary_settings();
    file_ = make_pdf(make_temp_dir() + QStringLiteral("/two-a4.pdf"), {a4_pt(), a4_pt()});
}

void RegionMarkerTest::drag_gives_the_region_in_page_points_data()
{
    QTest::addColumn<int>("zoom"); // percent; 0: fit to width
    QTest::addColumn<int>("page");
    QTest::addColumn<QPoint>("scroll"); // scroll bar values, after the zoom
    QTest::addColumn<QRectF>("dragged");
    QTest::addColumn<QRectF>("region"); // what is kept

    const QRectF label(100.5, 200.25, 150, 220);
    QTest::newRow("100 %, first page") << 100 << 0 << QPoint(0, 0) << label << label;
    QTest::newRow("fit to width") << 0 << 0 << QPoint(0, 0) << label << label;
    QTest::newRow("200 %, scrolled down to the second page and across")
        << 200 << 1 << QPoint(200, 2700) << label << label;
    // 1.5 mm from the top-left corner and 1 mm from the right edge: onto the edges.
    const double w = a4_pt().width();
    QTest::newRow("edges within 2 mm snap")
        << 0 << 0 << QPoint(0, 0) << QRectF(4.25, 4.25, w - 4.25 - 2.83, 300) << QRectF(0, 0, w, 304.25);
}

void RegionMarkerTest::drag_gives_the_region_in_page_points()
{
    QFETCH(int, zoom);
    QFETCH(int, page);
    QFETCH(QPoint, scroll);
    QFETCH(QRectF, dragged);
    QFETCH(QRectF, region);

    PdfTab tab(file_);
    tab.resize(700, 900);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    if (zoom > 0)
        tab.set_zoom_percent(zoom);
    QApplication::processEvents();
    tab.view->horizontalScrollBar()->setValue(scroll.x());
    tab.view->verticalScrollBar()->setValue(scroll.y());
    QApplication::processEvents();
    QCOMPARE(tab.view->verticalScrollBar()->value(), scroll.y());
    QCOMPARE(tab.view->horizontalScrollBar()->value(), scroll.x());
    QVERIFY(!tab.marked_region());

    // Drawn with Shift, without the toolbar's toggle, on a page that may be only partly in view.
    const QPoint from = viewport_pixel(tab, page, dragged.topLeft());
    const QPoint to = viewport_pixel(tab, page, dragged.bottomRight());
    QVERIFY(tab.view->viewport()->rect().contains(from) && tab.view->viewport()->rect().contains(to));
    drag(tab.view->viewport(), from, to, Qt::ShiftModifier);
    const std::optional<QRectF> got = tab.marked_region();
    QVERIFY(got);
    // A pixel of the view, in points, at this zoom.
    const double pixel = tab.document->pagePointSize(page).width() /
                         static_cast<AnnotatedPdfView*>(tab.view)->page_geometries().value(page).width();
    const auto near = [&](double a, double b) { return std::abs(a - b) <= pixel; };
    QVERIFY2(near(got->left(), region.left()) && near(got->top(), region.top()) &&
                 near(got->right(), region.right()) && near(got->bottom(), region.bottom()),
             qPrintable(QStringLiteral("kept %1, %2 to %3, %4 (a pixel is %5 pt)")
                            .arg(got->left())
                            .arg(got->top())
                            .arg(got->right())
                            .arg(got->bottom())
                            .arg(pixel)));
    if (region.left() == 0)
        QCOMPARE(got->left(), 0.0);
    if (region.right() == a4_pt().width())
        QCOMPARE(got->right(), a4_pt().width());
}

void RegionMarkerTest::esc_and_the_toggle_clear_the_region()
{
    TestPlatform platform;
    MainWindow window(platform);
    window.add_pdf(file_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PdfTab* tab = window.current_tab();
    QWidget* viewport = tab->view->viewport();
    const QPoint from = viewport_pixel(*tab, 0, QPointF(60, 80));
    const QPoint to = viewport_pixel(*tab, 0, QPointF(300, 400));

    // Without Shift and without the toggle a drag marks nothing.
    drag(viewport, from, to, Qt::NoModifier);
    QVERIFY(!window.current_marked_region());
    drag(viewport, from, to, Qt::ShiftModifier);
    QVERIFY(window.current_marked_region());
    QTest::keyClick(tab->view, Qt::Key_Escape);
    QVERIFY(!window.current_marked_region());

    // The toggle: a plain drag marks, a second drag replaces, a second press clears.
    window.action_mark_region->trigger();
    QVERIFY(window.action_mark_region->isChecked());
    drag(viewport, from, to, Qt::NoModifier);
    QVERIFY(window.current_marked_region());
    const QRectF first = *window.current_marked_region();
    drag(viewport, viewport_pixel(*tab, 0, QPointF(100, 120)), to, Qt::NoModifier);
    QVERIFY(window.current_marked_region()->left() > first.left() + 20);
    window.action_mark_region->trigger();
    QVERIFY(!window.action_mark_region->isChecked());
    QVERIFY(!window.current_marked_region());
}

QTEST_MAIN(RegionMarkerTest)
#include "test_region_marker.moc"
