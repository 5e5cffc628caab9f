#include "test_env.h"

#include "app/settings_store.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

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

void use_temporary_folder(const QString& folder)
{
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
        qputenv(name, folder.toLocal8Bit());
}

void use_temporary_folder(QProcessEnvironment& environment, const QString& folder)
{
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
        environment.insert(QString::fromLatin1(name), folder);
}

QString use_temporary_settings()
{
    const QString path = make_temp_dir();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
#ifdef _WIN32
    // Windows' native store is the registry, which setPath does not move. Under Wine it is the registry
    // of the suite's own prefix, so the suites start from an empty store (and take turns with it, see
    // tests/CMakeLists.txt); on a real Windows it would be the user's own settings.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
        qFatal("The Windows suites change Quillet's settings in the registry: run them under Wine");
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
#endif
    return path;
}

} // namespace quillet::test
