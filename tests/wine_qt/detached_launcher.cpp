// The parent in the detached-start test: holds an inheritable handle on a file that nobody else
// may open, starts the updater through NativePlatform::start_detached and ends at once.
//   detached_launcher <held file> <updater> <installer> <program file>
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: detached_launcher <held file> <updater> <installer> <program file>\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE held = CreateFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(args[1]).utf16()),
        GENERIC_READ | GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create the held file (error %lu)\n", GetLastError());
        return 3;
    }

    quillet::NativePlatform platform;
    const QStringList updater_args = {
        QStringLiteral("--pid"),       QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("--installer"), QDir::toNativeSeparators(args[3]),
        QStringLiteral("--app"),       QDir::toNativeSeparators(args[4]),
        QStringLiteral("--wait-ms"),   QStringLiteral("120000"),
        QStringLiteral("--grace-ms"),  QStringLiteral("0"),
    };
    QString error;
    if (!platform.start_detached(QDir::toNativeSeparators(args[2]), updater_args,
                                 QDir::toNativeSeparators(QFileInfo(args[2]).absolutePath()), &error)) {
        std::fprintf(stderr, "start_detached failed: %s\n", qPrintable(error));
        return 4;
    }
    std::printf("started\n");
    // Ends with the handle still open: only an inheriting child could keep the file held now.
    return 0;
}
