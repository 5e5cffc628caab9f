#pragma once

#include <QString>

namespace quillet {

// The program's one settings store (QSettings): the last folder used, and per printer whether
// pages are turned to fit its paper.
inline const QString SETTINGS_ORGANIZATION = QStringLiteral("Orvalis");
inline const QString SETTINGS_APPLICATION = QStringLiteral("quillet");

} // namespace quillet
