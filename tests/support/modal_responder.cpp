/*
 * Samples the active modal widget every 20 ms, records what it shows and then runs the next queued
 * answer on it. The timer also fires in the event loop that a modal's exec() runs, so a test
 * blocked in exec() still gets its box answered. press() and act() feed one queue, which poll()
 * empties first in, first out, using one answer per modal.
 */
#include "modal_responder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QtTest>

namespace quillet::test {

QString ModalRecord::full_text() const
{
    QString all = text;
    if (!scrolled.isEmpty())
        all += u'\n' + scrolled;
    if (!informative.isEmpty())
        all += QStringLiteral("\n\n") + informative;
    return all;
}

ModalResponder::ModalResponder()
{
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &ModalResponder::poll);
    timer_.start();
}

ModalResponder::~ModalResponder()
{
    timer_.stop();
}

void ModalResponder::press(const QString& button_text)
{
    answers_.append([button_text](QWidget* modal) {
        if (!click_button(modal, button_text))
            qWarning("ModalResponder: no button \"%s\" on the modal", qPrintable(button_text));
    });
}

void ModalResponder::act(Action action)
{
    answers_.append(std::move(action));
}

static QList<QAbstractButton*> visible_buttons(QWidget* modal)
{
    QList<QAbstractButton*> out;
    // A message box lists its own buttons; another dialog gives those of the first button box
    // found inside it. With neither, the list is empty and click_button() returns false.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        for (QAbstractButton* b : box->buttons())
            out << b;
    } else if (auto* bb = modal->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : bb->buttons())
            out << b;
    }
    // Layout order: left to right as shown.
    std::sort(out.begin(), out.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return out;
}

bool ModalResponder::click_button(QWidget* modal, const QString& button_text)
{
    for (QAbstractButton* b : visible_buttons(modal)) {
        // The match is exact, so a mnemonic's & has to be part of button_text.
        if (b->text() == button_text) {
            b->click();
            return true;
        }
    }
    return false;
}

ModalRecord ModalResponder::describe(QWidget* modal)
{
    ModalRecord r;
    r.class_name = QString::fromLatin1(modal->metaObject()->className());
    r.title = modal->windowTitle();
    r.parent = modal->parentWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        r.icon = box->icon();
        // Without the break opportunities that a box puts into long unbroken words.
        r.text = box->text().remove(QChar(0x200B));
        r.informative = box->informativeText();
        if (auto* area = box->findChild<QPlainTextEdit*>())
            r.scrolled = area->toPlainText();
    }
    for (QAbstractButton* b : visible_buttons(modal))
        r.buttons << b->text();
    return r;
}

void ModalResponder::poll()
{
    // Progress dialogs are modal too; note their labels but never answer them.
    bool progress_visible = false;
    // This scan comes before the early return below, so labels are gathered on ticks without a
    // modal to answer too. Only neighbouring repeats are dropped: A, A, B, A is kept as A, B, A.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* pd = qobject_cast<QProgressDialog*>(w); pd && pd->isVisible()) {
            progress_visible = true;
            if (progress_labels_.isEmpty() || progress_labels_.last() != pd->labelText())
                progress_labels_ << pd->labelText();
        }
    }
    QWidget* modal = QApplication::activeModalWidget();
    // last_answered_ stops a modal that is still up from using a second answer. As a QPointer it
    // turns null once the widget is destroyed, so a new modal at the same address is not mistaken
    // for the old one.
    if (!modal || qobject_cast<QProgressDialog*>(modal) || !modal->isVisible() || modal == last_answered_)
        return;
    if (answers_.isEmpty()) {
        // About two seconds of grace: the test may still be queueing its answer.
        unanswered_polls_ = modal == unanswered_ ? unanswered_polls_ + 1 : 0;
        unanswered_ = modal;
        // The count is 0 at first sight and starts again for a different modal, so 100 means 100
        // further ticks of 20 ms.
        if (unanswered_polls_ >= 100) {
            const ModalRecord seen = describe(modal);
            last_answered_ = modal;
            // qFail() only records the failure and returns, so the modal still has to be closed
            // here to unblock its caller.
            QTest::qFail(qPrintable("unexpected modal \"" + seen.title + "\": " + seen.text), __FILE__,
                         __LINE__);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        return;
    }
    last_answered_ = modal;
    // Described before the action runs, because the action may close or destroy the widget.
    ModalRecord record = describe(modal);
    record.progress_labels = progress_labels_;
    record.progress_visible = progress_visible;
    records_.append(record);
    Action action = answers_.takeFirst();
    action(modal);
}

} // namespace quillet::test
