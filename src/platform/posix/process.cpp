// POSIX stand-ins for the Windows process operations, so that the updater runs and can be tested
// on Linux with the same outward behaviour.
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillet::platform {
namespace {

bool is_valid_pid(ProcessId pid)
{
    // kill() reads 0 and negative ids as process groups: never let a number from the command line
    // reach it in that form.
    return pid > 0 && pid <= INT_MAX;
}

struct ProcStat {
    char state = '?';
    pid_t parent = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may itself hold ')' and spaces.
std::optional<ProcStat> read_proc_stat(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcStat stat;
    if (!(rest >> stat.state >> stat.parent))
        return std::nullopt;
    return stat;
}

// Processes whose parent is in parents and that are not yet in seen.
std::vector<pid_t> children_of(const std::set<pid_t>& parents, const std::set<pid_t>& seen)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        const auto stat = read_proc_stat(pid);
        if (stat && parents.count(stat->parent) && !seen.count(pid))
            found.push_back(pid);
    }
    if (ec)
        throw std::runtime_error("cannot list /proc: " + ec.message());
    return found;
}

std::string describe_errno(int err)
{
    return std::strerror(err);
}

std::chrono::steady_clock::time_point deadline_after_seconds(std::int64_t seconds)
{
    const auto now = std::chrono::steady_clock::now();
    if (seconds <= 0)
        return now;
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::time_point::max() - now);
    if (seconds >= room.count())
        return std::chrono::steady_clock::time_point::max();
    return now + std::chrono::seconds(seconds);
}

std::int64_t status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status); // the shell's convention for a death by signal
    return 255;
}

// Blocks until the child is reaped, whatever signals arrive meanwhile.
int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(describe_errno(errno));
    }
    return status;
}

} // namespace

bool process_is_running(ProcessId pid)
{
    if (!is_valid_pid(pid))
        return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        // EPERM: it exists but is not ours, which Windows reports as "cannot be opened".
        if (errno == ESRCH || errno == EPERM)
            return false;
        throw std::runtime_error(describe_errno(errno));
    }
    // A zombie has ended and only waits for its parent to collect its status.
    if (const auto stat = read_proc_stat(static_cast<pid_t>(pid)))
        return stat->state != 'Z' && stat->state != 'X';
    // No stat: either it went in the meantime, or there is no /proc to ask, and then the signal
    // test has to do.
    return !read_proc_stat(getpid()) && kill(static_cast<pid_t>(pid), 0) == 0;
}

CommandOutput kill_process_tree(ProcessId pid)
{
    CommandOutput result;
    const auto quoted_id = std::to_string(pid);
    if (!is_valid_pid(pid)) {
        result.exit_code = 128;
        result.err = "ERROR: The process \"" + quoted_id + "\" not found.\n";
        return result;
    }
    if (pid == getpid()) {
        result.exit_code = 1;
        result.err = "ERROR: The process with PID " + quoted_id +
                     " could not be terminated.\nReason: It is the caller itself.\n";
        return result;
    }
    // init's tree is the whole system; as root nothing else would stop the kill. Windows' taskkill
    // likewise refuses critical system processes.
    if (pid == 1) {
        result.exit_code = 1;
        result.err = "ERROR: The process with PID " + quoted_id +
                     " could not be terminated.\nReason: It is a critical system process.\n";
        return result;
    }
    const auto root = static_cast<pid_t>(pid);
    // Stop the whole tree before killing anything, so that no member can start new children
    // while the tree is being walked.
    if (kill(root, SIGSTOP) != 0) {
        const int err = errno;
        if (err == ESRCH) {
            result.exit_code = 128;
            result.err = "ERROR: The process \"" + quoted_id + "\" not found.\n";
        } else {
            result.exit_code = 1;
            result.err = "ERROR: The process with PID " + quoted_id +
                         " could not be terminated.\nReason: " + describe_errno(err) + ".\n";
        }
        return result;
    }
    std::vector<pid_t> tree{root};
    std::set<pid_t> parents{root};
    std::set<pid_t> seen{root, getpid()}; // the updater never ends itself, nor what it started
    try {
        for (;;) {
            const auto found = children_of(parents, seen);
            if (found.empty())
                break;
            for (const auto child : found) {
                seen.insert(child);
                if (kill(child, SIGSTOP) == 0) {
                    parents.insert(child);
                    tree.push_back(child);
                }
            }
        }
    } catch (...) {
        // A failed kill leaves the processes as they were, not frozen.
        for (const auto member : tree)
            kill(member, SIGCONT);
        throw;
    }
    // Children first, as taskkill reports them.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const auto stat = read_proc_stat(*it);
        const auto parent = stat ? std::to_string(stat->parent) : std::string("?");
        if (kill(*it, SIGKILL) == 0) {
            result.out += "SUCCESS: The process with PID " + std::to_string(*it) + " (child process of PID " +
                          parent + ") has been terminated.\n";
        } else if (errno != ESRCH) {
            result.exit_code = 1;
            result.err += "ERROR: The process with PID " + std::to_string(*it) + " (child process of PID " +
                          parent + ") could not be terminated.\nReason: " + describe_errno(errno) + ".\n";
        }
    }
    return result;
}

TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds)
{
    if (argv.empty())
        throw std::runtime_error("no program given");
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn reports a failed exec (missing file, no permission, not a program) as its result.
    const int err = posix_spawn(&child, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
    if (err != 0)
        throw std::runtime_error(describe_errno(err));

    const auto deadline = deadline_after_seconds(limit_seconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return TimedRun{false, status_of(status)};
        if (done < 0 && errno != EINTR) {
            const int wait_err = errno;
            kill(child, SIGKILL);
            throw std::runtime_error(describe_errno(wait_err));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL); // the started process only; what it started itself is left alone
    reap(child);
    return TimedRun{true, 0};
}

} // namespace quillet::platform
