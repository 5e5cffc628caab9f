#include "app/failure.h"
#include "fixtures.h"
#include "test_env.h"
#include "viewer/pdf_tab.h"

#include <QPdfPageNavigator>
#include <QPdfView>
#include <QtTest>

using namespace quillet;

class TestPdfTab : public QObject {
    Q_OBJECT

    QString dir_;
    QString three_pages_;

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = test::make_temp_dir();
        three_pages_ = test::make_pdf(dir_ + "/three.pdf", {test::a4_pt(), test::a4_pt(), test::a4_pt()});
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

    void unloadable_file_fails_with_path_on_second_line_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a pdf") << QByteArray("hello, this is plain text\n");
        QTest::newRow("empty file") << QByteArray();
        QFile good(three_pages_);
        QVERIFY(good.open(QIODevice::ReadOnly));
        QTest::newRow("truncated pdf") << good.read(40);
    }

    void unloadable_file_fails_with_path_on_second_line()
    {
        QFETCH(QByteArray, bytes);
        const QString path = test::write_file(dir_ + "/bad.pdf", bytes);
        try {
            PdfTab tab(path);
            QFAIL("a damaged file loaded");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), "Não foi possível abrir o PDF / Could not open PDF:\n" + path);
        }
    }
};

QTEST_MAIN(TestPdfTab)
#include "test_pdf_tab.moc"
