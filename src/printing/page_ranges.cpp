#include "printing/page_ranges.h"

#include <QRegularExpression>

namespace quillet {

namespace {

// A page number as written, without its leading zeros; it may be longer than any integer.
QString without_leading_zeros(const QString& digits)
{
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

// Whether digits name a page of the document; compared as text, so that no number overflows.
bool within(const QString& number, int page_count)
{
    const QString count = QString::number(page_count);
    return number.size() < count.size() || (number.size() == count.size() && number <= count);
}

} // namespace

QString page_past_the_end_text(const QString& page, int page_count)
{
    return QStringLiteral(
               "A última página é a %2: não há página %1 / The last page is %2: there is no page %1.")
        .arg(page)
        .arg(page_count);
}

PageRanges parse_page_ranges(const QString& text, int page_count)
{
    PageRanges result;
    if (text.trimmed().isEmpty())
        return result;
    // ASCII digits only: \d would take the digits of every script, which toInt() does not read.
    static const QRegularExpression item(QStringLiteral("^([0-9]+)(\\s*-\\s*([0-9]*))?$"));
    const auto fail = [&result](const QString& error) {
        result.pages.clear();
        result.error = error;
        return result;
    };
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString written = part.trimmed();
        if (written.isEmpty())
            return fail(QStringLiteral("Falta um número de página junto a uma vírgula / A page number is "
                                       "missing next to a comma."));
        const QRegularExpressionMatch match = item.match(written);
        if (!match.hasMatch())
            return fail(QStringLiteral("\"%1\" não é um número de página nem um intervalo / \"%1\" is not a "
                                       "page number or a range.")
                            .arg(written));
        const QString first = without_leading_zeros(match.captured(1));
        const bool range = match.hasCaptured(2);
        // Empty for an open end, which runs to the last page.
        const QString last = range ? without_leading_zeros(match.captured(3)) : first;
        for (const QString& number : {first, last}) {
            if (number == QLatin1String("0"))
                return fail(QStringLiteral("As páginas começam em 1 / Pages start at 1."));
        }
        for (const QString& number : {first, last}) {
            if (!number.isEmpty() && !within(number, page_count))
                return fail(page_past_the_end_text(number, page_count));
        }
        const int from = first.toInt();
        const int to = last.isEmpty() ? page_count : last.toInt();
        if (from > to)
            return fail(QStringLiteral("O intervalo %1-%2 está invertido: escreva %2-%1 / The range %1-%2 "
                                       "runs backwards: write %2-%1.")
                            .arg(from)
                            .arg(to));
        for (int page = from; page <= to; ++page)
            result.pages << page - 1;
    }
    return result;
}

} // namespace quillet
