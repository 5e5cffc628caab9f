#include "platform/platform.h"

#include "app/runtime.h"
#include "app/version.h"
#include "build_config.h"
#include "platform/signature.h"
#include "platform/spooler.h"
#include "platform/system_folder.h"
#include "platform/version_resource.h"

#include <QDesktopServices>
#include <QPrinterInfo>
#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillet {

bool NativePlatform::is_windows() const
{
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

bool NativePlatform::is_packaged() const
{
    return is_packaged_mode();
}

std::optional<QString> NativePlatform::spooler_default_printer() const
{
    const auto name = platform::spooler_default_printer();
    if (!name)
        return std::nullopt;
    return QString::fromStdString(*name);
}

std::optional<QStringList> NativePlatform::spooler_printers() const
{
    const auto names = platform::spooler_printers();
    if (!names)
        return std::nullopt;
    QStringList out;
    for (const auto& name : *names)
        out << QString::fromStdString(name);
    return out;
}

std::optional<QString> NativePlatform::toolkit_default_printer() const
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return std::nullopt;
    return info.printerName();
}

QStringList NativePlatform::toolkit_printers() const
{
    QStringList out;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        out << info.printerName();
    return out;
}

bool NativePlatform::start_detached(const QString& program, const QStringList& arguments,
                                    const QString& working_dir, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_dir);
#ifdef _WIN32
    // No standard handles at all: Windows allows STARTF_USESTDHANDLES only together with inherited
    // handles, and the child must inherit none. A program started from the windowed viewer has
    // nowhere to write anyway, so its output is discarded.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
        args->inheritHandles = FALSE;
        args->startupInfo->dwFlags &= ~STARTF_USESTDHANDLES;
    });
#else
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#endif
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

bool NativePlatform::verify_installer(const QString& path, QString* error)
{
    // The viewer keeps no log: a note (revocation not checked) is left to the updater, which checks
    // the same file again before running it and logs it.
    const platform::TrustedIdentity identity{TRUSTED_PUBLISHER.toStdString(), QUILLET_TRUSTED_ORGANIZATION,
                                             platform::key_hash_list(QUILLET_TRUSTED_KEY_SHA256)};
    const auto verdict = platform::verify_installer_signature(path.toStdString(), identity);
    if (!verdict.trusted && error)
        *error = QString::fromStdString(verdict.description);
    return verdict.trusted;
}

std::optional<QString> NativePlatform::installer_version(const QString& path, QString* error)
{
    const platform::FileVersion read = platform::read_file_version(path.toStdString());
    if (!read.version) {
        if (error)
            *error = QString::fromStdString(read.description);
        return std::nullopt;
    }
    return QString::fromStdString(*read.version);
}

void NativePlatform::open_url(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

std::optional<int> NativePlatform::spooler_max_copies(const QString& printer_name) const
{
    return platform::spooler_max_copies(printer_name.toStdString());
}

std::optional<bool> NativePlatform::printer_has_colour(const QString& printer_name) const
{
#ifdef _WIN32
    return platform::spooler_colour_device(printer_name.toStdString());
#else
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
    if (info.isNull())
        return std::nullopt;
    return info.supportedColorModes().contains(QPrinter::Color);
#endif
}

std::optional<QSize> NativePlatform::printer_resolution(const QString& printer_name) const
{
    const auto resolution = platform::spooler_default_resolution(printer_name.toStdString());
    if (!resolution)
        return std::nullopt;
    return QSize(resolution->x, resolution->y);
}

std::optional<QString> NativePlatform::system_folder() const
{
    const auto folder = platform::system_folder();
    if (!folder)
        return std::nullopt;
    return QString::fromStdString(*folder);
}

} // namespace quillet
