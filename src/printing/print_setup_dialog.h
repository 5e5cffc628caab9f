#pragma once

#include "printing/print_options.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QSpinBox;

namespace quillet {

class Platform;

// Printer and number of copies, asked before every print. It has no style of its own: the main
// window's style sheet reaches it through its parent.
class PrintSetupDialog : public QDialog {
    Q_OBJECT

public:
    PrintSetupDialog(QWidget* parent, const QStringList& printer_names, const QString& default_name);

    // The chosen printer's name exactly as listed; empty when the entry is blank.
    QString selected_printer() const;
    int copies() const;

    QComboBox* printer_combo = nullptr;
    QSpinBox* copies_spin = nullptr;
};

// Gathers the printer list and runs the dialog: the choice, or nullopt when the user cancels or no
// list can be made (reported in a critical box).
std::optional<PrintOptions> _ask_print_options(const Platform& platform, QWidget* parent);

} // namespace quillet
