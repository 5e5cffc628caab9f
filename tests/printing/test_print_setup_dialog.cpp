// The print options dialog and the question it asks before every print.
#include "modal_responder.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/version.h"
#include "viewer/main_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

QStringList combo_items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Widgets of the dialog's vertical box, top to bottom (the form counts as one entry).
QList<QObject*> layout_items(QDialog& dialog)
{
    QList<QObject*> items;
    QLayout* layout = dialog.layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        items << (item->widget() ? static_cast<QObject*>(item->widget())
                                 : static_cast<QObject*>(item->layout()));
    }
    return items;
}

} // namespace

class PrintSetupDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { use_temporary_settings(); }

    void dialog_lays_out_its_rows_data();
    void dialog_lays_out_its_rows();
    void copies_stay_between_1_and_999();
    void selected_printer_is_the_name_as_listed_data();
    void selected_printer_is_the_name_as_listed();
    void ask_returns_the_choice_or_nothing_data();
    void ask_returns_the_choice_or_nothing();
    void ask_without_default_printer_shows_the_failure_and_no_dialog();
    void printer_list_is_gathered_again_on_each_attempt();
};

void PrintSetupDialogTest::dialog_lays_out_its_rows_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("default_name");
    QTest::newRow("several printers") << QStringList{"Office", "Brother", "zebra"} << "Office";
    QTest::newRow("one printer: box and hint name it") << QStringList{"Label"} << "Label";
    QTest::newRow("no default name, no hint") << QStringList{"Office"} << "";
}

void PrintSetupDialogTest::dialog_lays_out_its_rows()
{
    QFETCH(QStringList, names);
    QFETCH(QString, default_name);
    QWidget parent;
    PrintSetupDialog dialog(&parent, names, default_name);

    QCOMPARE(dialog.windowTitle(), APP_NAME);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.parentWidget(), &parent);
    auto* box = qobject_cast<QVBoxLayout*>(dialog.layout());
    QVERIFY(box);
    QCOMPARE(box->contentsMargins(), QMargins(18, 18, 18, 18));
    QCOMPARE(box->spacing(), 12);

    const QList<QObject*> items = layout_items(dialog);
    QCOMPARE(items.size(), default_name.isEmpty() ? 4 : 5);
    auto* title = qobject_cast<QLabel*>(items[0]);
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Impressão / Print"));
    QCOMPARE(title->objectName(), QStringLiteral("sectionTitle"));
    auto* hint = qobject_cast<QLabel*>(items[1]);
    QVERIFY(hint);
    QCOMPARE(hint->text(),
             QStringLiteral(
                 "Escolha a impressora e a quantidade de cópias / Choose the printer and number of copies"));
    QCOMPARE(hint->objectName(), QStringLiteral("panelHint"));
    QVERIFY(hint->wordWrap());

    auto* form = qobject_cast<QFormLayout*>(items[2]);
    QVERIFY(form);
    QCOMPARE(form->horizontalSpacing(), 10);
    QCOMPARE(form->verticalSpacing(), 10);
    QCOMPARE(form->rowCount(), 2);
    auto label_of = [form](int row) {
        return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    };
    QCOMPARE(label_of(0), QStringLiteral("Impressora / Printer:"));
    QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), dialog.printer_combo);
    QCOMPARE(label_of(1), QStringLiteral("Cópias / Copies:"));
    QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), dialog.copies_spin);

    QVERIFY(!dialog.printer_combo->isEditable());
    QCOMPARE(combo_items(dialog.printer_combo), names);
    QCOMPARE(dialog.printer_combo->currentIndex(), 0);
    QCOMPARE(dialog.selected_printer(), names.first());
    QCOMPARE(dialog.copies_spin->minimum(), 1);
    QCOMPARE(dialog.copies_spin->maximum(), 999);
    QCOMPARE(dialog.copies(), 1);

    if (!default_name.isEmpty()) {
        auto* default_hint = qobject_cast<QLabel*>(items[3]);
        QVERIFY(default_hint);
        QCOMPARE(default_hint->text(),
                 QStringLiteral("Padrão do Windows / Windows default: ") + default_name);
        QCOMPARE(default_hint->objectName(), QStringLiteral("panelHint"));
        QVERIFY(default_hint->wordWrap());
    }
    auto* buttons = qobject_cast<QDialogButtonBox*>(items.last());
    QVERIFY(buttons);
    QCOMPARE(buttons->buttons().size(), 2);
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Imprimir / Print"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar / Cancel"));
}

void PrintSetupDialogTest::copies_stay_between_1_and_999()
{
    PrintSetupDialog dialog(nullptr, {QStringLiteral("Office")}, QStringLiteral("Office"));
    dialog.copies_spin->setValue(0);
    QCOMPARE(dialog.copies(), 1);
    dialog.copies_spin->setValue(1000);
    QCOMPARE(dialog.copies(), 999);
}

void PrintSetupDialogTest::selected_printer_is_the_name_as_listed_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain name") << QStringList{"Office", "Label"} << 1 << "Label";
    QTest::newRow("white space around a name is kept")
        << QStringList{"Office", " Label 4x6\t"} << 1 << " Label 4x6\t";
    QTest::newRow("Unicode white space is kept")
        << QStringList{QString::fromUtf8("Office\u00a0")} << 0 << QString::fromUtf8("Office\u00a0");
    QTest::newRow("blank entry gives no name") << QStringList{"Office", "   "} << 1 << "";
    QTest::newRow("empty list gives no name") << QStringList{} << -1 << "";
}

