#pragma once

#include <QMessageBox>
#include <QString>

class QProgressDialog;
class QWidget;

namespace quillet {

// The update commands' progress dialog: titled with the program's name, no cancel button, shown
// at once, application-modal; closed explicitly by its owner on every way out.
void prepare_progress_dialog(QProgressDialog& dialog, const QString& label, int maximum);

// A box titled with the program's name with only its OK button, run modally.
void show_update_box(QWidget* parent, QMessageBox::Icon icon, const QString& text);

} // namespace quillet
