#include "update/update_dialogs.h"

#include "app/version.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace quillet {

void prepare_progress_dialog(QProgressDialog& dialog, const QString& label, int maximum)
{
    dialog.setWindowTitle(APP_NAME);
    dialog.setLabelText(label);
    dialog.setCancelButton(nullptr);
    dialog.setRange(0, maximum);
    dialog.setMinimumDuration(0);
    // Reaching the maximum must not hide the dialog behind its owner's back.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setValue(0);
    dialog.show();
    QCoreApplication::processEvents();
}

void show_update_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, APP_NAME, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace quillet
