#include "update/update_install.h"

#include "app/command_window.h"
#include "app/failure.h"
#include "app/job_progress_dialog.h"
#include "app/runtime.h"
#include "app/version.h"
#include "platform/platform.h"
#include "update/download.h"
#include "update/server_text.h"
#include "update/update_dialogs.h"
#include "update/update_setup.h"
#include "update/updater_result.h"
#include "update/version_compare.h"
#include "updater/contract.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>

namespace quillet {

namespace {

const QString DOWNLOAD_FAILED =
    QStringLiteral("Não foi possível baixar a atualização / Could not download the update.");

std::filesystem::path fs_path(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Unlike QFile::rename, replaces a target that is still there.
void replace_file(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(fs_path(from), fs_path(to), error);
    if (error)
        throw Failure(QString::fromLocal8Bit(error.message()));
}

const QString DOWNLOADING = QStringLiteral("Baixando atualização / Downloading update...");

QString data_size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// The download's dialog: its bar and percent after every chunk, and on a clock of its own the
// bytes that have come, the total and the rate, so that a slow line still shows it is moving. Its
// one button cancels the transfer.
class DownloadProgressView {
public:
    explicit DownloadProgressView(QProgressDialog& dialog) : dialog_(dialog)
    {
        dialog_.setCancelButtonText(QStringLiteral("Cancelar / Cancel"));
        QObject::connect(&dialog_, &QProgressDialog::canceled, &dialog_, [this] { control.cancel(); });
        since_start_.start();
        samples_.push_back({0, 0});
        clock_.setInterval(500);
        QObject::connect(&clock_, &QTimer::timeout, &dialog_, [this] { show(0); });
        clock_.start();
    }

    // written: the bytes on disk; those that have come may be ahead of them.
    void show(qint64 written)
    {
        if (control.cancel_requested())
            return;
        const qint64 received = std::max(written, control.received());
        const qint64 total = control.total();
        const QString figures = figures_text(received, total);
        if (total > 0) {
            const int percent = download_percent(received, total);
            // Label first: a modal dialog repaints inside setValue.
            dialog_.setLabelText(DOWNLOADING + QStringLiteral(" %1%").arg(percent) + figures);
            dialog_.setRange(0, 100);
            dialog_.setValue(percent);
        } else {
            dialog_.setLabelText(DOWNLOADING + figures);
            // Before the first bytes the bar stands at 0 of 100.
            if (received > 0)
                dialog_.setRange(0, 0);
        }
    }

    DownloadControl control;

private:
    // "\n1.5 MiB de 4.0 MiB (120.0 KiB/s) / 1.5 MiB of 4.0 MiB (120.0 KiB/s)", the rate over the
    // last few seconds once there is one.
    QString figures_text(qint64 received, qint64 total)
    {
        const qint64 now = since_start_.elapsed();
        samples_.push_back({now, received});
        while (samples_.size() > 2 && now - samples_[1].first >= 5000)
            samples_.pop_front();
        QString rate;
        const qint64 span = now - samples_.front().first;
        if (span >= 1000)
            rate =
                QStringLiteral(" (%1/s)").arg(data_size((received - samples_.front().second) * 1000 / span));
        if (received == 0 && total == 0)
            return {};
        if (total == 0)
            return u'\n' + data_size(received) + rate;
        return QStringLiteral("\n%1 de %2%3 / %1 of %2%3").arg(data_size(received), data_size(total), rate);
    }

    QProgressDialog& dialog_;
    QTimer clock_;
    QElapsedTimer since_start_;
    std::deque<std::pair<qint64, qint64>> samples_; // ms since the start, bytes that had come
};

// Downloads into the partial target and renames it into place; throws Failure, DownloadCancelled.
void fetch_installer(const QString& download_url, const QString& partial_target, const QString& final_target,
                     const UpdateSetup& setup, DownloadProgressView& view)
{
    download_file(
        download_url, partial_target,
        [&view](qint64 bytes_so_far, qint64) {
            view.show(bytes_so_far);
            QCoreApplication::processEvents();
        },
        setup.download_timeout, setup.max_installer_bytes, setup.download_deadlines, &view.control);
    const QFileInfo partial(partial_target);
    if (!partial.exists() || partial.size() == 0)
        throw Failure(
            QStringLiteral("O arquivo baixado está vazio ou não foi criado / The downloaded file is "
                           "empty or was not created."));
    if (QFileInfo::exists(final_target))
        QFile::remove(final_target);
    replace_file(partial_target, final_target);
}

// Why the installer's own version rules it out, or empty when it is the version the manifest
// announced and newer than this program. A signed old release would otherwise install a
// downgrade that the signature alone cannot tell from the update.
QString installer_version_problem(Platform& platform, const QString& installer, const QString& latest_version)
{
    QString error;
    const std::optional<QString> version = platform.installer_version(installer, &error);
    if (!version)
        return QStringLiteral("A versão do instalador não pôde ser lida / ") + error;
    if (latest_version.isEmpty() ||
        compare_versions(parse_version(*version), parse_version(latest_version)) != 0)
        return QStringLiteral("A versão do instalador (%1) não corresponde à versão anunciada (%2) / The "
                              "installer's version (%1) does not match the announced version (%2).")
            .arg(*version, latest_version);
    if (!is_remote_version_newer(APP_VERSION, *version))
        return QStringLiteral("A versão do instalador (%1) não é mais recente que a versão atual (%2) / The "
                              "installer's version (%1) is not newer than the current version (%2).")
            .arg(*version, APP_VERSION);
    return {};
}

// The copy keeps the original's permission bits and its modification and access times. Only the
// owner, group and other bits are carried over: Qt folds the "current user" flags into the owner's
// bits when setting them, which would make a read-only updater writable for root. The owner may
// write while the times are set, as a read-only copy could not be opened for that.
bool copy_keeping_times(const QString& source, const QString& target, QString* reason)
{
    QFile original(source);
    const QFileDevice::Permissions bits =
        original.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    if (!original.copy(target)) {
        *reason = original.errorString();
        return false;
    }
    const QFileInfo info(source);
    QFile copy(target);
    bool ok =
        copy.setPermissions(bits | QFileDevice::WriteOwner) && copy.open(QIODevice::ReadWrite) &&
        copy.setFileTime(info.fileTime(QFileDevice::FileAccessTime), QFileDevice::FileAccessTime) &&
        copy.setFileTime(info.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    if (!ok)
        *reason = copy.errorString();
    copy.close();
    if (!copy.setPermissions(bits) && ok) {
        *reason = copy.errorString();
        ok = false;
    }
    return ok;
}

// The final target: the plain file name inside the fresh folder, and nowhere else. The name has
// been checked already; the path is looked at as well, because a name that the file system read as
// absolute or drive-relative would have the download, and the deletion after a failed check, land
// outside the folder.
QString installer_target(const QString& folder, const QString& file_name)
{
    const QString target = QDir(folder).filePath(file_name);
    if (QDir::cleanPath(QFileInfo(target).absolutePath()) !=
        QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        throw Failure(
            QStringLiteral("O nome do instalador sai da pasta da atualização / The installer's name "
                           "leads out of the update folder: ") +
            file_name);
    return target;
}

} // namespace

bool launch_external_updater(Platform& platform, const QString& installer_path, QWidget* parent_window,
                             const QString& updater_program, const FolderSuffix& folder_suffix)
{
    const QString installer = QDir::toNativeSeparators(resolved(installer_path));
    const QString updater = QDir::toNativeSeparators(updater_program);
    const QString app = QDir::toNativeSeparators(get_main_executable_path());

    if (!QFileInfo::exists(updater_program)) {
        show_update_box(
            parent_window, QMessageBox::Critical,
            QStringLiteral("O atualizador auxiliar não foi encontrado / The helper updater was not "
                           "found.\n\nEsperado em / Expected at:\n") +
                updater);
        return false;
    }

    QString program = updater_program;
    QString working_dir = QFileInfo(updater_program).absolutePath();
    if (platform.is_packaged() && platform.is_windows()) {
        // The installer replaces the files beside the program, the updater among them: run a copy.
        QString runtime_dir;
        QString reason;
        try {
            runtime_dir = create_fresh_folder(QStringLiteral("quillet_updater_"), folder_suffix);
            program = QDir(runtime_dir).filePath(QFileInfo(updater_program).fileName());
            copy_keeping_times(updater_program, program, &reason);
        } catch (const Failure& failure) {
            reason = failure.message();
        }
        if (!reason.isEmpty()) {
            // Nothing of a failed copy stays behind.
            if (!runtime_dir.isEmpty()) {
                QFile::remove(program);
                QDir().rmdir(runtime_dir);
            }
            show_update_box(
                parent_window, QMessageBox::Critical,
                QStringLiteral("Não foi possível preparar o atualizador auxiliar / Could not prepare "
                               "the helper updater.\n\n") +
                    reason);
            return false;
        }
        working_dir = runtime_dir;
    }

    const auto option = [](std::string_view name) { return QString::fromLatin1(name); };
    const QStringList arguments = {
        option(updater::OPTION_PID),       QString::number(QCoreApplication::applicationPid()),
        option(updater::OPTION_INSTALLER), installer,
        option(updater::OPTION_APP),       app,
        option(updater::OPTION_WAIT_MS),   QString::number(updater::VIEWER_WAIT_MS),
        option(updater::OPTION_GRACE_MS),  QString::number(updater::VIEWER_GRACE_MS),
    };
    QString error;
    if (!platform.start_detached(QDir::toNativeSeparators(program), arguments,
                                 QDir::toNativeSeparators(working_dir), &error)) {
        show_update_box(
            parent_window, QMessageBox::Critical,
            QStringLiteral("Não foi possível iniciar o atualizador auxiliar / Could not start the "
                           "helper updater.\n\n") +
                error);
        return false;
    }
    return true;
}

void download_and_install_update(CommandWindow& host, const QString& download_url,
                                 const QString& latest_version)
{
    QWidget& window = *host.command_parent();
    Platform& platform = host.platform();
    const UpdateSetup& setup = host.update_config();
    const QString file_name = update_file_name(download_url, platform.is_windows());
    QString folder;
    QString final_target;
    QString partial_target;
    // Every way out that leaves no installer takes away the folder made for it; rmdir removes only
    // an empty folder, so nothing else that may have come into it is lost.
    const auto remove_empty_folder = [&folder] {
        if (!folder.isEmpty())
            QDir().rmdir(folder);
    };

    {
        JobProgressDialog progress(DOWNLOADING, 100, &window);
        DownloadProgressView view(progress);
        progress.show();
        QCoreApplication::processEvents();
        const auto clean_up = [&] {
            progress.close();
            if (!partial_target.isEmpty() && QFileInfo::exists(partial_target))
                QFile::remove(partial_target);
            remove_empty_folder();
        };
        try {
            folder = create_fresh_folder(QStringLiteral("quillet_update_"), setup.folder_suffix);
            final_target = installer_target(folder, file_name);
            partial_target = final_target + QStringLiteral(".part");
            fetch_installer(download_url, partial_target, final_target, setup, view);
        } catch (const DownloadCancelled& cancelled) {
            clean_up();
            show_update_box(&window, QMessageBox::Information, cancelled.message());
            return;
        } catch (const Failure& failure) {
            clean_up();
            show_update_box(&window, QMessageBox::Critical,
                            DOWNLOAD_FAILED + QStringLiteral("\n\n") + failure.message());
            return;
        }
        progress.close();
    }

    if (!QFileInfo::exists(final_target)) {
        remove_empty_folder();
        show_update_box(
            &window, QMessageBox::Critical,
            QStringLiteral("O instalador não foi encontrado após o download / The installer was not "
                           "found after download."));
        return;
    }

    if (platform.is_packaged() && platform.is_windows()) {
        QString error;
        if (!platform.verify_installer(final_target, &error)) {
            QFile::remove(final_target);
            remove_empty_folder();
            if (error.isEmpty())
                error = QStringLiteral(
                    "A assinatura do instalador não foi verificada / The installer's signature "
                    "did not verify.");
            // The signer's names in it come from the certificate that the server's file carries.
            show_update_box(&window, QMessageBox::Critical,
                            DOWNLOAD_FAILED + QStringLiteral("\n\n") +
                                shown_server_text(error, SERVER_TEXT_MAX_CHARS));
            return;
        }
        const QString version_problem = installer_version_problem(platform, final_target, latest_version);
        if (!version_problem.isEmpty()) {
            QFile::remove(final_target);
            remove_empty_folder();
            show_update_box(&window, QMessageBox::Critical,
                            DOWNLOAD_FAILED + QStringLiteral("\n\n") + version_problem);
            return;
        }
        if (!launch_external_updater(platform, final_target, &window, updater_program_path(setup),
                                     setup.folder_suffix))
            return;
        // Should the updater never leave its result (a lock held by another process), the next
        // start tells of it by this.
        remember_handoff();
        show_update_box(
            &window, QMessageBox::Information,
            QStringLiteral("A atualização será instalada agora. O programa será fechado. Após a "
                           "conclusão, abra o Quillet novamente.\nThe update will now be installed. "
                           "The program will close. After completion, reopen Quillet."));
        // The updater is already waiting for this process; end soon after the user has read this.
        QTimer::singleShot(150, &window, [&window] { window.close(); });
        QTimer::singleShot(250, QCoreApplication::instance(), &QCoreApplication::quit);
        return;
    }

    platform.open_url(QUrl(download_url));
    show_update_box(
        &window, QMessageBox::Information,
        QStringLiteral("A atualização foi baixada. Como você está rodando em modo desenvolvimento, abra "
                       "o instalador manualmente quando quiser testar a instalação / The update has been "
                       "downloaded. Since you are running in development mode, open the installer "
                       "manually when you want to test the installation.\n\n") +
            QDir::toNativeSeparators(final_target));
}

} // namespace quillet
