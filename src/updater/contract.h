#pragma once

// Everything the viewer and the updater must agree on, in one place that both include: the
// command line that the viewer writes and the updater reads, the exit statuses, and the files that
// the updater leaves for the viewer's next start. Plain C++: the updater has no Qt.
#include <cstdint>
#include <string_view>

namespace quillet::updater {

// Options, each followed by its value as a separate argument.
inline constexpr std::string_view OPTION_PID = "--pid";
inline constexpr std::string_view OPTION_INSTALLER = "--installer";
inline constexpr std::string_view OPTION_APP = "--app";
inline constexpr std::string_view OPTION_WAIT_MS = "--wait-ms";
inline constexpr std::string_view OPTION_GRACE_MS = "--grace-ms";
inline constexpr std::string_view OPTION_POST_INSTALL_WAIT_MS = "--post-install-wait-ms";
inline constexpr std::string_view OPTION_INSTALLER_TIMEOUT_MS = "--installer-timeout-ms";

// The updater's defaults, for an option that is not given.
inline constexpr std::int64_t DEFAULT_WAIT_MS = 30000;
inline constexpr std::int64_t DEFAULT_GRACE_MS = 2500;
inline constexpr std::int64_t DEFAULT_POST_INSTALL_WAIT_MS = 8000;
inline constexpr std::int64_t DEFAULT_INSTALLER_TIMEOUT_MS = 300000;

// What the viewer passes: the wait includes the time its closing notice stays open.
inline constexpr std::int64_t VIEWER_WAIT_MS = 120000;
inline constexpr std::int64_t VIEWER_GRACE_MS = 1800;

// The updater's own limits, whatever the command line says: how long the viewer may take to go
// after the forced kill, and the wait for the program file after the installation.
inline constexpr std::int64_t AFTER_KILL_WAIT_MS = 10000;
inline constexpr std::int64_t APP_FILE_WAIT_MS = 20000;
// The longest run with the viewer's options: every wait and pause at its limit, the installer's
// whole time limit, and a minute for starting, for the kill command (which has no limit of its
// own) and for a loaded machine. A hand-off older than this with no result has gone wrong.
inline constexpr std::int64_t UPDATER_LONGEST_RUN_MS =
    VIEWER_WAIT_MS + AFTER_KILL_WAIT_MS + VIEWER_GRACE_MS + DEFAULT_INSTALLER_TIMEOUT_MS +
    DEFAULT_POST_INSTALL_WAIT_MS + APP_FILE_WAIT_MS + 60000;

// Exit statuses. The installer's own status is passed on unchanged and may be any of these too;
// only the log tells them apart.
inline constexpr int FATAL_ERROR_STATUS = 1;
inline constexpr int USAGE_ERROR_STATUS = 2;
inline constexpr int INSTALLER_MISSING_STATUS = 2;
inline constexpr int STILL_RUNNING_STATUS = 3;
// Ours alone, apart from Inno Setup's own statuses (0 to 8) and from 97 and 98: the signature and
// the installer's own version, checked just before the start, and a lock held by another updater.
inline constexpr std::int64_t INSTALLER_NOT_NEWER = 94;
inline constexpr std::int64_t INSTALLER_REJECTED = 95;
inline constexpr int ALREADY_RUNNING_STATUS = 96;
inline constexpr std::int64_t INSTALLER_TIMED_OUT = 97;
inline constexpr std::int64_t INSTALLER_NOT_STARTED = 98;

// In the system temporary folder: the log, and the result file, whose content is
// "status=<decimal>\nlog=<log path, native separators>\n" with the path empty when the log was
// unusable.
inline constexpr std::string_view LOG_FILE_NAME = "quillet_updater.log";
inline constexpr std::string_view RESULT_FILE_NAME = "quillet_updater.result";
inline constexpr std::string_view RESULT_STATUS_KEY = "status=";
inline constexpr std::string_view RESULT_LOG_KEY = "log=";

} // namespace quillet::updater
