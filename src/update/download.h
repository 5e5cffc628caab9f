#pragma once

#include "app/failure.h"
#include "update/transfer_deadlines.h"

#include <QString>

#include <functional>

namespace quillet {

inline constexpr qint64 DOWNLOAD_CHUNK_BYTES = 262144;

// The largest installer the viewer takes, fixed at build time (QUILLET_MAX_INSTALLER_BYTES).
extern const qint64 MAX_INSTALLER_BYTES;

// A working line, however slow, brings 16 KiB a minute, and a 512 MiB installer within three hours
// at 50 KB/s; a server that drips bytes to keep each wait short does neither. The answer's head
// comes within the 60 s of one wait however many redirects lead to it.
inline constexpr TransferDeadlines DOWNLOAD_DEADLINES{3 * 3600, 60, 16 * 1024, 60};

// Called after every chunk with the bytes so far and the announced total, 0 when unknown.
using DownloadProgress = std::function<void(qint64 bytes_so_far, qint64 total)>;

// The user ended the download; destination has been removed.
class DownloadCancelled : public Failure {
public:
    DownloadCancelled();
};

// What the caller sees of a running download between its chunks, and how it ends it: a dialog's
// clock reads the bytes that have come, its button cancels from inside any wait.
class DownloadControl {
public:
    void cancel();
    bool cancel_requested() const { return cancel_requested_; }
    // Body bytes that have come so far, written or not, and the announced total (0: unknown).
    qint64 received() const { return received_ ? received_() : 0; }
    qint64 total() const { return total_; }

    // For download_file: what the running transfer offers, cleared when it ends.
    void attach(std::function<void()> abort, std::function<qint64()> received);
    void detach();
    void set_total(qint64 total) { total_ = total; }

private:
    bool cancel_requested_ = false;
    qint64 total_ = 0;
    std::function<void()> abort_;
    std::function<qint64()> received_;
};

// GETs an http or https address into destination (created or truncated), chunk by chunk; any
// other scheme fails before anything is written. Certificates and host names are checked (Qt's
// default). A final status outside 200-299 fails. A body shorter than an announced Content-Length
// fails and destination is removed; without one, the body ends where the server closes the
// connection. timeout in seconds per connection attempt and per wait; deadlines for the transfer
// as a whole. An announced length above max_bytes fails before anything is written; a body that
// grows past it is stopped and destination removed. Throws Failure with the library's description,
// DownloadCancelled when control was cancelled.
void download_file(const QString& url, const QString& destination, const DownloadProgress& progress_cb = {},
                   double timeout = 60, qint64 max_bytes = MAX_INSTALLER_BYTES,
                   const TransferDeadlines& deadlines = DOWNLOAD_DEADLINES,
                   DownloadControl* control = nullptr);

// The installer's file name from its address: the last path component before the first "?"
// (on Windows a backslash ends a component too); "quillet_setup.exe" when that is not a plain file
// name (is_plain_file_name), so that the name can only ever name a file inside the update folder.
QString update_file_name(const QString& download_url, bool windows);

// The longest installer name taken, in UTF-16 units; the partial target adds ".part" and a folder
// component of NTFS holds 255.
inline constexpr qsizetype UPDATE_FILE_NAME_MAX_CHARS = 128;

// True for a name that Windows reads as one file in the folder it is joined to, whatever system
// runs this: not empty, at most UPDATE_FILE_NAME_MAX_CHARS long, none of < > : " / \ | ? * (a colon
// makes "C:name" relative to drive C's current folder and "name:stream" an alternate data
// stream), no control, format (bidirectional marks among them) or separator character, not ending
// in a dot or a space (Windows drops those, so "." and ".." are out too), and not a device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension).
bool is_plain_file_name(const QString& name);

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
