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

// A new path in the system temporary folder: prefix and the first 8 hex digits of a random
// (version 4) UUID. Nothing is created.
QString random_temp_folder(const QString& prefix);

} // namespace quillet
