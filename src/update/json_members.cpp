#include "update/json_members.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace quillet {

namespace {

bool is_json_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

void skip_space(QStringView s, qsizetype& i)
{
    while (i < s.size() && is_json_space(s[i]))
        ++i;
}

// s[i] is the opening quote; leaves i after the closing one.
void skip_string(QStringView s, qsizetype& i)
{
    for (++i; i < s.size(); ++i) {
        if (s[i] == u'\\')
            ++i;
        else if (s[i] == u'"') {
            ++i;
            return;
        }
    }
}

void skip_value(QStringView s, qsizetype& i)
{
    if (i >= s.size())
        return;
    if (s[i] == u'"') {
        skip_string(s, i);
        return;
    }
    if (s[i] == u'{' || s[i] == u'[') {
        int depth = 0;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'"') {
                skip_string(s, i);
                continue;
            }
            if (c == u'{' || c == u'[')
                ++depth;
            else if ((c == u'}' || c == u']') && --depth == 0) {
                ++i;
                return;
            }
            ++i;
        }
        return;
    }
    // Number or literal: runs to the next separator.
    while (i < s.size() && !is_json_space(s[i]) && s[i] != u',' && s[i] != u'}' && s[i] != u']')
        ++i;
}

QString decode_name(QStringView quoted)
{
    // Let Qt undo the escapes, so that "latest\u005fversion" names the same member.
    const QString wrapped = u'[' + quoted.toString() + u']';
    return QJsonDocument::fromJson(wrapped.toUtf8()).array().at(0).toString();
}

} // namespace

QHash<QString, QString> top_level_member_sources(QStringView s)
{
    QHash<QString, QString> sources;
    qsizetype i = 0;
    skip_space(s, i);
    if (i >= s.size() || s[i] != u'{')
        return sources;
    ++i;
    while (true) {
        skip_space(s, i);
        if (i >= s.size() || s[i] != u'"')
            return sources; // "}" of an empty object, or the end
        const qsizetype name_start = i;
        skip_string(s, i);
        const QString name = decode_name(s.mid(name_start, i - name_start));
        skip_space(s, i);
        if (i >= s.size() || s[i] != u':')
            return sources;
        ++i;
        skip_space(s, i);
        const qsizetype value_start = i;
        skip_value(s, i);
        sources.insert(name, s.mid(value_start, i - value_start).toString());
        skip_space(s, i);
        if (i >= s.size() || s[i] != u',')
            return sources;
        ++i;
    }
}

QString json_number_text(const QString& literal)
{
    const bool integral = !literal.contains(u'.') && !literal.contains(u'e', Qt::CaseInsensitive);
    if (integral) {
        // Digits as written, of any length; only a negative zero is no different from zero.
        const QString digits = literal.startsWith(u'-') ? literal.mid(1) : literal;
        return digits == u"0" ? digits : literal;
    }
    // The C locale: the program's own locale may write the point as a comma.
    return shortest_double_text(QLocale::c().toDouble(literal));
}

QString shortest_double_text(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    if (std::isinf(value))
        return sign + QStringLiteral("inf");

    // "d.ddde±x" gives the shortest digits that read back, and where the point goes.
    const QString scientific = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(u'e');
    const QString digits = scientific.left(e).remove(u'.');
    const int exponent = scientific.mid(e + 1).toInt();
    const int point = exponent + 1; // digits before the decimal point

    if (point > -4 && point <= 16) {
        if (point <= 0)
            return sign + QStringLiteral("0.") + QString(-point, u'0') + digits;
        if (point >= digits.size())
            return sign + digits + QString(point - digits.size(), u'0') + QStringLiteral(".0");
        return sign + digits.left(point) + u'.' + digits.mid(point);
    }
    QString mantissa = digits.left(1);
    if (digits.size() > 1)
        mantissa += u'.' + digits.mid(1);
    return sign + mantissa + u'e' + (exponent < 0 ? u'-' : u'+') +
           QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QChar(u'0'));
}

} // namespace quillet