void PrintSetupDialogTest::selected_printer_is_the_name_as_listed()
{
    QFETCH(QStringList, names);
    QFETCH(int, chosen);
    QFETCH(QString, expected);
    PrintSetupDialog dialog(nullptr, names, QStringLiteral("Office"));
    dialog.printer_combo->setCurrentIndex(chosen);
    QCOMPARE(dialog.selected_printer(), expected);
}

void PrintSetupDialogTest::ask_returns_the_choice_or_nothing_data()
{
    QTest::addColumn<QString>("printer"); // "": leave the default selected
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("how");              // accept, cancel, escape
    QTest::addColumn<QString>("expected_printer"); // "": nothing returned
    QTest::addColumn<int>("expected_copies");

    QTest::newRow("defaults accepted") << "" << 1 << "accept"
                                       << "Office" << 1;
    QTest::newRow("other printer, 7 copies") << "zebra" << 7 << "accept"
                                             << "zebra" << 7;
    QTest::newRow("maximum copies") << "Brother" << 999 << "accept"
                                    << "Brother" << 999;
    QTest::newRow("name with white space, as the spooler gives it") << " Label 4x6 " << 2 << "accept"
                                                                    << " Label 4x6 " << 2;
    QTest::newRow("cancelled") << "zebra" << 3 << "cancel"
                               << "" << 0;
    QTest::newRow("closed with Escape") << "" << 1 << "escape"
                                        << "" << 0;
}

void PrintSetupDialogTest::ask_returns_the_choice_or_nothing()
{
    QFETCH(QString, printer);
    QFETCH(int, copies);
    QFETCH(QString, how);
    QFETCH(QString, expected_printer);
    QFETCH(int, expected_copies);

    TestPlatform platform;
    platform.windows = true;
    platform.has_spooler = true;
    platform.spooler_default = QStringLiteral("Office");
    platform.spooler_list =
        QStringList{QStringLiteral("Office"), QStringLiteral("zebra"), QStringLiteral(" Label 4x6 ")};
    platform.has_toolkit = true;
    platform.toolkit_list = {QStringLiteral("Brother")};
    MainWindow window(platform);

    ModalResponder responder;
    QStringList offered;
    int ok_height = 0;
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        offered = combo_items(dialog->printer_combo);
        ok_height = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->height();
        if (!printer.isEmpty())
            dialog->printer_combo->setCurrentText(printer);
        dialog->copies_spin->setValue(copies);
        if (how == QLatin1String("accept"))
            ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
        else if (how == QLatin1String("cancel"))
            ModalResponder::click_button(dialog, QStringLiteral("Cancelar / Cancel"));
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const std::optional<PrintOptions> options = window._ask_print_options();

    QCOMPARE(responder.records().size(), 1);
    QCOMPARE(responder.records()[0].parent, &window);
    QCOMPARE(offered, (QStringList{"Office", " Label 4x6 ", "Brother", "zebra"}));
    // The main window's style sheet reaches the dialog's buttons through their parent.
    QVERIFY(ok_height >= 42);
    if (expected_printer.isEmpty()) {
        QVERIFY(!options);
        return;
    }
    QVERIFY(options);
    QCOMPARE(options->printer, expected_printer);
    QCOMPARE(options->copies, expected_copies);
}

void PrintSetupDialogTest::ask_without_default_printer_shows_the_failure_and_no_dialog()
{
    TestPlatform platform;
    platform.windows = true;
    platform.has_spooler = true;
    platform.spooler_list = QStringList{QStringLiteral("Office")};
    platform.has_toolkit = true;
    MainWindow window(platform);

    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    responder.press(QStringLiteral("Cancelar / Cancel")); // would answer a dialog, if one came
    QVERIFY(!window._ask_print_options());

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records()[0];
    QCOMPARE(box.class_name, QStringLiteral("QMessageBox"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.text, NO_DEFAULT_PRINTER_TEXT);
    QCOMPARE(box.parent, &window);
}

void PrintSetupDialogTest::printer_list_is_gathered_again_on_each_attempt()
{
    TestPlatform platform;
    platform.windows = true;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("Office");
    platform.toolkit_list = {QStringLiteral("Office")};
    MainWindow window(platform);

    QList<QStringList> offered;
    ModalResponder responder;
    auto cancel = [&](QWidget* modal) {
        offered << combo_items(qobject_cast<PrintSetupDialog*>(modal)->printer_combo);
        ModalResponder::click_button(modal, QStringLiteral("Cancelar / Cancel"));
    };
    responder.act(cancel);
    QVERIFY(!window._ask_print_options());
    platform.toolkit_list << QStringLiteral("Label");
    responder.act(cancel);
    QVERIFY(!window._ask_print_options());

    QCOMPARE(offered, (QList<QStringList>{{"Office"}, {"Office", "Label"}}));
}

QTEST_MAIN(PrintSetupDialogTest)
#include "test_print_setup_dialog.moc"
