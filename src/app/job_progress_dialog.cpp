#include "app/job_progress_dialog.h"

#include "app/version.h"

#include <QCloseEvent>

namespace quillet {

JobProgressDialog::JobProgressDialog(const QString& label, int maximum, QWidget* parent)
    : QProgressDialog(label, QString(), 0, maximum, parent)
{
    setWindowTitle(APP_NAME);
    setCancelButton(nullptr);
    setMinimumDuration(0);
    setAutoReset(false);
    setAutoClose(false);
    setWindowModality(Qt::ApplicationModal);
    setValue(0);
}

void JobProgressDialog::reject() {}

void JobProgressDialog::closeEvent(QCloseEvent* event)
{
    // The window system's close button; the owner's own close() is not spontaneous.
    if (event->spontaneous())
        event->ignore();
    else
        QProgressDialog::closeEvent(event);
}

} // namespace quillet
