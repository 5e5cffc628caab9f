#include "printing/print_setup_dialog.h"

#include "app/failure.h"
#include "app/version.h"
#include "platform/platform.h"
#include "printing/area_choices.h"
#include "printing/page_ranges.h"
#include "printing/print_job.h"
#include "printing/print_preview.h"
#include "printing/printer_choices.h"
#include "printing/printer_discovery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quillet {

namespace {

QLabel* hint_label(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("panelHint"));
    label->setWordWrap(true);
    return label;
}

// A field with a button beside it, in one form row.
QHBoxLayout* field_with_button(QWidget* field, QPushButton* button)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(field, 1);
    row->addWidget(button);
    return row;
}

} // namespace

PrintSetupDialog::PrintSetupDialog(QWidget* parent, const QStringList& printer_names,
                                   const QString& default_name, DocumentPages document)
    : QDialog(parent), default_name_(default_name), document_(document)
{
    setWindowTitle(APP_NAME);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Impressão / Print"));
    title->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(title);
    layout->addWidget(hint_label(QStringLiteral(
        "Escolha a impressora e a quantidade de cópias / Choose the printer and number of copies")));

    printer_combo = new QComboBox();
    printer_combo->setEditable(false);
    printer_combo->addItems(printer_names);
    printer_combo->setCurrentIndex(printer_names.isEmpty() ? -1 : 0);
    btn_preferences = new QPushButton(QStringLiteral("Preferências / Preferences"));
    btn_preferences->setObjectName(QStringLiteral("gearButton"));
    copies_spin = new QSpinBox();
    copies_spin->setRange(1, 999);
    copies_spin->setValue(1);
    pages_edit = new QLineEdit();
    pages_edit->setPlaceholderText(QStringLiteral("Todas / All"));
    btn_current_page = new QPushButton(QStringLiteral("Página atual / Current page"));
    btn_current_page->setEnabled(document_.count > 0);
    pages_error = new QLabel();
    pages_error->setObjectName(QStringLiteral("fieldError"));
    pages_error->setWordWrap(true);
    rotate_check =
        new QCheckBox(QStringLiteral("Girar páginas para caber no papel / Rotate pages to fit the paper"));
    rotate_check->setToolTip(QStringLiteral(
        "Uma página que não cabe no papel e fica maior girada é girada 90° no sentido horário / A page "
        "that does not fit the paper and prints larger turned is turned 90° clockwise"));
    crisp_check = new QCheckBox(QStringLiteral(
        "Preto e branco nítido (impressoras de etiquetas) / Crisp black and white (label printers)"));
    crisp_check->setToolTip(QStringLiteral(
        "O Quillet faz o preto e branco: códigos de barras e digitalizações nítidos, cinza pontilhado pelo "
        "Quillet / Quillet makes the black and white: sharp barcodes and scans, grey dithered by Quillet"));

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->addRow(QStringLiteral("Impressora / Printer:"), field_with_button(printer_combo, btn_preferences));
    form->addRow(QStringLiteral("Cópias / Copies:"), copies_spin);
    form->addRow(QStringLiteral("Páginas / Pages:"), field_with_button(pages_edit, btn_current_page));
    // Under the fields, beside no label.
    const auto add_under = [form](QWidget* widget) {
        const int row = form->rowCount();
        form->setWidget(row, QFormLayout::FieldRole, widget);
        return row;
    };
    add_under(hint_label(QStringLiteral("ex. / e.g. 1-3, 5, 8-")));
    error_row_ = add_under(pages_error);
    add_under(rotate_check);
    add_under(crisp_check);

    area_combo = new QComboBox();
    area_combo->addItem(QStringLiteral("Página inteira / Whole page"), int(AreaChoice::whole));
    if (document_.marked_region)
        area_combo->addItem(QStringLiteral("Região marcada / Marked region"), int(AreaChoice::region));
    area_combo->addItem(QStringLiteral("Metades / Halves"), int(AreaChoice::halves));
    area_combo->addItem(QStringLiteral("Quartos (2 × 2) / Quarters (2 × 2)"), int(AreaChoice::quarters));
    trim_check = new QCheckBox(QStringLiteral("Recortar margens em branco / Trim white margins"));
    trim_check->setToolTip(QStringLiteral(
        "Cada área é cortada ao seu conteúdo, com 1 mm em volta; uma área em branco não é impressa / Each "
        "area is cut to its content, with 1 mm around it; a blank area is not printed"));
    form->addRow(QStringLiteral("Área / Area:"), area_combo);
    add_under(trim_check);

    // The preview stands beside the options.
    auto* options_and_preview = new QHBoxLayout();
    options_and_preview->setSpacing(18);
    options_and_preview->addLayout(form, 1);
    if (!document_.file_path.isEmpty()) {
        preview = new PrintPreview();
        options_and_preview->addWidget(preview);
    }
    layout->addLayout(options_and_preview);
    form_ = form;

    if (!default_name.isEmpty())
        layout->addWidget(hint_label(QStringLiteral("Padrão do Windows / Windows default: ") + default_name));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    btn_print_ = buttons->button(QDialogButtonBox::Ok);
    btn_print_->setText(QStringLiteral("Imprimir / Print"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar / Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(btn_preferences, &QPushButton::clicked, this,
            [this] { Q_EMIT preferences_requested(chosen_or_default()); });
    connect(btn_current_page, &QPushButton::clicked, this,
            [this] { pages_edit->setText(QString::number(document_.current + 1)); });
    connect(pages_edit, &QLineEdit::textChanged, this, &PrintSetupDialog::check_pages);
    connect(printer_combo, &QComboBox::currentIndexChanged, this, &PrintSetupDialog::show_remembered);
    connect(printer_combo, &QComboBox::currentIndexChanged, this, &PrintSetupDialog::show_remembered_area);
    show_remembered();
    show_remembered_area();
    check_pages();

    connect(printer_combo, &QComboBox::currentIndexChanged, this, &PrintSetupDialog::update_preview);
    connect(copies_spin, &QSpinBox::valueChanged, this, &PrintSetupDialog::update_preview);
    connect(pages_edit, &QLineEdit::textChanged, this, &PrintSetupDialog::update_preview);
    connect(area_combo, &QComboBox::currentIndexChanged, this, &PrintSetupDialog::update_preview);
    connect(trim_check, &QCheckBox::toggled, this, &PrintSetupDialog::update_preview);
    connect(rotate_check, &QCheckBox::toggled, this, &PrintSetupDialog::update_preview);
    connect(crisp_check, &QCheckBox::toggled, this, &PrintSetupDialog::update_preview);
}

void PrintSetupDialog::show_remembered_area()
{
    const QString printer = chosen_or_default();
    // A remembered marked region falls back to the whole page in a tab that has none.
    const int index = area_combo->findData(int(remembered_area(printer)));
    area_combo->setCurrentIndex(std::max(0, index));
    trim_check->setChecked(remembered_trim(printer));
}

void PrintSetupDialog::set_paper_source(PaperSource source)
{
    paper_source_ = std::move(source);
    papers_.clear();
    update_preview();
}

void PrintSetupDialog::update_preview()
{
    if (!preview || !paper_source_)
        return;
    const PageRanges pages = parse_page_ranges(pages_edit->text(), document_.count);
    if (!pages.error.isEmpty())
        return; // the error under the box says it; the last good sheet stays until it is mended
    const QString printer = chosen_or_default();
    if (!papers_.contains(printer))
        papers_.insert(printer, paper_source_(printer));
    const std::optional<PreviewPaper> paper = papers_.value(printer);
    if (!paper) {
        preview->show_nothing(QStringLiteral(
            "Sem prévia: a impressora não respondeu / No preview: the printer did not answer"));
        return;
    }
    PreviewRequest request;
    request.file_path = document_.file_path;
    request.pages = pages.pages;
    request.area = page_options().area;
    request.rotate_to_fit = rotate_check->isChecked();
    request.copies = copies_spin->value();
    request.paper = *paper;
    PageOptions job = page_options();
    job.printer_has_colour = paper->printer_has_colour;
    request.ink = job_ink(job);
    preview->show_request(request);
}

// Each printer keeps its own choices: a label printer turns its pages, the office printer not.
void PrintSetupDialog::show_remembered()
{
    const QString name = chosen_or_default();
    rotate_check->setChecked(remembered_rotate_to_fit(name));
    crisp_check->setChecked(remembered_crisp_black_and_white(name, crisp_default_ && crisp_default_(name)));
}

void PrintSetupDialog::set_crisp_default(std::function<bool(const QString&)> by_default)
{
    crisp_default_ = std::move(by_default);
    show_remembered();
}

QString PrintSetupDialog::selected_printer() const
{
    // Trimmed only to tell a blank entry: the printer is found by its exact name.
    const QString name = printer_combo->currentText();
    return name.trimmed().isEmpty() ? QString() : name;
}

int PrintSetupDialog::copies() const
{
    return copies_spin->value();
}

PageOptions PrintSetupDialog::page_options() const
{
    AreaOptions area;
    area.choice = AreaChoice(area_combo->currentData().toInt());
    if (area.choice == AreaChoice::region)
        area.region = document_.marked_region.value_or(QRectF());
    area.trim = trim_check->isChecked();
    PageOptions options;
    options.pages = parse_page_ranges(pages_edit->text(), document_.count).pages;
    options.rotate_to_fit = rotate_check->isChecked();
    options.area = area;
    options.crisp_black_and_white = crisp_check->isChecked();
    return options;
}

QString PrintSetupDialog::chosen_or_default() const
{
    const QString name = selected_printer();
    return name.isEmpty() ? default_name_ : name;
}

void PrintSetupDialog::check_pages()
{
    const QString error = parse_page_ranges(pages_edit->text(), document_.count).error;
    pages_error->setText(error);
    form_->setRowVisible(error_row_, !error.isEmpty());
    btn_print_->setEnabled(error.isEmpty());
}

void PrintSetupDialog::accept()
{
    if (!parse_page_ranges(pages_edit->text(), document_.count).error.isEmpty())
        return;
    remember_rotate_to_fit(chosen_or_default(), rotate_check->isChecked());
    remember_area(chosen_or_default(), AreaChoice(area_combo->currentData().toInt()),
                  trim_check->isChecked());
    remember_crisp_black_and_white(chosen_or_default(), crisp_check->isChecked());
    QDialog::accept();
}

std::optional<PrintOptions> _ask_print_options(Platform& platform, QWidget* parent, DocumentPages document)
{
    PrinterList printers;
    try {
        printers = _available_printers(platform);
    } catch (const Failure& failure) {
        QMessageBox::critical(parent, APP_NAME, failure.message());
        return std::nullopt;
    }

    PrintSetupDialog dialog(parent, printers.names, printers.default_name, document);
    dialog.set_crisp_default(
        [&platform](const QString& name) { return crisp_black_and_white_by_default(platform, name); });
    // The chosen printer's own settings; the job then starts from what the user set there, as the
    // printer object loads them when it is made.
    QObject::connect(&dialog, &PrintSetupDialog::preferences_requested, &dialog,
                     [&](const QString& name) { open_printer_preferences(platform, &dialog, name); });
    // The preview places sheets on the printer object the job would make.
    dialog.set_paper_source([&platform](const QString& name) -> std::optional<PreviewPaper> {
        try {
            const std::unique_ptr<QPrinter> printer = _printer(platform, name);
            PreviewPaper paper = preview_paper(*printer);
            paper.printer_has_colour = platform.printer_has_colour(printer->printerName()).value_or(true);
            return paper;
        } catch (const Failure&) {
            return std::nullopt;
        }
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    PrintOptions options;
    options.printer = dialog.selected_printer();
    if (options.printer.isEmpty())
        options.printer = printers.default_name;
    options.copies = dialog.copies();
    options.page_options = dialog.page_options();
    return options;
}

} // namespace quillet
