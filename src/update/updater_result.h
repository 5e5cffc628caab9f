#pragma once

#include <QByteArray>
#include <QDateTime>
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

// The settings key under which the viewer remembers when it last handed an update to the updater.
inline constexpr char HANDOFF_SETTINGS_KEY[] = "update/handed_off_at";

// Remembers the hand-off's time (UTC) in the settings store until a later start accounts for it.
void remember_handoff(const QDateTime& when = QDateTime::currentDateTimeUtc());

// At start-up: the text of the box that tells of the last update, or empty. A result file in
// folder is taken (take_updater_result) and ends the remembered hand-off. Without one, a hand-off
// older than the updater's longest run means that the updater never got to write its result (a
// lock held by something else, a killed updater): that is told once, with where its log is; a
// younger one is kept for a later start, the updater may still be running.
QString last_update_report(const QString& folder, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace quillet
