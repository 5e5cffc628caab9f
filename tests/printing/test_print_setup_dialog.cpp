// The print options dialog and the question it asks before every print.
#include "fixtures.h"
#include "modal_responder.h"
#include "printing/print_preview.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"
#include "printing_fixtures.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/settings_store.h"
#include "app/version.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace quillet;

// Exercises PrintSetupDialog, both built directly and raised by _ask_print_options, and checks
// what it shows, returns, remembers for each printer and previews. A TestPlatform supplies the
// system's answers and must be filled in before the question is asked. The question blocks until
// its dialog closes, so each test queues its reactions with ModalResponder first and looks at the
// results afterwards. Choices persist in QSettings, which initTestCase redirects before any dialog
// exists; the tests of remembered choices clear them at their start. AreaChoice is a metatype
// because QFETCH carries it in a QVariant.
Q_DECLARE_METATYPE(quillet::AreaChoice)
using namespace quillet::test;

namespace {

// Texts are taken in list order and untrimmed, so comparisons also cover white space around a
// name.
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
        // A layout item holds a widget or a nested layout, and the other accessor returns null.
        // The casts are needed because QWidget* and QLayout* have no common type for ?: without
        // them. A spacer would add a null entry and so still change the count.
        items << (item->widget() ? static_cast<QObject*>(item->widget())
                                 : static_cast<QObject*>(item->layout()));
    }
    return items;
}

// The spooler's answers of the dialog's cases: Office the default, then zebra and a name with white
// space around it, as the spooler gives it.
void spool_three_printers(TestPlatform& platform)
{
    platform.has_spooler = true;
    platform.spooler_default = QStringLiteral("Office");
    // The blanks around the last name are deliberate data: the tests look it up, return it and
    // pass it on with them.
    platform.spooler_list =
        QStringList{QStringLiteral("Office"), QStringLiteral("zebra"), QStringLiteral(" Label 4x6 ")};
}

} // namespace

// Tests of the widgets alone give the dialog its names and document directly. Those that go
// through MainWindow also cover how the printer list and the default are gathered and what the
// caller gets back.
class PrintSetupDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first dialog or window, since these read and write the remembered
        // choices.
        use_temporary_settings();
        dir_ = make_temp_dir();
    }

    void dialog_lays_out_its_rows_data();
    void dialog_lays_out_its_rows();
    void copies_stay_between_1_and_999();
    void selected_printer_is_the_name_as_listed_data();
    void selected_printer_is_the_name_as_listed();
    void ask_returns_the_choice_or_nothing_data();
    void ask_returns_the_choice_or_nothing();
    void ask_without_default_printer_shows_the_failure_and_no_dialog();
    void printer_list_is_gathered_again_on_each_attempt();
    void page_text_is_read_or_its_fault_shown_data();
    void page_text_is_read_or_its_fault_shown();
    void current_page_of_the_tab_is_offered_and_printed();
    void rotation_is_remembered_per_printer_across_a_restart();
    void preferences_open_for_the_printer_chosen_in_the_box_data();
    void preferences_open_for_the_printer_chosen_in_the_box();
    void area_and_trim_are_remembered_per_printer_across_a_restart();
    void preview_says_how_the_first_sheet_prints_data();
    void preview_says_how_the_first_sheet_prints();
    void preview_prints_in_the_ink_of_the_printer_and_choice();
    void preview_asks_the_printer_whether_it_prints_colour();

private:
    // Holds the PDFs the tests generate. The rotation test also expects it back as the last folder
    // used, because it opens its page from here.
    QString dir_;
};

void PrintSetupDialogTest::dialog_lays_out_its_rows_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("default_name");
    QTest::newRow("several printers") << QStringList{"Office", "Brother", "zebra"} << "Office";
    QTest::newRow("one printer: box and hint name it") << QStringList{"Label"} << "Label";
    // Without a default name the hint row is left out, so the dialog has one entry fewer.
    QTest::newRow("no default name, no hint") << QStringList{"Office"} << "";
}

