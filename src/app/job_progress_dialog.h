#pragma once

#include <QProgressDialog>

namespace quillet {

// The progress dialog of a long command on the GUI thread: titled with the program's name, no
// cancel button, shown at once, application-modal, and closed only by the command that owns it.
// A QProgressDialog without a cancel button still hides on Escape or on its title bar's close
// button, and on reaching its maximum; any of these would end the modality in the middle of the
// job and let the user start a second job inside the first.
class JobProgressDialog : public QProgressDialog {
    Q_OBJECT

public:
    JobProgressDialog(const QString& label, int maximum, QWidget* parent);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace quillet
