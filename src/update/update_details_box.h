#pragma once

#include <QMessageBox>

class QPlainTextEdit;

namespace quillet {

// The box that presents a new version: the versions in the box's own text, the release notes in a
// scrolling area of bounded height under it, then the mandatory sentence, if any, as the
// informative text, and the buttons. However long the notes, the box keeps its size and its
// buttons stay on the screen.
class UpdateDetailsBox : public QMessageBox {
    Q_OBJECT

public:
    // Lines of notes the area shows before it scrolls.
    static constexpr int VISIBLE_NOTE_LINES = 12;

    UpdateDetailsBox(const QString& text, const QString& notes, const QString& footer, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place_notes();

    QPlainTextEdit* notes_;
};

} // namespace quillet