void PrintSetupDialogTest::dialog_lays_out_its_rows()
{
    QFETCH(QStringList, names);
    QFETCH(QString, default_name);
    QWidget parent;
    // A document of 40 pages, given without a file or a marked region, so that neither the preview
    // nor the region entry appears.
    PrintSetupDialog dialog(&parent, names, default_name, {40, 16});

    QCOMPARE(dialog.windowTitle(), APP_NAME);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.parentWidget(), &parent);
    auto* box = qobject_cast<QVBoxLayout*>(dialog.layout());
    // QVERIFY leaves the test on failure, so the lines after each such check may use the pointer.
    QVERIFY(box);
    QCOMPARE(box->contentsMargins(), QMargins(18, 18, 18, 18));
    QCOMPARE(box->spacing(), 12);

    const QList<QObject*> items = layout_items(dialog);
    // The five entries are title, hint, options, default hint and buttons. Without a default name
    // the fourth is gone, which is why the buttons are fetched with last() and not by number.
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

    // The options, with the preview beside them when there is a file to preview (none here).
    auto* beside = qobject_cast<QHBoxLayout*>(items[2]);
    QVERIFY(beside);
    QCOMPARE(beside->count(), 1);
    QVERIFY(!dialog.preview);
    auto* form = qobject_cast<QFormLayout*>(beside->itemAt(0)->layout());
    QVERIFY(form);
    QCOMPARE(form->horizontalSpacing(), 10);
    QCOMPARE(form->verticalSpacing(), 10);
    // Counts the rows without a label and the hidden row of the page fault too. The row numbers
    // used below rest on this total, so a new row means renumbering them.
    QCOMPARE(form->rowCount(), 9);
    auto label_of = [form](int row) {
        // A row without a label has no item here, which is reported as an empty text.
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        return label ? qobject_cast<QLabel*>(label->widget())->text() : QString();
    };
    // A field's widgets, left to right (a button beside a box shares its row).
    auto field_of = [form](int row) {
        // The field is either one widget or a layout of several; both come back as a list, so one
        // comparison serves both forms.
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        QList<QWidget*> widgets;
        if (field->widget())
            return widgets << field->widget();
        for (int i = 0; i < field->layout()->count(); ++i)
            widgets << field->layout()->itemAt(i)->widget();
        return widgets;
    };
    QCOMPARE(label_of(0), QStringLiteral("Impressora / Printer:"));
    QCOMPARE(field_of(0), (QList<QWidget*>{dialog.printer_combo, dialog.btn_preferences}));
    QCOMPARE(dialog.btn_preferences->text(), QStringLiteral("Preferências / Preferences"));
    QCOMPARE(label_of(1), QStringLiteral("Cópias / Copies:"));
    QCOMPARE(field_of(1), QList<QWidget*>{dialog.copies_spin});
    QCOMPARE(label_of(2), QStringLiteral("Páginas / Pages:"));
    QCOMPARE(field_of(2), (QList<QWidget*>{dialog.pages_edit, dialog.btn_current_page}));
    QCOMPARE(dialog.pages_edit->text(), QString());
    QCOMPARE(dialog.pages_edit->placeholderText(), QStringLiteral("Todas / All"));
    QCOMPARE(dialog.btn_current_page->text(), QStringLiteral("Página atual / Current page"));
    // Under the fields, without labels: the hint, the page text's fault (hidden while there is
    // none) and the choice to turn pages, off for a printer never printed to.
    QCOMPARE(label_of(3), QString());
    // value(0) gives null for an empty list instead of reading past its end, and the next check
    // then reports it.
    auto* pages_hint = qobject_cast<QLabel*>(field_of(3).value(0));
    QVERIFY(pages_hint);
    QCOMPARE(pages_hint->text(), QStringLiteral("ex. / e.g. 1-3, 5, 8-"));
    QCOMPARE(pages_hint->objectName(), QStringLiteral("panelHint"));
    QCOMPARE(field_of(4), QList<QWidget*>{dialog.pages_error});
    // Asks the form and not the widget: the dialog has not been shown, so isVisible would be false
    // for every widget in it.
    QVERIFY(!form->isRowVisible(4));
    QCOMPARE(field_of(5), QList<QWidget*>{dialog.rotate_check});
    QCOMPARE(dialog.rotate_check->text(),
             QStringLiteral("Girar páginas para caber no papel / Rotate pages to fit the paper"));
    QVERIFY(!dialog.rotate_check->isChecked());
    // Under it the choice of crisp black and white, off on printers the toolkit does not know.
    QCOMPARE(field_of(6), QList<QWidget*>{dialog.crisp_check});
    QCOMPARE(
        dialog.crisp_check->text(),
        QStringLiteral(
            "Preto e branco nítido (impressoras de etiquetas) / Crisp black and white (label printers)"));
    QVERIFY(!dialog.crisp_check->isChecked());
    // What of each page prints: the whole page unless chosen otherwise; a marked region is offered
    // only by a tab that has one (none here).
    QCOMPARE(label_of(7), QStringLiteral("Área / Area:"));
    QCOMPARE(field_of(7), QList<QWidget*>{dialog.area_combo});
    QStringList areas;
    for (int i = 0; i < dialog.area_combo->count(); ++i)
        areas << dialog.area_combo->itemText(i);
    QCOMPARE(areas, (QStringList{"Página inteira / Whole page", "Metades / Halves",
                                 "Quartos (2 × 2) / Quarters (2 × 2)"}));
    QCOMPARE(dialog.area_combo->currentIndex(), 0);
    QCOMPARE(field_of(8), QList<QWidget*>{dialog.trim_check});
    QCOMPARE(dialog.trim_check->text(), QStringLiteral("Recortar margens em branco / Trim white margins"));
    QVERIFY(!dialog.trim_check->isChecked());

    QVERIFY(!dialog.printer_combo->isEditable());
    QCOMPARE(combo_items(dialog.printer_combo), names);
    QCOMPARE(dialog.printer_combo->currentIndex(), 0);
    QCOMPARE(dialog.selected_printer(), names.first());
    QCOMPARE(dialog.copies_spin->minimum(), 1);
    QCOMPARE(dialog.copies_spin->maximum(), 999);
    QCOMPARE(dialog.copies(), 1);
    // An empty list stands for every page, and an empty text box must give exactly that.
    QCOMPARE(dialog.page_options().pages, QList<int>{});

    if (!default_name.isEmpty()) {
        auto* default_hint = qobject_cast<QLabel*>(items[3]);
        QVERIFY(default_hint);
        QCOMPARE(default_hint->text(),
                 QStringLiteral("Padrão do Windows / Windows default: ") + default_name);
        QCOMPARE(default_hint->objectName(), QStringLiteral("panelHint"));
        QVERIFY(default_hint->wordWrap());
    }
    // Taken from the end because the default hint above it may be absent.
    auto* buttons = qobject_cast<QDialogButtonBox*>(items.last());
    QVERIFY(buttons);
    QCOMPARE(buttons->buttons().size(), 2);
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Imprimir / Print"));
    QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar / Cancel"));
}

