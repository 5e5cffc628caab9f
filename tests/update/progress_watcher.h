#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace quillet::test {

class ScriptedHttpServer;

// What a progress dialog showed at one moment.
struct ProgressState {
    QString title;
    QString label; // its first line
    // The label's further lines: the download's figures, which change on a clock of their own and
    // so make no new state.
    QString figures;
    QString cancel_text; // of the visible button, if any
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool application_modal = false;
    bool has_cancel_button = true;
    QWidget* parent = nullptr;

    bool operator==(const ProgressState& other) const
    {
        return title == other.title && label == other.label && minimum == other.minimum &&
               maximum == other.maximum && value == other.value &&
               application_modal == other.application_modal && has_cancel_button == other.has_cancel_button &&
               cancel_text == other.cancel_text && parent == other.parent;
    }
    bool busy() const { return minimum == 0 && maximum == 0; }
};

// Looks at the visible progress dialog whenever the test's thread processes events and keeps each
// state that differs from the one before. Given a server, it lets a holding connection go on only
// after it has seen a new state, so the client is caught at every step instead of racing past.
class ProgressWatcher : public QObject {
    Q_OBJECT

public:
    explicit ProgressWatcher(ScriptedHttpServer* server = nullptr);

    const QList<ProgressState>& states() const { return states_; }
    // Every figures text seen, in order, without repeats.
    const QStringList& figures() const { return figures_; }

private:
    void look();

    QTimer timer_;
    ScriptedHttpServer* server_;
    QList<ProgressState> states_;
    QStringList figures_;
    qsizetype states_at_release_ = 0;
};

} // namespace quillet::test
