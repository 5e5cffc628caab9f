#include "update/server_text.h"

namespace quillet {

bool is_hidden_control(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool is_left_out(char32_t c)
{
    // The Hangul fillers are letters to Unicode but draw nothing, like the format characters.
    return QChar::category(c) == QChar::Other_Format || c == 0x115F || c == 0x1160 || c == 0x3164 ||
           c == 0xFFA0;
}

QString cut_shown_text(const QString& text, qsizetype max_chars)
{
    if (text.size() <= max_chars)
        return text;
    qsizetype cut = max_chars;
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + u'…';
}

QString without_hidden_controls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!is_left_out(QChar::surrogateToUcs4(unit, text[i + 1])))
                shown += text.mid(i, 2);
            ++i;
        } else if (unit.isSurrogate()) {
            shown += QChar(QChar::ReplacementCharacter);
        } else if (!is_left_out(unit.unicode())) {
            shown += is_hidden_control(unit.unicode()) ? QChar(u' ') : unit;
        }
    }
    return shown;
}

QString shown_server_text(const QString& text, qsizetype max_chars)
{
    return cut_shown_text(without_hidden_controls(text).trimmed(), max_chars);
}

} // namespace quillet