void PrintSetupDialogTest::copies_stay_between_1_and_999()
{
    PrintSetupDialog dialog(nullptr, {QStringLiteral("Office")}, QStringLiteral("Office"), {1, 0});
    // The spin box clamps instead of refusing: 0 becomes 1, and 1000 below becomes 999.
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
    // The system knows the printer by this exact name, so a trimmed one might not be found.
    QTest::newRow("white space around a name is kept")
        << QStringList{"Office", " Label 4x6\t"} << 1 << " Label 4x6\t";
    // U+00A0 is a no-break space, which QString::trimmed would take off as well.
    QTest::newRow("Unicode white space is kept")
        << QStringList{QString::fromUtf8("Office\u00a0")} << 0 << QString::fromUtf8("Office\u00a0");
    // White space matters only when there is nothing else: three blanks count as no name, while
    // blanks around a name stay.
    QTest::newRow("blank entry gives no name") << QStringList{"Office", "   "} << 1 << "";
    // Index -1 is a combo box with nothing selected.
    QTest::newRow("empty list gives no name") << QStringList{} << -1 << "";
}

void PrintSetupDialogTest::selected_printer_is_the_name_as_listed()
{
    QFETCH(QStringList, names);
    QFETCH(int, chosen);
    QFETCH(QString, expected);
    PrintSetupDialog dialog(nullptr, names, QStringLiteral("Office"), {1, 0});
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
    // The printer and the copies are changed before Cancel is pressed, which shows that edits are
    // dropped and not returned.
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
    spool_three_printers(platform);
    platform.has_toolkit = true;
    platform.toolkit_list = {QStringLiteral("Brother")};
    // The window keeps using the platform, so the platform is declared first and outlives it.
    MainWindow window(platform);

    ModalResponder responder;
    QStringList offered;
    int ok_height = 0;
    // Queued before the question is asked, because _ask_print_options does not return until the
    // dialog has been answered.
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        // Inside the lambda a failed QVERIFY returns from the lambda only; the failure is
        // recorded, but the test function goes on.
        QVERIFY(dialog);
        offered = combo_items(dialog->printer_combo);
        // Measured while the dialog is open, with the window's styles in effect, and compared
        // after it has closed.
        ok_height = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->height();
        // The box is not editable, so setCurrentText selects the entry with exactly this text and
        // changes nothing if there is none.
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

    // One record means that the dialog came up alone, with no message box before or after it.
    QCOMPARE(responder.records().size(), 1);
    QCOMPARE(responder.records()[0].parent, &window);
    // The default comes first and the rest are sorted. The leading blank puts " Label 4x6 " ahead
    // of Brother, which comes from the toolkit's list and is merged with the spooler's names.
    QCOMPARE(offered, (QStringList{"Office", " Label 4x6 ", "Brother", "zebra"}));
    // The main window's style sheet reaches the dialog's buttons through their parent.
    QVERIFY(ok_height >= 42);
    // An empty expected name marks the rows where the caller must get nothing, so there are no
    // fields to compare.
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
    // The spooler lists a printer, but neither it nor the toolkit names a default. A list alone is
    // not enough for the dialog to open.
    platform.spooler_list = QStringList{QStringLiteral("Office")};
    platform.has_toolkit = true;
    MainWindow window(platform);

    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    responder.press(QStringLiteral("Cancelar / Cancel")); // would answer a dialog, if one came
    QVERIFY(!window._ask_print_options());

    // A single record proves that the second queued answer found no dialog to press.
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
    platform.has_spooler = true; // and it answers nothing, on Windows too
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("Office");
    platform.toolkit_list = {QStringLiteral("Office")};
    MainWindow window(platform);

    QList<QStringList> offered;
    ModalResponder responder;
    // Notes the names on offer before closing, since the combo box goes away with the dialog.
    auto cancel = [&](QWidget* modal) {
        offered << combo_items(qobject_cast<PrintSetupDialog*>(modal)->printer_combo);
        ModalResponder::click_button(modal, QStringLiteral("Cancelar / Cancel"));
    };
    responder.act(cancel);
    QVERIFY(!window._ask_print_options());
    // Changed while the window exists: the second question must show the new name, which a list
    // kept from the first attempt would not hold.
    platform.toolkit_list << QStringLiteral("Label");
    responder.act(cancel);
    QVERIFY(!window._ask_print_options());

    QCOMPARE(offered, (QList<QStringList>{{"Office"}, {"Office", "Label"}}));
}

