#include "update/update_details_box.h"

#include "app/version.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace quillet {

UpdateDetailsBox::UpdateDetailsBox(const QString& text, const QString& notes, const QString& footer,
                                   QWidget* parent)
    : QMessageBox(QMessageBox::Information, APP_NAME, text, QMessageBox::NoButton, parent),
      notes_(new QPlainTextEdit(this))
{
    if (!footer.isEmpty())
        setInformativeText(footer);
    notes_->setObjectName(QStringLiteral("updateNotes"));
    notes_->setReadOnly(true);
    notes_->setPlainText(notes);
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // As tall as the notes, up to a fixed number of lines; the rest scrolls.
    const int lines = std::min<int>(int(notes.count(u'\n')) + 1, VISIBLE_NOTE_LINES);
    const QFontMetrics metrics(notes_->font());
    const int frame = 2 * notes_->frameWidth() + int(2 * notes_->document()->documentMargin());
    notes_->setFixedHeight(lines * metrics.lineSpacing() + frame + 2);
    notes_->setMinimumWidth(metrics.averageCharWidth() * 72);
    notes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    place_notes();
}

// QMessageBox builds its grid itself, and builds it anew when its icon or informative text
// changes: the notes go under its text, and what it put below that moves down a row.
void UpdateDetailsBox::place_notes()
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label || grid->indexOf(notes_) >= 0)
        return;
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &row_span, &column_span);
    QList<QWidget*> below;
    for (int i = 0; i < grid->count(); ++i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r > row && grid->itemAt(i)->widget())
            below << grid->itemAt(i)->widget();
    }
    QList<std::array<int, 4>> places;
    for (QWidget* widget : below) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(widget), &r, &c, &rs, &cs);
        places.append({r, c, rs, cs});
        grid->removeWidget(widget);
    }
    grid->addWidget(notes_, row + 1, column, 1, column_span);
    for (qsizetype i = 0; i < below.size(); ++i)
        grid->addWidget(below[i], places[i][0] + 1, places[i][1], places[i][2], places[i][3]);
}

void UpdateDetailsBox::showEvent(QShowEvent* event)
{
    place_notes();
    QMessageBox::showEvent(event);
}

void UpdateDetailsBox::changeEvent(QEvent* event)
{
    QMessageBox::changeEvent(event);
    place_notes();
}

} // namespace quillet
