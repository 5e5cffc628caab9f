#include "update/update_dialogs.h"

#include "app/version.h"

namespace quillet {

void show_update_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, APP_NAME, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace quillet
