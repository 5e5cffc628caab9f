#pragma once

#include "printing/page_placement.h"
#include "printing/print_options.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillet {

class Platform;
class PrintPreview;

// Printer, copies, pages and whether pages are turned to fit, asked before every print. It has no
// style of its own: the main window's style sheet reaches it through its parent.
class PrintSetupDialog : public QDialog {
    Q_OBJECT

public:
    PrintSetupDialog(QWidget* parent, const QStringList& printer_names, const QString& default_name,
                     DocumentPages document);

    // The chosen printer's name exactly as listed; empty when the entry is blank.
    QString selected_printer() const;
    int copies() const;
    // The pages typed, checked against the document; pages empty for every page.
    PageOptions page_options() const;

    // Print stays disabled while the page text is wrong, so this only refuses what the button would.
    void accept() override;

    // Whether crisp black and white is on for a printer never printed to (off for every printer
    // until this is set); the box then shows the chosen printer's remembered choice or this.
    void set_crisp_default(std::function<bool(const QString&)> by_default);

    QComboBox* printer_combo = nullptr;
    QPushButton* btn_preferences = nullptr;
    QSpinBox* copies_spin = nullptr;
    QLineEdit* pages_edit = nullptr;
    QPushButton* btn_current_page = nullptr;
    QLabel* pages_error = nullptr;
    QCheckBox* rotate_check = nullptr;
    QCheckBox* crisp_check = nullptr;
    QComboBox* area_combo = nullptr; // items carry their AreaChoice as data
    QCheckBox* trim_check = nullptr;
    PrintPreview* preview = nullptr; // only with a file to preview

    // Where the preview finds a printer's paper and grid; nullopt when the printer cannot be made.
    using PaperSource = std::function<std::optional<PreviewPaper>(const QString& printer_name)>;
    void set_paper_source(PaperSource source);

Q_SIGNALS:
    // The Preferences button, for the printer chosen in the box (the default when it is blank).
    void preferences_requested(const QString& printer_name);

private:
    void check_pages();
    QString chosen_or_default() const;
    void show_remembered();
    void show_remembered_area();
    void update_preview();

    std::function<bool(const QString&)> crisp_default_;
    QString default_name_;
    QFormLayout* form_ = nullptr;
    int error_row_ = 0;
    DocumentPages document_;
    QPushButton* btn_print_ = nullptr;
    PaperSource paper_source_;
    QHash<QString, std::optional<PreviewPaper>> papers_;
};

// Gathers the printer list and runs the dialog for document: the choice, or nullopt when the user
// cancels or no list can be made (reported in a critical box). The Preferences button opens the
// chosen printer's own settings through platform.
std::optional<PrintOptions> _ask_print_options(Platform& platform, QWidget* parent, DocumentPages document);

} // namespace quillet