void PrintSetupDialogTest::page_text_is_read_or_its_fault_shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page_count");
    QTest::addColumn<QList<int>>("pages"); // indices from 0; empty: every page
    QTest::addColumn<QString>("error");

    using L = QList<int>;
    // arg replaces every %1 at once, so the offending text appears in both languages.
    const auto not_a_page = [](const QString& written) {
        return QStringLiteral("\"%1\" não é um número de página nem um intervalo / \"%1\" is not a page "
                              "number or a range.")
            .arg(written);
    };
    // The page is passed as text because a refused number may be too long for any integer type.
    // The markers go by number and not by place: the first arg fills %1 although %2 comes earlier
    // in the sentence.
    const auto past_the_end = [](const QString& page, int count) {
        return QStringLiteral("A última página é a %2: não há página %1 / The last page is %2: there is no "
                              "page %1.")
            .arg(page)
            .arg(count);
    };
    const QString from_one = QStringLiteral("As páginas começam em 1 / Pages start at 1.");
    const QString missing = QStringLiteral(
        "Falta um número de página junto a uma vírgula / A page number is missing next to a comma.");

    QTest::newRow("empty: every page") << "" << 10 << L{} << "";
    QTest::newRow("blanks only: every page") << " \t " << 10 << L{} << "";
    // With 10 pages, 1-3 gives the indices 0, 1, 2, then 5 gives 4, and the open 8- runs to the
    // last page as 7, 8, 9.
    QTest::newRow("the hint's own example") << "1-3, 5, 8-" << 10 << L{0, 1, 2, 4, 7, 8, 9} << "";
    QTest::newRow("order as written") << "3,1" << 10 << L{2, 0} << "";
    // Repeats are kept, not merged: three mentions of page 5 print it three times.
    QTest::newRow("a page as often as written") << "5, 5,5" << 10 << L{4, 4, 4} << "";
    QTest::newRow("overlapping ranges kept whole") << "1-3,2-4" << 10 << L{0, 1, 2, 1, 2, 3} << "";
    QTest::newRow("blanks inside a range") << "  2 -  4 " << 10 << L{1, 2, 3} << "";
    QTest::newRow("a range of one page") << "7-7" << 10 << L{6} << "";
    QTest::newRow("the last page") << "10" << 10 << L{9} << "";
    QTest::newRow("open end on the last page") << "10-" << 10 << L{9} << "";
    QTest::newRow("open end of a one-page document") << "1 -" << 1 << L{0} << "";
    QTest::newRow("leading zeros") << "007" << 10 << L{6} << "";

    QTest::newRow("a word") << "abc" << 10 << L{} << not_a_page("abc");
    // One bad part refuses the whole text, so no pages are expected even though the 1 is good. The
    // message quotes the part without the blank before it.
    QTest::newRow("a word after a good page") << "1, dois" << 10 << L{} << not_a_page("dois");
    // A range may leave out its end but not its start, so this is no range at all.
    QTest::newRow("open start") << "-3" << 10 << L{} << not_a_page("-3");
    QTest::newRow("a sign") << "+2" << 10 << L{} << not_a_page("+2");
    QTest::newRow("a fraction") << "2.5" << 10 << L{} << not_a_page("2.5");
    QTest::newRow("two dashes") << "1-3-5" << 10 << L{} << not_a_page("1-3-5");
    QTest::newRow("a semicolon") << "1;3" << 10 << L{} << not_a_page("1;3");
    // U+0663 is the Arabic-Indic digit three. Unicode's digit test accepts it, so the reader has
    // to look for 0 to 9 itself.
    QTest::newRow("digits of another script")
        << QString::fromUtf8("\u0663") << 10 << L{} << not_a_page(QString::fromUtf8("\u0663"));
    QTest::newRow("page 0") << "0" << 10 << L{} << from_one;
    QTest::newRow("range from 0") << "0-3" << 10 << L{} << from_one;
    QTest::newRow("zeros only") << "000" << 10 << L{} << from_one;
    QTest::newRow("past the last page") << "11" << 10 << L{} << past_the_end("11", 10);
    // The message names the end that does not exist, 12, and not the range or its valid start.
    QTest::newRow("range past the last page") << "8-12" << 10 << L{} << past_the_end("12", 10);
    QTest::newRow("open end past the last page") << "11-" << 10 << L{} << past_the_end("11", 10);
    QTest::newRow("past a one-page document") << "2" << 1 << L{} << past_the_end("2", 1);
    // Twenty nines do not fit in 64 bits. The text is still a number, so it must be reported as
    // past the end, with all its digits, and not as something other than a page.
    QTest::newRow("a number past any integer")
        << "99999999999999999999" << 10 << L{} << past_the_end("99999999999999999999", 10);
    // The message offers the same range the right way round instead of swapping it silently.
    QTest::newRow("backwards")
        << "5-3" << 10 << L{}
        << "O intervalo 5-3 está invertido: escreva 3-5 / The range 5-3 runs backwards: write 3-5.";
    QTest::newRow("two commas") << "1,,3" << 10 << L{} << missing;
    QTest::newRow("trailing comma") << "1-3," << 10 << L{} << missing;
    QTest::newRow("a comma alone") << "," << 10 << L{} << missing;
    // All three parts are wrong in different ways. Reading goes from left to right and stops at
    // 12, so the 0 and the x are not mentioned.
    QTest::newRow("the first fault as written") << "12, 0, x" << 10 << L{} << past_the_end("12", 10);
}

void PrintSetupDialogTest::page_text_is_read_or_its_fault_shown()
{
    QFETCH(QString, text);
    QFETCH(int, page_count);
    QFETCH(QList<int>, pages);
    QFETCH(QString, error);

    QWidget parent;
    PrintSetupDialog dialog(&parent, {QStringLiteral("Office")}, QStringLiteral("Office"), {page_count, 0});
    dialog.show();
    // The checks below use isVisible, which is true only for widgets in a shown window, and the
    // Enter key needs the dialog on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* print = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    dialog.pages_edit->setFocus();
    dialog.pages_edit->insert(text); // as typed; keyClicks takes Latin-1 only

    QCOMPARE(dialog.pages_error->isVisible(), !error.isEmpty());
    QCOMPARE(dialog.pages_error->text(), error);
    QCOMPARE(print->isEnabled(), error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(dialog.page_options().pages, pages);
    // Nothing gets past a wrong text, not even Enter in the box.
    QTest::keyClick(dialog.pages_edit, Qt::Key_Return);
    // Enter accepts and closes the dialog when the text is good, and must leave it open when it is
    // not.
    QCOMPARE(dialog.isVisible(), !error.isEmpty());
    // A dialog that has not finished has result 0, the same value as Rejected. The visibility
    // check above is what tells a refused Enter from a closed dialog.
    QCOMPARE(dialog.result(), error.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (error.isEmpty())
        return;
    // Mended, the fault goes and Print comes back.
    dialog.pages_edit->clear();
    // The emptied box means every page, which is valid, so the message and the block on Print both
    // have to go without any other action.
    QVERIFY(!dialog.pages_error->isVisible());
    QVERIFY(print->isEnabled());
}

void PrintSetupDialogTest::current_page_of_the_tab_is_offered_and_printed()
{
    TestPlatform platform;
    platform.windows = true;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("Office");
    platform.toolkit_list = {QStringLiteral("Office")};
    MainWindow window(platform);
    window.add_pdf(make_pdf(dir_ + QStringLiteral("/forty.pdf"), QList<QSizeF>(40, QSizeF(432, 288))));
    window.current_tab()->go_to_page(16);
    // Where the view settles near the page asked for; anything but the first page tells.
    const int current = window.current_tab()->current_page();
    // The first page would prove nothing, since a button that ignored the view could also fill in
    // 1.
    QVERIFY(current > 0);

    ModalResponder responder;
    QString filled;
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        dialog->pages_edit->setText(QStringLiteral("41")); // past the tab's 40 pages: refused
        // isVisibleTo asks whether the message would show with the dialog, whatever the state of
        // the dialog itself.
        QVERIFY(dialog->pages_error->isVisibleTo(dialog));
        dialog->btn_current_page->click();
        filled = dialog->pages_edit->text();
        QVERIFY(!dialog->pages_error->isVisibleTo(dialog));
        dialog->copies_spin->setValue(2);
        ModalResponder::click_button(dialog, QStringLiteral("Imprimir / Print"));
    });
    const std::optional<PrintOptions> options = window._ask_print_options();

    // The box counts from 1 and the options from 0: with the view at index 16 the text is 17 and
    // the list holds 16.
    QCOMPARE(filled, QString::number(current + 1));
    QVERIFY(options);
    QCOMPARE(options->page_options.pages, QList<int>{current});
    QCOMPARE(options->copies, 2);
}

