#pragma once

#include "update/download.h"

#include <QString>

class QWidget;

namespace quillet {

class CommandWindow;
class Platform;

// Downloads the installer into a fresh update folder behind a progress dialog. In packaged mode on
// Windows it checks the signature, hands the installer to the updater, tells the user and ends the
// program; otherwise it opens the address in the browser and says where the file lies. Reports
// everything itself, one box per way out. latest_version is the manifest's: in packaged mode on
// Windows the installer's own version must equal it and be newer than this program's.
void download_and_install_update(CommandWindow& window, const QString& download_url,
                                 const QString& latest_version);

// Starts the updater detached with the viewer's process id and the installer; in packaged mode on
// Windows a private copy in a fresh runtime folder runs, so that the installer can replace the
// original. updater_program is the updater beside the program (see updater_program_path). True
// when it was started; otherwise one critical box has said why.
bool launch_external_updater(Platform& platform, const QString& installer_path, QWidget* parent_window,
                             const QString& updater_program, const FolderSuffix& folder_suffix = {});

} // namespace quillet
