#pragma once

#include <QString>

namespace quillet {

extern const QString APP_NAME;
extern const QString APP_VERSION;
extern const QString UPDATE_URL;
extern const QString TRUSTED_PUBLISHER;

} // namespace quillet
