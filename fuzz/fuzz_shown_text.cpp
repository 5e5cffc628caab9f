// What a box shows of the server's texts: the release notes, the latest version and a reason
// phrase or other description, all made from the same input. Whatever it is, what is shown is
// bounded and holds no control, format (bidirectional) or separator character but the notes' own
// line feeds.
#include "update/server_text.h"
#include "update/update_notes.h"
#include "update/version_compare.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace quillet;

namespace {

void expect_clean(const QString& text, bool line_feeds_allowed)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSurrogate() &&
            !(c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) &&
            !(c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            std::abort(); // half a character
    }
    for (const char32_t c : text.toUcs4()) {
        if (c == u'\n' && line_feeds_allowed)
            continue;
        if (is_hidden_control(c))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Raw UTF-16 too: JSON escapes can bring half characters that UTF-8 cannot.
    const QString units(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));

    for (const QString& text : {input, units}) {
        const QString shown = shown_server_text(text, SERVER_TEXT_MAX_CHARS);
        if (shown.size() > SERVER_TEXT_MAX_CHARS + 1)
            std::abort();
        expect_clean(shown, false);

        const QString block = format_update_notes(text);
        const QStringList lines = block.split(u'\n');
        if (lines.isEmpty() || lines.size() > NOTES_SHOWN_LINES + 1)
            std::abort();
        for (const QString& line : lines)
            if (line.size() > NOTES_SHOWN_LINE_CHARS + 3)
                std::abort();
        expect_clean(block, true);

        // A version taken for the box is dotted ASCII digits, perhaps after one "v", and nothing else.
        if (is_version_number(text)) {
            const QString number = text.startsWith(u'v') || text.startsWith(u'V') ? text.mid(1) : text;
            if (text.size() > VERSION_TEXT_MAX_CHARS || number.isEmpty() || number.startsWith(u'.') ||
                number.endsWith(u'.') || number.contains(QStringLiteral("..")))
                std::abort();
            for (const QChar c : number)
                if (c != u'.' && (c < u'0' || c > u'9'))
                    std::abort();
            if (parse_version(text).join(u'.').size() > number.size())
                std::abort();
        }
    }
    return 0;
}
