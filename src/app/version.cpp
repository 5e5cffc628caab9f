#include "app/version.h"

#include "build_config.h"

namespace quillet {

const QString APP_NAME = QStringLiteral("Quillet");
const QString APP_VERSION = QStringLiteral(QUILLET_VERSION);
const QString UPDATE_URL = QStringLiteral("http://" QUILLET_UPDATE_HOST ":8099/version.json");
const QString TRUSTED_PUBLISHER = QStringLiteral(QUILLET_TRUSTED_PUBLISHER);

} // namespace quillet