void PrintSetupDialogTest::rotation_is_remembered_per_printer_across_a_restart()
{
    // The expectations below start with every box unticked, so choices left by earlier tests have
    // to go.
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    // Names that hold the store's separators, and two that differ only in case: distinct printers.
    const QString label = QStringLiteral("\\\\print-server\\Label 4x6, Zebra/ZD420");
    TestPlatform platform;
    platform.windows = true;
    platform.has_spooler = true; // and it answers nothing, on Windows too
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("Office");
    // The default is listed first and so has index 0, which the walk through the printers below
    // relies on.
    platform.toolkit_list = {QStringLiteral("Office"), label, QStringLiteral("HP"), QStringLiteral("hp")};
    const QString page = make_pdf(dir_ + QStringLiteral("/rotate.pdf"), {a5_pt()});

    // Shows each printer in turn and notes whether the box is ticked for it; then picks `chosen`,
    // sets the box to `tick` and presses `button`.
    struct Visit {
        // What one opening of the dialog does once the ticks of all printers have been noted.
        QString chosen;
        bool tick;
        QString button;
    };
    const auto run = [&](MainWindow& window, const Visit& visit) {
        QMap<QString, bool> shown;
        // Read before the walk changes the printer. If no dialog comes up it stays empty, and
        // value_or(true) below then contradicts the unticked Office that every call expects.
        std::optional<bool> at_start;
        ModalResponder responder;
        responder.act([&](QWidget* modal) {
            auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
            at_start = dialog->rotate_check->isChecked();
            // Runs from the last entry to the first. The box opens on index 0, so each step, the
            // one back to Office included, really changes the printer and makes the dialog load
            // that printer's choice.
            for (int i = dialog->printer_combo->count() - 1; i >= 0; --i) {
                dialog->printer_combo->setCurrentIndex(i);
                shown.insert(dialog->printer_combo->currentText(), dialog->rotate_check->isChecked());
            }
            dialog->printer_combo->setCurrentText(visit.chosen);
            // Must follow the choice of printer, because selecting a printer sets the box to what
            // is remembered for it and would undo the tick.
            dialog->rotate_check->setChecked(visit.tick);
            ModalResponder::click_button(dialog, visit.button);
        });
        const std::optional<PrintOptions> options = window._ask_print_options();
        if (visit.button == QLatin1String("Imprimir / Print")) {
            // QVERIFY and QCOMPARE contain a plain return, which a lambda returning a map cannot
            // hold. Wrapping them in a void lambda makes them usable here.
            [&] {
                QVERIFY(options);
                QCOMPARE(options->printer, visit.chosen);
                QCOMPARE(options->page_options.rotate_to_fit, visit.tick);
            }();
        }
        // The dialog opens on the default printer, showing its own choice.
        shown.insert(QStringLiteral("(when opened)"), at_start.value_or(true));
        return shown;
    };
    const QString print = QStringLiteral("Imprimir / Print");
    // Office stands for two entries, since the dialog must open on it and show the same tick when
    // it is selected again.
    const auto expect = [&](bool office, bool label_on, bool upper, bool lower) {
        return QMap<QString, bool>{{QStringLiteral("(when opened)"), office},
                                   {QStringLiteral("Office"), office},
                                   {label, label_on},
                                   {"HP", upper},
                                   {"hp", lower}};
    };

    auto window = std::make_unique<MainWindow>(platform);
    window->add_pdf(page);
    // Each call returns the ticks as they were when the dialog opened, so the effect of a visit
    // shows in the next call: the label printer set here is expected as true one line below.
    QCOMPARE(run(*window, {label, true, print}), expect(false, false, false, false));
    QCOMPARE(run(*window, {"HP", true, print}), expect(false, true, false, false));
    // Cancelling keeps nothing.
    QCOMPARE(run(*window, {"Office", true, "Cancelar / Cancel"}), expect(false, true, true, false));

    // The old window is destroyed before the new one is made, so whatever the second one shows
    // must come from the stored settings.
    window.reset();
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).sync();
    window = std::make_unique<MainWindow>(platform);
    window->add_pdf(page);
    // HP is still ticked on opening and is unticked by this visit. The next call then sees it off,
    // while the label printer keeps its tick.
    QCOMPARE(run(*window, {"HP", false, print}), expect(false, true, true, false));
    QCOMPARE(run(*window, {"Office", false, print}), expect(false, true, false, false));
    // The last folder used stays beside it.
    QCOMPARE(QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).value("last_dir").toString(), dir_);
}

