#include "printing/print_setup_dialog.h"

#include "app/failure.h"
#include "app/version.h"
#include "printing/printer_discovery.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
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

} // namespace

PrintSetupDialog::PrintSetupDialog(QWidget* parent, const QStringList& printer_names,
                                   const QString& default_name)
    : QDialog(parent)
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
    copies_spin = new QSpinBox();
    copies_spin->setRange(1, 999);
    copies_spin->setValue(1);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->addRow(QStringLiteral("Impressora / Printer:"), printer_combo);
    form->addRow(QStringLiteral("Cópias / Copies:"), copies_spin);
    layout->addLayout(form);

    if (!default_name.isEmpty())
        layout->addWidget(hint_label(QStringLiteral("Padrão do Windows / Windows default: ") + default_name));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Imprimir / Print"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar / Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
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

std::optional<PrintOptions> _ask_print_options(const Platform& platform, QWidget* parent)
{
    PrinterList printers;
    try {
        printers = _available_printers(platform);
    } catch (const Failure& failure) {
        QMessageBox::critical(parent, APP_NAME, failure.message());
        return std::nullopt;
    }

    PrintSetupDialog dialog(parent, printers.names, printers.default_name);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    PrintOptions options;
    options.printer = dialog.selected_printer();
    if (options.printer.isEmpty())
        options.printer = printers.default_name;
    options.copies = dialog.copies();
    return options;
}

} // namespace quillet
