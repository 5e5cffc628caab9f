#include "update/update_notes.h"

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

QString shown_line(const QString& line)
{
    if (line.size() <= NOTES_SHOWN_LINE_CHARS)
        return line;
    qsizetype cut = NOTES_SHOWN_LINE_CHARS;
    // Never half a character outside the Basic Multilingual Plane.
    if (line[cut - 1].isHighSurrogate())
        --cut;
    return line.left(cut) + u'…';
}

} // namespace

QString format_update_notes(const QString& notes)
{
    QStringList lines;
    qsizetype left_out = 0;
    for (const QString& line : QString(notes).remove(u'\r').split(u'\n')) {
        // Blank means white space only; a line of hyphens stays and becomes an empty bullet.
        if (line.trimmed().isEmpty())
            continue;
        if (lines.size() < NOTES_SHOWN_LINES)
            lines << QStringLiteral("• ") + shown_line(strip_note_marks(line));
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
