#include "update/update_notes.h"

#include "update/server_text.h"

#include <QStringList>

namespace quillet {

namespace {

QString strip_note_marks(const QString& line)
{
    auto is_mark = [](QChar c) { return c == u' ' || c == u'\t' || c == u'-' || c == u'•'; };
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && is_mark(line[begin]))
        ++begin;
    while (end > begin && is_mark(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// The notes' lines: a line feed ends one, and so does every other line or paragraph break that
// a box would show as one (vertical tab, form feed, next line, U+2028, U+2029); carriage returns
// are dropped.
QStringList note_lines(const QString& notes)
{
    QString text = notes;
    text.remove(u'\r');
    for (const char16_t line_break : {u'\v', u'\f', u'\u0085', u'\u2028', u'\u2029'})
        text.replace(QChar(line_break), QChar(u'\n'));
    return text.split(u'\n');
}

} // namespace

QString format_update_notes(const QString& notes)
{
    QStringList lines;
    qsizetype left_out = 0;
    for (const QString& raw : note_lines(notes)) {
        // Tabs and other controls read as spaces, bidirectional and other format characters go.
        const QString line = without_hidden_controls(raw);
        // Blank means white space only; a line of hyphens stays and becomes an empty bullet.
        if (line.trimmed().isEmpty())
            continue;
        if (lines.size() < NOTES_SHOWN_LINES)
            lines << QStringLiteral("• ") + cut_shown_text(strip_note_marks(line), NOTES_SHOWN_LINE_CHARS);
        else
            ++left_out;
    }
    if (lines.isEmpty()) {
        lines = {QStringLiteral("• Melhorias de desempenho / Performance improvements"),
                 QStringLiteral("• Correções de impressão / Printing fixes"),
                 QStringLiteral("• Novos recursos / New features")};
    }
    if (left_out > 0)
        lines << QStringLiteral("… (mais %1 linhas / %1 more lines)").arg(left_out);
    return lines.join(u'\n');
}

} // namespace quillet
