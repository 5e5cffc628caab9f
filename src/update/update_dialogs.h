#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace quillet {

// A box titled with the program's name with only its OK button, run modally; long unbroken words
// (addresses) wrap inside it.
void show_update_box(QWidget* parent, QMessageBox::Icon icon, const QString& text);

} // namespace quillet
