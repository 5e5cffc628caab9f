#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillet {

// The updater ends after the viewer has gone, so it leaves its ending in a small file beside its
// log for the next start (updater/result_file.h): "quillet_updater.result" in the system
// temporary folder, UTF-8, the lines "status=<decimal exit status>" and "log=<full path of the
// log, may be empty>".

struct UpdaterResult {
    qint64 status = 0;
    QString log_path;
};

// The result file's content; nullopt when it is not two such lines of UTF-8.
std::optional<UpdaterResult> parse_updater_result(const QByteArray& bytes);

// Reads the result file in folder and removes it, also when it is malformed (then nullopt, as
// when there is none). Line ends may be CRLF.
std::optional<UpdaterResult> take_updater_result(const QString& folder);

// The text of the box that tells of a failed update: the status in words and the log's path.
// Empty for success, which shows nothing.
QString updater_result_text(const UpdaterResult& result);

} // namespace quillet
