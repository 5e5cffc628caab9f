#include "app/runtime.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillet {

QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

namespace {

QString main_source()
{
    return resolved(QStringLiteral(QUILLET_MAIN_SOURCE));
}

} // namespace

bool is_packaged_mode()
{
    return QUILLET_PACKAGED != 0;
}

QString get_main_executable_path()
{
    return is_packaged_mode() ? resolved(QCoreApplication::applicationFilePath()) : main_source();
}

QString get_runtime_base_dir()
{
    return QFileInfo(get_main_executable_path()).absolutePath();
}

QString resource_path(const QString& relative_path)
{
    // The installer lays the assets folder next to the executable.
    const QString base =
        is_packaged_mode() ? QCoreApplication::applicationDirPath() : QFileInfo(main_source()).absolutePath();
    return QDir(base).filePath(relative_path);
}

} // namespace quillet
