#include "progress_watcher.h"

#include "scripted_http_server.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

namespace quillet::test {

ProgressWatcher::ProgressWatcher(ScriptedHttpServer* server) : server_(server)
{
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &ProgressWatcher::look);
    timer_.start();
}

void ProgressWatcher::look()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        ProgressState state;
        state.title = dialog->windowTitle();
        const QString label = dialog->labelText();
        state.label = label.section(u'\n', 0, 0);
        state.figures = label.section(u'\n', 1);
        if (!state.figures.isEmpty() && (figures_.isEmpty() || figures_.last() != state.figures))
            figures_.append(state.figures);
        state.minimum = dialog->minimum();
        state.maximum = dialog->maximum();
        state.value = dialog->value();
        state.application_modal = dialog->windowModality() == Qt::ApplicationModal;
        state.has_cancel_button = false;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                state.has_cancel_button = true;
                state.cancel_text = button->text();
            }
        }
        state.parent = dialog->parentWidget();
        if (states_.isEmpty() || !(states_.last() == state))
            states_.append(state);
    }
    if (server_ && server_->holding() > 0 && states_.size() > states_at_release_) {
        states_at_release_ = states_.size();
        server_->release();
    }
}

} // namespace quillet::test
