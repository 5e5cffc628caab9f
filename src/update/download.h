#pragma once

#include <QString>

#include <functional>

namespace quillet {

inline constexpr qint64 DOWNLOAD_CHUNK_BYTES = 262144;

// The largest installer the viewer takes, fixed at build time (QUILLET_MAX_INSTALLER_BYTES).
extern const qint64 MAX_INSTALLER_BYTES;

// Called after every chunk with the bytes so far and the announced total, 0 when unknown.
using DownloadProgress = std::function<void(qint64 bytes_so_far, qint64 total)>;

// GETs an http or https address into destination (created or truncated), chunk by chunk; any
// other scheme fails before anything is written. Certificates and host names are checked (Qt's
// default). A final status outside 200-299 fails. A body that ends early is kept as it is: the
// bytes so far only feed the progress. timeout in seconds per connection attempt and per wait.
// An announced length above max_bytes fails before anything is written; a body that grows past
// it is stopped and destination removed. Throws Failure with the library's description.
void download_file(const QString& url, const QString& destination, const DownloadProgress& progress_cb = {},
                   double timeout = 60, qint64 max_bytes = MAX_INSTALLER_BYTES);

// The installer's file name from its address: the last path component before the first "?"
// (on Windows a backslash ends a component too); "quillet_setup.exe" when that is empty, "." or
// "..", which would name the update folder itself or its parent.
QString update_file_name(const QString& download_url, bool windows);

// Percent of total done, truncated and clamped to 0..100; total must be positive.
int download_percent(qint64 bytes_so_far, qint64 total);

// Draws the 8 hex digits of a fresh folder's name: the first 8 of a random (version 4) UUID.
using FolderSuffix = std::function<QString()>;
QString random_folder_suffix();

// Creates a new folder in the system temporary folder, named prefix and a drawn suffix, and
// returns its path. The creation itself fails when the name exists, as folder, file or link, so
// a folder that someone else made beforehand is never used: a taken name is drawn again, a few
// times. Throws Failure when no folder could be made. An empty suffix means random_folder_suffix.
QString create_fresh_folder(const QString& prefix, const FolderSuffix& suffix = {});

} // namespace quillet
