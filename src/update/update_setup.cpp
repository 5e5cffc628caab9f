#include "update/update_setup.h"

#include "app/runtime.h"

#include <QDir>

namespace quillet {

QString updater_program_path(const UpdateSetup& setup)
{
    if (!setup.updater_program.isEmpty())
        return setup.updater_program;
    return QDir(get_runtime_base_dir()).filePath(QStringLiteral("quillet_updater.exe"));
}

} // namespace quillet
