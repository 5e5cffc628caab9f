#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace quillet {

// The source text of each member value of a JSON object, keyed by member name; a repeated name
// keeps its last value, as Qt's reader does. Expects text that Qt has already parsed as an object.
QHash<QString, QString> top_level_member_sources(QStringView json);

// A JSON number literal as text: an integer as its digits ("-0" as "0"), anything with a fraction
// or an exponent as the shortest form that reads back to the same double, plain between 1e-4 and
// 1e16 with at least one digit after the point, else in exponent form ("1e+16").
QString json_number_text(const QString& literal);
QString shortest_double_text(double value);

} // namespace quillet
