#include "update/version_compare.h"

#include <QChar>

namespace quillet {

namespace {

QString piece_numeral(QStringView piece)
{
    QString digits;
    for (const char32_t code_point : piece.toUcs4()) {
        // Any decimal digit counts, by its value, whatever script writes it.
        if (QChar::isDigit(code_point))
            digits += QChar(u'0' + QChar::digitValue(code_point));
    }
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    return first == digits.size() ? QStringLiteral("0") : digits.mid(first);
}

int compare_numerals(const QString& a, const QString& b)
{
    // Canonical numerals: the longer is the larger, equal lengths compare digit by digit.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

VersionTuple parse_version(const QString& version_text)
{
    VersionTuple tuple;
    for (const QString& piece : version_text.trimmed().split(u'.'))
        tuple << piece_numeral(piece);
    return tuple;
}

int compare_versions(const VersionTuple& a, const VersionTuple& b)
{
    const qsizetype length = std::max(a.size(), b.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < length; ++i) {
        const int order = compare_numerals(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

bool is_remote_version_newer(const QString& current, const QString& remote)
{
    return compare_versions(parse_version(remote), parse_version(current)) > 0;
}

bool is_version_number(const QString& text)
{
    if (text.isEmpty() || text.size() > VERSION_TEXT_MAX_CHARS)
        return false;
    const QStringView number =
        text.front() == u'v' || text.front() == u'V' ? QStringView(text).sliced(1) : QStringView(text);
    bool digit_before = false;
    for (const QChar c : number) {
        if (c >= u'0' && c <= u'9') {
            digit_before = true;
        } else if (c == u'.' && digit_before) {
            digit_before = false;
        } else {
            return false;
        }
    }
    return digit_before;
}

} // namespace quillet
