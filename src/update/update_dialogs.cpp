#include "update/update_dialogs.h"

#include "app/version.h"

namespace quillet {

namespace {

// A box is as wide as its longest word: an address of a few hundred characters would make it wider
// than the screen and cut its text. Zero-width spaces inside long runs let the label wrap there.
QString with_break_opportunities(const QString& text)
{
    constexpr qsizetype run_max = 32;
    QString shown;
    shown.reserve(text.size() + text.size() / run_max);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            run = 0;
        } else if (run >= run_max && !c.isLowSurrogate()) {
            shown += QChar(0x200B);
            run = 0;
        }
        shown += c;
        if (!c.isSpace())
            ++run;
    }
    return shown;
}

} // namespace

void show_update_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, APP_NAME, with_break_opportunities(text), QMessageBox::Ok, parent);
    box.exec();
}

} // namespace quillet
