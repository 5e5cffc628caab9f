#include "test_env.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quillet::test {

namespace {
std::vector<std::unique_ptr<QTemporaryDir>>& temp_dirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}
} // namespace

QString make_temp_dir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->path();
    temp_dirs().push_back(std::move(dir));
    return path;
}

QString use_temporary_settings()
{
    const QString path = make_temp_dir();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    return path;
}

} // namespace quillet::test
