#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace quillet::test {

// What a test saw of one real modal box or dialog.
struct ModalRecord {
    QString class_name;
    QMessageBox::Icon icon = QMessageBox::NoIcon; // message boxes only
    QString title;
    QString text; // message boxes only
    // Of a message box too: the text of a scrolling area inside it, and its informative text.
    QString scrolled;
    QString informative;
    QWidget* parent = nullptr;
    QStringList buttons;           // texts of the visible buttons, in layout order
    QStringList progress_labels;   // progress labels seen before this modal came up
    bool progress_visible = false; // a progress dialog was still showing when this modal came up

    // Everything the box says, top to bottom: text, the scrolling area on the next line, then the
    // informative text after a blank line.
    QString full_text() const;
};

// Answers real application-modal boxes and dialogs as they come up. Each queued answer takes
// the next modal widget that is not a progress dialog: a button text to press, or an action
// that does what it likes with the widget (fill a dialog, then accept it). A modal that nobody
// queued an answer for fails the running test and is closed, so that a stray box cannot hang it.
class ModalResponder : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(QWidget*)>;

    ModalResponder();
    ~ModalResponder() override;

    void press(const QString& button_text);
    void act(Action action);

    // Records of every answered modal, in order.
    const QList<ModalRecord>& records() const { return records_; }
    int pending() const { return int(answers_.size()); }
    // Texts of progress-dialog labels seen while polling (deduplicated in order).
    const QStringList& progress_labels() const { return progress_labels_; }

    // Presses the button whose text is button_text on a message box or dialog button box.
    static bool click_button(QWidget* modal, const QString& button_text);
    static ModalRecord describe(QWidget* modal);

private:
    void poll();

    QTimer timer_;
    QList<Action> answers_;
    QList<ModalRecord> records_;
    QStringList progress_labels_;
    QPointer<QWidget> last_answered_;
    QPointer<QWidget> unanswered_;
    int unanswered_polls_ = 0;
};

} // namespace quillet::test