void PrintSetupDialogTest::preferences_open_for_the_printer_chosen_in_the_box_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("start_fails");
    // An int, so that the enum needs no metatype of its own; NoIcon doubles as the sign that no
    // message box is expected.
    QTest::addColumn<int>("icon"); // QMessageBox::NoIcon: no box
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("started");

    // The system folder the platform will answer, with the program's name added, so the full path
    // is expected and no search by name.
    const QString rundll32 = QStringLiteral("C:\\Windows\\system32\\rundll32.exe");
    QTest::newRow("the chosen printer, not the default")
        << true << "zebra" << false << int(QMessageBox::NoIcon) << ""
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", "zebra"};
    // The name is one argument of its own, so its blanks need no quoting and must arrive
    // unchanged.
    QTest::newRow("the name exactly as listed")
        << true << " Label 4x6 " << false << int(QMessageBox::NoIcon) << ""
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", " Label 4x6 "};
    QTest::newRow("the default when it is chosen")
        << true << "Office" << false << int(QMessageBox::NoIcon) << ""
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", "Office"};
    // The attempt is recorded even though it fails, so the command is expected here too. The last
    // line of the message is the platform's own reason.
    QTest::newRow("start refused")
        << true << "zebra" << true << int(QMessageBox::Critical)
        << "Não foi possível abrir as preferências da impressora selecionada / Could not open the selected "
           "printer's preferences.\n\nstart refused by the test"
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", "zebra"};
    // Nothing may be started in this case, hence the empty command list beside the warning.
    QTest::newRow("not Windows: as the main window's button")
        << false << "zebra" << false << int(QMessageBox::Warning)
        << "Este botão foi preparado para Windows / This button was prepared for Windows." << QStringList{};
}

void PrintSetupDialogTest::preferences_open_for_the_printer_chosen_in_the_box()
{
    QFETCH(bool, windows);
    QFETCH(QString, chosen);
    QFETCH(bool, start_fails);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QStringList, started);

    TestPlatform platform;
    platform.windows = windows;
    spool_three_printers(platform);
    platform.answers_system_folder = true;
    platform.system_folder_answer = QStringLiteral("C:\\Windows\\system32");
    // Commands are recorded for the comparison at the end, so no preferences window opens during
    // the test.
    platform.capture_detached = true;
    platform.detached_start_fails = start_fails;
    MainWindow window(platform);

    ModalResponder responder;
    // Set by the queued reaction and kept for the parent check after the question has returned.
    PrintSetupDialog* dialog = nullptr;
    bool dialog_open_after = false;
    responder.act([&](QWidget* modal) {
        dialog = qobject_cast<PrintSetupDialog*>(modal);
        QVERIFY(dialog);
        dialog->printer_combo->setCurrentText(chosen);
        // Later, from the dialog's own loop: a box the button raises is then answered in turn.
        QTimer::singleShot(0, dialog, [&] {
            dialog->btn_preferences->click();
            // Read after click has returned, and so after any message box it raised has been
            // answered.
            dialog_open_after = dialog->isVisible();
            dialog->reject();
        });
    });
    // Queued second, for the second modal window: the dialog comes first and the message box out
    // of it.
    if (icon != QMessageBox::NoIcon)
        responder.press(QStringLiteral("OK"));
    QVERIFY(!window._ask_print_options());

    // The dialog stays open: the preferences run in their own process beside it.
    QVERIFY(dialog_open_after);
    QCOMPARE(responder.records().size(), icon == QMessageBox::NoIcon ? 1 : 2);
    if (icon != QMessageBox::NoIcon) {
        const ModalRecord& box = responder.records()[1];
        QCOMPARE(int(box.icon), icon);
        QCOMPARE(box.title, APP_NAME);
        QCOMPARE(box.text, text);
        // Only the address is compared, since the dialog has closed by now. The box must belong to
        // the dialog and not to the main window behind it.
        QCOMPARE(box.parent, static_cast<QWidget*>(dialog));
    }
    QCOMPARE(platform.detached_command_lines(), started);
}

void PrintSetupDialogTest::area_and_trim_are_remembered_per_printer_across_a_restart()
{
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    const QStringList names{"Office", "zebra", "Brother"};
    // Three pages like the plain document used below, but with a marked region, which adds the
    // region entry to the area box.
    const DocumentPages marked{3, 0, QString(), QRectF(0, 0, 283, 425)};
    const auto choose = [&](const DocumentPages& document, const QString& printer, AreaChoice area,
                            bool trim) {
        QWidget parent;
        PrintSetupDialog dialog(&parent, names, "Office", document);
        // The printer comes first, because choosing it loads its remembered area and trim over
        // whatever the widgets hold.
        dialog.printer_combo->setCurrentText(printer);
        // Found by value and not by position, as the region entry is there only for a document
        // that has one.
        dialog.area_combo->setCurrentIndex(dialog.area_combo->findData(int(area)));
        dialog.trim_check->setChecked(trim);
        // Accepting is what stores the choices, and it works without showing the dialog.
        dialog.accept();
    };
    // What a dialog shows for each printer: the area's text and whether trim is ticked.
    const auto shown = [&](const DocumentPages& document) {
        QWidget parent;
        PrintSetupDialog dialog(&parent, names, "Office", document);
        QStringList out;
        for (const QString& name : names) {
            // Looks only and never accepts, so reading the choices leaves the store as it was.
            dialog.printer_combo->setCurrentText(name);
            out << name + ": " + dialog.area_combo->currentText() +
                       (dialog.trim_check->isChecked() ? " + trim" : "");
        }
        return out;
    };
    choose({3, 0}, "zebra", AreaChoice::quarters, true);
    choose(marked, "Brother", AreaChoice::region, false);
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).sync();

    // A later run: each printer shows its own; a marked region only where the tab has one.
    QCOMPARE(shown(marked), (QStringList{"Office: Página inteira / Whole page",
                                         "zebra: Quartos (2 × 2) / Quarters (2 × 2) + trim",
                                         "Brother: Região marcada / Marked region"}));
    // Brother's stored region cannot be offered here, so the box falls back to the whole page. The
    // quarters of zebra need no region and still show.
    QCOMPARE(shown({3, 0}), (QStringList{"Office: Página inteira / Whole page",
                                         "zebra: Quartos (2 × 2) / Quarters (2 × 2) + trim",
                                         "Brother: Página inteira / Whole page"}));
    // Back to the whole page, untrimmed: nothing of it is kept.
    choose({3, 0}, "zebra", AreaChoice::whole, false);
    choose(marked, "Brother", AreaChoice::whole, false);
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    // With the last printer back at its default the keys themselves must be gone, not merely hold
    // empty values.
    QVERIFY(!settings.contains("print_area"));
    QVERIFY(!settings.contains("trim_margins"));
}

