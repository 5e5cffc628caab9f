#include "test_env.h"
#include "test_platform.h"
#include "viewer/main_window.h"
#include "viewer/style_sheet.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace quillet;

class TestStyle : public QObject {
    Q_OBJECT

    test::TestPlatform platform_;

    // The colour a user sees inside the button, away from its text and rounded corners.
    static QColor fill_of(QPushButton* button)
    {
        const QImage image = button->grab().toImage();
        return image.pixelColor(6, image.height() / 2);
    }

private Q_SLOTS:
    void initTestCase() { test::use_temporary_settings(); }

    void sheet_is_set_once_on_the_window()
    {
        MainWindow w(platform_);
        QCOMPARE(w.styleSheet(), app_style_sheet());
        QVERIFY(w.btn_open->styleSheet().isEmpty());
    }

    void buttons_take_their_colours_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("open is blue") << "open" << QColor("#2563eb");
        QTest::newRow("print is green") << "print" << QColor("#00A859");
        QTest::newRow("close current is plain white") << "close_current" << QColor(Qt::white);
        QTest::newRow("close all is plain white") << "close_all" << QColor(Qt::white);
        QTest::newRow("printer prefs is light blue") << "prefs" << QColor("#C7EAFB");
        QTest::newRow("updates is light blue") << "updates" << QColor("#C7EAFB");
    }

    void buttons_take_their_colours()
    {
        QFETCH(QString, which);
        QFETCH(QColor, colour);
        MainWindow w(platform_);
        w._is_printing = false;
        // Disabled buttons still paint their style's background; enable all to compare like with like.
        for (QPushButton* b : w.findChildren<QPushButton*>())
            b->setEnabled(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QMap<QString, QPushButton*> buttons{{"open", w.btn_open},
                                                  {"print", w.btn_print},
                                                  {"close_current", w.btn_close_current},
                                                  {"close_all", w.btn_close_all},
                                                  {"prefs", w.btn_printer_prefs},
                                                  {"updates", w.btn_check_updates}};
        QCOMPARE(fill_of(buttons.value(which)), colour);
        QVERIFY(buttons.value(which)->height() >= 42);
    }

    // A disabled coloured button looks disabled: its own colour, muted (lighter, less saturated).
    void coloured_buttons_are_muted_when_disabled()
    {
        MainWindow w(platform_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (QPushButton* button : {w.btn_open, w.btn_print}) {
            button->setEnabled(true);
            const QColor enabled = fill_of(button);
            button->setEnabled(false);
            const QColor disabled = fill_of(button);
            QVERIFY2(disabled.lightness() > enabled.lightness() + 30,
                     qPrintable(button->objectName() + ": " + disabled.name() + " after " + enabled.name()));
            QCOMPARE(disabled.hue() / 10, enabled.hue() / 10);
        }
    }

    // The zoom list shows its current value among the others, not a blank row.
    void zoom_list_shows_its_current_item()
    {
        MainWindow w(platform_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.zoom_combo->setEnabled(true);
        w.zoom_combo->showPopup();
        QAbstractItemView* list = w.zoom_combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        // Text pixels inside the row, away from the frame that the current row gets.
        auto dark_pixels = [&shown](const QRect& row) {
            const QRect inside = row.adjusted(3, 3, -3, -3) & shown.rect();
            int dark = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    dark += qGray(shown.pixel(x, y)) < 90;
            return dark;
        };
        const QModelIndex current = list->model()->index(w.zoom_combo->currentIndex(), 0);
        const QModelIndex other = list->model()->index(0, 0);
        const int text = dark_pixels(list->visualRect(other));
        QVERIFY(text > 10);
        QVERIFY2(dark_pixels(list->visualRect(current)) > text / 2, "the current row shows no text");
        w.zoom_combo->hidePopup();
    }

    // The page box shows its up and down arrows: dark marks in the buttons at its right end.
    void page_box_shows_its_arrows()
    {
        MainWindow w(platform_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.page_spin->setEnabled(true);
        w.page_spin->setRange(1, 100);
        w.page_spin->setValue(50); // both arrows live
        const QImage shown = w.page_spin->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        // Marks inside the buttons, not their frame: rows that are dark across are frame lines.
        int dark = 0;
        for (int y = 2; y < shown.height() - 2; ++y) {
            int in_row = 0;
            for (int x = shown.width() - 13; x < shown.width() - 4; ++x)
                in_row += qGray(shown.pixel(x, y)) < 110;
            if (in_row <= 5)
                dark += in_row;
        }
        QVERIFY2(dark >= 4, qPrintable(QString("%1 dark pixels in the buttons").arg(dark)));
    }

    void dialogs_parented_to_the_window_inherit_the_button_height()
    {
        MainWindow w(platform_);
        w.show();

        QMessageBox box(QMessageBox::Information, "Quillet", "text", QMessageBox::Ok | QMessageBox::Cancel,
                        &w);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        for (QAbstractButton* b : box.buttons())
            QVERIFY2(b->height() >= 42, qPrintable(QString::number(b->height())));

        QDialog dialog(&w);
        auto* layout = new QVBoxLayout(&dialog);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(buttons);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QAbstractButton* b : buttons->buttons())
            QVERIFY(b->height() >= 42);

        // Without the window as parent the sheet does not reach a box.
        QMessageBox orphan(QMessageBox::Information, "Quillet", "text", QMessageBox::Ok);
        orphan.show();
        QVERIFY(QTest::qWaitForWindowExposed(&orphan));
        QVERIFY(orphan.buttons().first()->height() < 42);
    }

    void side_cards_show_pill_badges()
    {
        MainWindow w(platform_);
        const auto badges = w.findChildren<QLabel*>("cardBadge");
        QCOMPARE(badges.size(), 4);
        for (QLabel* badge : badges)
            QCOMPARE(badge->text(), QString("Reservado"));
        const auto ghosts = w.findChildren<QPushButton*>("ghostButton");
        QCOMPARE(ghosts.size(), 4);
        for (QPushButton* ghost : ghosts) {
            QCOMPARE(ghost->text(), QString("Em breve"));
            QVERIFY(!ghost->isEnabled());
        }
        QStringList titles;
        for (QLabel* t : w.findChildren<QLabel*>("cardTitle"))
            titles << t->text();
        QCOMPARE(titles, (QStringList{"Card 1", "Card 2", "Card 3", "Card 4"}));
    }
};

QTEST_MAIN(TestStyle)
#include "test_style.moc"
