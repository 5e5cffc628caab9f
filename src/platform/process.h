#pragma once

// Process operations of the updater, Qt-free. Windows does them with OpenProcess, a Toolhelp walk
// and CreateProcessW; elsewhere POSIX stand-ins behave the same way as seen from the caller. Text and
// paths are UTF-8.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillet::platform {

// Wide enough for every value the command line can carry; an id the system cannot have (negative,
// zero, too large) simply names no process.
using ProcessId = std::int64_t;

struct CommandOutput {
    std::int64_t exit_code = 0;
    std::string out; // captured output stream, as decoded text
    std::string err; // captured error stream
};

// A process opened once by its id (a handle on Windows, a pidfd on Linux). Every later test and the
// kill go to that same process: after it has ended its id may pass to another process, which is
// then neither reported as running nor ended.
class HeldProcess {
public:
    // Never throws. A process that does not exist, or exists but cannot be opened (another user's
    // on Windows; one we may not signal elsewhere), is not held and counts as not running.
    explicit HeldProcess(ProcessId pid);
    ~HeldProcess();
    HeldProcess(HeldProcess&& other) noexcept;
    HeldProcess& operator=(HeldProcess&&) = delete;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    ProcessId pid() const { return pid_; }
    bool is_held() const;
    // True until the held process ends; a zombie has ended. Throws std::runtime_error when the
    // system cannot answer.
    bool is_running() const;
    // Ends the held process and its descendants as `taskkill /PID {pid} /T /F` would, except the
    // calling process and its own descendants: the viewer starts the updater, so the updater sits
    // inside the viewer's tree. Reports in taskkill's form: status 0 when everything found was
    // ended, 128 when the process is not held or has ended, one "SUCCESS: ..." line per ended
    // process on out, errors on err. Throws std::runtime_error carrying the system's description
    // when the processes cannot be listed.
    CommandOutput kill_tree() const;

private:
    ProcessId pid_ = 0;
    std::intptr_t handle_ = -1; // HANDLE on Windows, file descriptor elsewhere; -1 when not held
};

// The same tests for a process known only by its id, opened for the one call.
bool process_is_running(ProcessId pid);

CommandOutput kill_process_tree(ProcessId pid);

struct TimedRun {
    bool timed_out = false;     // the limit passed; the process was ended and has been waited for
    std::int64_t exit_code = 0; // the process's own status when it finished in time
    bool refused = false;       // the start check said no; nothing was started
    std::string refusal;        // the check's reason
};

// Looks at the program file just before it is started, while it is held open so that nobody can
// write, rename or delete it until the process has ended, on Windows (open_file: the Windows
// HANDLE, or null); reading it stays open to all.
// An empty answer lets it start; otherwise the answer says why not.
using StartCheck = std::function<std::string(const std::string& path, void* open_file)>;

// Starts argv[0] with the arguments argv[1..] (no shell, no console window) and waits at most
// limit_seconds. On time-out only the started process is ended, not the processes it started
// itself. Throws std::runtime_error carrying the system's description when the program cannot be
// opened, started or waited for.
TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds,
                             const StartCheck& check = {});

} // namespace quillet::platform
