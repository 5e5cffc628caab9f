#pragma once

#include "app/version.h"
#include "update/download.h"
#include "update/update_manifest.h"

#include <QString>

namespace quillet {

// What the update commands reach for. The program always runs with these defaults; tests point
// them at a loopback server, a stand-in updater and shorter time-outs.
struct UpdateSetup {
    QString manifest_url = UPDATE_URL;
    double manifest_timeout = 5;                  // seconds, per connection attempt and per wait for data
    double manifest_deadline = MANIFEST_DEADLINE; // seconds, for the whole fetch
    double download_timeout = 60;                 // seconds, per connection attempt and per wait for data
    TransferDeadlines download_deadlines = DOWNLOAD_DEADLINES;
    QString updater_program; // empty: quillet_updater.exe in the runtime base folder
    qint64 max_installer_bytes = MAX_INSTALLER_BYTES;
    FolderSuffix folder_suffix; // empty: random; draws the names of the fresh temporary folders
};

// The updater that the hand-off starts: setup's choice, else the one beside the program.
QString updater_program_path(const UpdateSetup& setup);

} // namespace quillet
