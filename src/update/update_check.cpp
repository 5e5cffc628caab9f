#include "update/update_check.h"

#include "app/command_window.h"
#include "app/job_progress_dialog.h"
#include "app/version.h"
#include "update/update_details_box.h"
#include "update/update_dialogs.h"
#include "update/update_install.h"
#include "update/update_manifest.h"
#include "update/update_setup.h"
#include "update/version_compare.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>

namespace quillet {

namespace {

// A check waits inside its own event loops, where the start-up timer can still fire when the user
// has pressed the button within its 1.2 s. One check (and the download it leads to) at a time.
bool check_running = false;

} // namespace

UpdateDetails update_details(const QString& remote_version, const QString& notes, bool mandatory)
{
    UpdateDetails details;
    details.text =
        QStringList{
            QStringLiteral("Nova versão disponível / New version available"),
            QString(),
            QStringLiteral("Você está usando a versão ") + APP_VERSION,
            QStringLiteral("A versão mais recente é ") + remote_version,
            QString(),
            QStringLiteral("Novidades:"),
        }
            .join(u'\n');
    details.notes = format_update_notes(notes);
    if (mandatory)
        details.footer = QStringLiteral("Esta atualização é obrigatória / This update is mandatory.");
    return details;
}

void run_update_check(CommandWindow& host, bool show_if_current)
{
    QWidget& window = *host.command_parent();
    if (check_running)
        return;
    check_running = true;
    const auto done = qScopeGuard([] { check_running = false; });

    const UpdateSetup& setup = host.update_config();
    UpdateManifest manifest;
    {
        JobProgressDialog progress(QStringLiteral("Verificando atualizações / Checking for updates..."), 0,
                                   &window);
        progress.show();
        QCoreApplication::processEvents();
        try {
            manifest = fetch_update_info(setup.manifest_timeout, setup.manifest_url, setup.manifest_deadline);
        } catch (const UpdateReachFailure& failure) {
            progress.close();
            show_update_box(
                &window, QMessageBox::Warning,
                QStringLiteral("Não foi possível consultar o servidor de atualização / Could not reach "
                               "the update server.\n\nURL: ") +
                    setup.manifest_url + QStringLiteral("\n\n") + failure.message());
            return;
        } catch (const UpdateManifestFailure& failure) {
            progress.close();
            show_update_box(&window, QMessageBox::Warning,
                            QStringLiteral("Não foi possível verificar atualizações / Could not check for "
                                           "updates.\n\n") +
                                failure.message());
            return;
        }
        progress.close();
    }

    const QString latest_version = manifest_text(manifest, QStringLiteral("latest_version"));
    const QString download_url = manifest_text(manifest, QStringLiteral("download_url"));
    const QString notes = manifest_text(manifest, QStringLiteral("notes"));
    const bool mandatory = manifest_flag(manifest, QStringLiteral("mandatory"));

    if (latest_version.isEmpty()) {
        show_update_box(&window, QMessageBox::Warning,
                        QStringLiteral("O servidor não informou a versão mais recente / The server did not "
                                       "provide the latest version."));
        return;
    }
    // Shown in the box and compared: only the plain numeric form, so that nothing can ride along.
    if (!is_version_number(latest_version)) {
        show_update_box(
            &window, QMessageBox::Warning,
            QStringLiteral("O servidor informou uma versão em formato inválido / The server gave the "
                           "latest version in an invalid form."));
        return;
    }
    if (!is_remote_version_newer(APP_VERSION, latest_version)) {
        if (show_if_current)
            show_update_box(
                &window, QMessageBox::Information,
                QStringLiteral("Voce ja está na versao mais recente / You already have the latest "
                               "version.\n\nVersão atual / Current version: ") +
                    APP_VERSION);
        return;
    }

    const UpdateDetails details = update_details(latest_version, notes, mandatory);
    UpdateDetailsBox offer(details.text, details.notes, details.footer, &window);
    if (download_url.isEmpty()) {
        offer.setStandardButtons(QMessageBox::Ok);
        offer.exec();
        return;
    }
    QPushButton* update_now =
        offer.addButton(QStringLiteral("Atualizar agora / Update now"), QMessageBox::AcceptRole);
    offer.addButton(QStringLiteral("Depois / Later"), QMessageBox::RejectRole);
    offer.setDefaultButton(update_now);
    offer.exec();
    // Later, Escape and closing the box all leave things as they are.
    if (offer.clickedButton() != update_now)
        return;
    download_and_install_update(host, download_url, latest_version);
}

} // namespace quillet