void PrintSetupDialogTest::preview_says_how_the_first_sheet_prints_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<AreaChoice>("area");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("position");
    const QSizeF label(288, 432);
    QTest::newRow("a 4 x 6 in label on its stock")
        << label << AreaChoice::whole << false << 1
        << "Tamanho real (100 %) / True size (100 %) · 1 folha / 1 sheet"
        << "1 / 1";
    // A4 is about 595 x 842 pt and the paper 288 x 432 pt. The width allows 288 / 595 = 48.4 % and
    // the height 51.3 %; the smaller one counts.
    QTest::newRow("an A4 page on 4 x 6 in stock")
        << a4_pt() << AreaChoice::whole << false << 1
        << "Reduzida para 48 % para caber / Shrunk to 48 % to fit · 1 folha / 1 sheet"
        << "1 / 1";
    // Turned, the page is exactly the size of the paper, so the line mentions the turn and no
    // percentage.
    QTest::newRow("a 6 x 4 in label turned") << label.transposed() << AreaChoice::whole << true << 1
                                             << "Girada para caber / Turned to fit · 1 folha / 1 sheet"
                                             << "1 / 1";
    // Half of an A4 page is 595 x 421 pt and lies on its side. Turned to 421 x 595 it fits at 288
    // / 421 = 68.4 %, where the height would allow 72.6 %.
    QTest::newRow("an A4 page in halves, each turned")
        << a4_pt() << AreaChoice::halves << true << 1
        << "Girada e reduzida para 68 % para caber / Turned and shrunk to 68 % to fit · 2 folhas / 2 sheets"
        << "1 / 2";
    // A quarter is about 298 x 421 pt, and 288 / 298 gives 96.8 %, shown as 96: the figure is cut,
    // not rounded up. Four quarters in two copies make 8 sheets, while the position counts the 4
    // different ones.
    QTest::newRow("an A4 page in quarters, two copies")
        << a4_pt() << AreaChoice::quarters << false << 2
        << "Reduzida para 96 % para caber / Shrunk to 96 % to fit · 8 folhas / 8 sheets"
        << "1 / 4";
}

void PrintSetupDialogTest::preview_says_how_the_first_sheet_prints()
{
    QFETCH(QSizeF, page);
    QFETCH(AreaChoice, area);
    QFETCH(bool, rotate);
    QFETCH(int, copies);
    QFETCH(QString, line);
    QFETCH(QString, position);
    // Without this a rotation or area remembered for zebra could be in force before the row sets
    // its own.
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    const QString file = make_pdf(dir_ + QStringLiteral("/preview.pdf"), {page});
    QWidget parent;
    PrintSetupDialog dialog(&parent, {"zebra"}, "zebra", {1, 0, file});
    QVERIFY(dialog.preview);
    // The paper of a 203-dpi label printer with 4 x 6 in stock.
    dialog.set_paper_source([](const QString&) -> std::optional<PreviewPaper> {
        // A PDF printer gives the same paper on every machine, so the percentages do not depend on
        // installed printers.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(203);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(4, 6), QPageSize::Inch), QPageLayout::Portrait,
                                          QMarginsF(), QPageLayout::Millimeter));
        return preview_paper(printer);
    });
    // Each change is followed at once; the line ends up saying what the last choice prints.
    dialog.area_combo->setCurrentIndex(dialog.area_combo->findData(int(area)));
    dialog.rotate_check->setChecked(rotate);
    dialog.copies_spin->setValue(copies);
    // The sheet is not ready when the setters return. This keeps the event loop running until it
    // is, and only then are the labels read.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.preview->settled(), 30000);
    QCOMPARE(dialog.preview->text_line->text(), line);
    QCOMPARE(dialog.preview->position_label->text(), position);
    QVERIFY(!dialog.preview->btn_previous->isEnabled());
    // Rows with more than one sheet also step forward once: index 1 is the second sheet, from
    // which the way back must be open.
    if (position != QLatin1String("1 / 1")) {
        QVERIFY(dialog.preview->btn_next->isEnabled());
        dialog.preview->btn_next->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.preview->settled(), 30000);
        QCOMPARE(dialog.preview->sheet_index(), 1);
        QVERIFY(dialog.preview->btn_previous->isEnabled());
    }
}

namespace {

// Whether any pixel of image has colour (its red, green and blue not all equal), and whether any is
// dark enough to be the fixture's drawing rather than paper.
bool has_colour(const QImage& image)
{
    // One known format for the pixel reads below, whatever format the preview's image has.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    return false;
}

bool has_drawing(const QImage& image)
{
    // Red also turns into a grey below 160, so the logo block counts as drawing in colour and in
    // grey alike.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) < 160)
                return true;
    return false;
}

} // namespace

