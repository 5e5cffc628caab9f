#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillet {

// The updater ends after the viewer has gone, so it leaves its ending in a small file beside its
// log for the next start (updater/result_file.h): "quillet_updater.result" in the system
// temporary folder, UTF-8, the lines "status=<decimal exit status>" and "log=<full path of the
// log>", the path empty when the log could not be written. Anyone who can write that folder can
// plant such a file, so the viewer takes from it only the number and whether a log was written;
// what it shows besides is its own.

struct UpdaterResult {
    qint64 status = 0;
    bool log_written = true;
};

// The largest result file read: two short lines and a path.
inline constexpr qsizetype UPDATER_RESULT_MAX_BYTES = 1024;

// The result file's content; nullopt when it is not two such lines of UTF-8.
std::optional<UpdaterResult> parse_updater_result(const QByteArray& bytes);

// Reads the result file in folder and removes it; nullopt when there is none, when it is not a
// regular file of at most UPDATER_RESULT_MAX_BYTES (opened without waiting, a link never
// followed), when it is malformed, and when it cannot be removed: a file that would come back at
// every start is not one this viewer's updater left. Line ends may be CRLF.
std::optional<UpdaterResult> take_updater_result(const QString& folder);

// The text of the box that tells of a failed update: the status in words and the path of the
// updater's log in folder (the viewer's own temporary folder), or that it could not be written.
// Empty for success, which shows nothing.
QString updater_result_text(const UpdaterResult& result, const QString& folder);

} // namespace quillet
