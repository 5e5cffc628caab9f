#pragma once

// Process operations of the updater, Qt-free. Windows does them with OpenProcess, a Toolhelp walk
// and CreateProcessW; elsewhere POSIX stand-ins behave the same way as seen from the caller. Text and
// paths are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::platform {

// Wide enough for every value the command line can carry; an id the system cannot have (negative,
// zero, too large) simply names no process.
using ProcessId = std::int64_t;

// True when the process can be opened and has not ended. A process that exists but cannot be
// opened (another user's, on Windows; one we may not signal, elsewhere) counts as not running, and
// so does a zombie. The handle is never kept.
bool process_is_running(ProcessId pid);

struct CommandOutput {
    std::int64_t exit_code = 0;
    std::string out; // captured output stream, as decoded text
    std::string err; // captured error stream
};

// Ends the process and its descendants as `taskkill /PID {pid} /T /F` would, except the calling
// process and its own descendants: the viewer starts the updater, so the updater sits inside the
// viewer's tree. Reports in taskkill's form: status 0 when everything found was ended, 128 when
// the process does not exist, one "SUCCESS: ..." line per ended process on out, errors on err.
// Throws std::runtime_error carrying the system's description when the processes cannot be listed.
CommandOutput kill_process_tree(ProcessId pid);

struct TimedRun {
    bool timed_out = false;     // the limit passed; the process was ended and has been waited for
    std::int64_t exit_code = 0; // the process's own status when it finished in time
};

// Starts argv[0] with the arguments argv[1..] (no shell, no console window) and waits at most
// limit_seconds. On time-out only the started process
// is ended, not the processes it started itself. Throws std::runtime_error carrying the system's
// description when the program cannot be started or waited for.
TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds);

} // namespace quillet::platform