void PrintSetupDialogTest::preview_prints_in_the_ink_of_the_printer_and_choice()
{
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    // A 4 x 6 in label: a red logo block and a black bar.
    const QString file =
        write_raw_pdf(dir_ + QStringLiteral("/colour_label.pdf"),
                      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Contents 4 0 R>>",
                       pdf_stream("1 0 0 rg 40 300 120 80 re f 0 g 40 100 200 40 re f")});
    QWidget parent;
    PrintSetupDialog dialog(&parent, {"Office", "zebra"}, "Office", {1, 0, file});
    QVERIFY(dialog.preview);
    // Office prints colour; zebra, a 203-dpi label printer, does not.
    dialog.set_paper_source([](const QString& name) -> std::optional<PreviewPaper> {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(203);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(4, 6), QPageSize::Inch), QPageLayout::Portrait,
                                          QMarginsF(), QPageLayout::Millimeter));
        PreviewPaper paper = preview_paper(printer);
        paper.printer_has_colour = name != QLatin1String("zebra");
        return paper;
    });
    // The two choices to make, and whether the sheet must then show colour.
    struct Step {
        const char* printer;
        bool crisp;
        bool coloured;
    };
    // Each change re-renders the sheet in the ink the job would use: crisp and a printer without
    // colour never show colour, and colour comes back when both are undone.
    for (const Step& step :
         {Step{"Office", false, true}, Step{"Office", true, false}, Step{"Office", false, true},
          Step{"zebra", false, false}, Step{"zebra", true, false}, Step{"Office", false, true}}) {
        const QString where = QStringLiteral("%1, crisp %2").arg(step.printer).arg(step.crisp);
        // Printer first, then crisp: a change of printer brings its own crisp setting, which the
        // next line must override.
        dialog.printer_combo->setCurrentText(step.printer);
        dialog.crisp_check->setChecked(step.crisp);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.preview->settled(), 30000);
        const QImage& image = dialog.preview->sheet_image();
        // Checked before the colour, because a blank sheet has no colour either and would pass the
        // steps that expect none.
        QVERIFY2(has_drawing(image), qPrintable(where));
        QVERIFY2(has_colour(image) == step.coloured, qPrintable(where));
    }
}

void PrintSetupDialogTest::preview_asks_the_printer_whether_it_prints_colour()
{
    // The answer about colour comes from real print queues, so the test has no meaning without a
    // scheduler.
    if (!cups_scheduler_answers())
        QSKIP("no CUPS scheduler (scripts/start-cups)");
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
    const QString file =
        write_raw_pdf(dir_ + QStringLiteral("/colour_page.pdf"),
                      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 1/Kids[3 0 R]>>",
                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 288 432]/Contents 4 0 R>>",
                       pdf_stream("1 0 0 rg 40 300 120 80 re f 0 g 40 100 200 40 re f")});
    // The real queues: cups-pdf prints colour, the label queue's PPD says it does not.
    TestPlatform platform;
    platform.has_spooler = true;
    platform.spooler_default = QStringLiteral("quillet-pdf");
    // Only the list of names is supplied here; they are those of real queues, and what these can
    // print is asked of CUPS.
    platform.spooler_list = QStringList{QStringLiteral("quillet-pdf"), QStringLiteral("quillet-label")};
    ModalResponder responder;
    // One entry for each look at the sheet. Comparing the whole list after the dialog has closed
    // shows the full sequence when one entry is wrong.
    QStringList seen;
    responder.act([&](QWidget* modal) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(modal);
        // Leaves the list empty, which fails the comparison at the end.
        if (!dialog || !dialog->preview)
            return;
        // An empty crisp value leaves the box as the dialog sets it for the printer, so the entry
        // also records that default.
        const auto look = [&](const QString& printer, std::optional<bool> crisp) {
            dialog->printer_combo->setCurrentText(printer);
            if (crisp)
                dialog->crisp_check->setChecked(*crisp);
            // qWaitFor returns its result instead of leaving the function, so a timeout becomes an
            // entry in the list and the dialog is still closed.
            if (!QTest::qWaitFor([&] { return dialog->preview->settled(); }, 30000)) {
                seen << printer + QStringLiteral(": never settled");
                return;
            }
            const QImage& image = dialog->preview->sheet_image();
            seen << printer + (dialog->crisp_check->isChecked() ? QStringLiteral(" crisp") : QString()) +
                        (!has_drawing(image) ? QStringLiteral(": blank")
                         : has_colour(image) ? QStringLiteral(": colour")
                                             : QStringLiteral(": grey"));
        };
        look(QStringLiteral("quillet-pdf"), std::nullopt);
        look(QStringLiteral("quillet-label"), std::nullopt); // crisp by default on a label printer
        // With crisp turned off the sheet must stay grey, which leaves the printer's own answer as
        // the reason for it.
        look(QStringLiteral("quillet-label"), false);
        look(QStringLiteral("quillet-pdf"), std::nullopt);
        ModalResponder::click_button(dialog, QStringLiteral("Cancelar / Cancel"));
    });
    QWidget parent;
    // Called without a main window, with the document given directly. The reaction ends with
    // Cancel, so nothing may be returned.
    QVERIFY(!_ask_print_options(platform, &parent, {1, 0, file}));
    QCOMPARE(seen, (QStringList{"quillet-pdf: colour", "quillet-label crisp: grey", "quillet-label: grey",
                                "quillet-pdf: colour"}));
}

QTEST_MAIN(PrintSetupDialogTest)
#include "test_print_setup_dialog.moc"
