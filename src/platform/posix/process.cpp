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

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

int pidfd_open(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_signal(int fd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// A pidfd turns readable once its process has ended, zombie or collected.
bool has_ended(int fd)
{
    pollfd poll_fd{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&poll_fd, 1, 0);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            throw std::runtime_error(describe_errno(errno));
    }
}

} // namespace

HeldProcess::HeldProcess(ProcessId pid) : pid_(pid)
{
    if (!is_valid_pid(pid))
        return;
    const int fd = pidfd_open(static_cast<pid_t>(pid));
    if (fd < 0)
        return;
    // A process we may not signal is one that Windows would not let us open.
    if (pidfd_signal(fd, 0) != 0 && errno == EPERM) {
        close(fd);
        return;
    }
    handle_ = fd;
}

HeldProcess::~HeldProcess()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept : pid_(other.pid_), handle_(other.handle_)
{
    other.handle_ = -1;
}

bool HeldProcess::is_held() const
{
    return handle_ >= 0;
}

bool HeldProcess::is_running() const
{
    if (handle_ < 0)
        return false;
    return !has_ended(static_cast<int>(handle_));
}

bool process_is_running(ProcessId pid)
{
    return HeldProcess(pid).is_running();
}

CommandOutput kill_process_tree(ProcessId pid)
{
    return HeldProcess(pid).kill_tree();
}

CommandOutput HeldProcess::kill_tree() const
{
    CommandOutput result;
    const auto quoted_id = std::to_string(pid_);
    if (!is_running()) {
        result.exit_code = 128;
        result.err = "ERROR: The process \"" + quoted_id + "\" not found.\n";
        return result;
    }
    if (pid_ == getpid()) {
        result.exit_code = 1;
        result.err = "ERROR: The process with PID " + quoted_id +
                     " could not be terminated.\nReason: It is the caller itself.\n";
        return result;
    }
    // init's tree is the whole system; as root nothing else would stop the kill. Windows' taskkill
    // likewise refuses critical system processes.
    if (pid_ == 1) {
        result.exit_code = 1;
        result.err = "ERROR: The process with PID " + quoted_id +
                     " could not be terminated.\nReason: It is a critical system process.\n";
        return result;
    }
    const int root_fd = static_cast<int>(handle_);
    const auto root = static_cast<pid_t>(pid_);
    // Stop the whole tree before killing anything, so that no member can start new children
    // while the tree is being walked. A stopped process that has not ended keeps its id, so the
    // children listed under that id are its own.
    if (pidfd_signal(root_fd, SIGSTOP) != 0 || has_ended(root_fd)) {
        const int err = errno;
        if (err == ESRCH || has_ended(root_fd)) {
            result.exit_code = 128;
            result.err = "ERROR: The process \"" + quoted_id + "\" not found.\n";
        } else {
            result.exit_code = 1;
            result.err = "ERROR: The process with PID " + quoted_id +
                         " could not be terminated.\nReason: " + describe_errno(err) + ".\n";
        }
        return result;
    }
    struct Member {
        pid_t pid;
        pid_t parent;
        int fd; // owned, except the root's
    };
    std::vector<Member> tree{{root, read_proc_stat(root) ? read_proc_stat(root)->parent : 0, root_fd}};
    std::set<pid_t> parents{root};
    std::set<pid_t> seen{root, getpid()}; // the updater never ends itself, nor what it started
    auto release = [&] {
        for (size_t i = 1; i < tree.size(); ++i)
            close(tree[i].fd);
    };
    try {
        for (;;) {
            const auto found = children_of(parents, seen);
            if (found.empty())
                break;
            for (const auto child : found) {
                seen.insert(child);
                const int fd = pidfd_open(child);
                if (fd < 0)
                    continue;
                // Opened by id: make sure the id still names the child of a stopped member.
                const auto stat = read_proc_stat(child);
                if (!stat || !parents.count(stat->parent) || pidfd_signal(fd, SIGSTOP) != 0) {
                    close(fd);
                    continue;
                }
                parents.insert(child);
                tree.push_back({child, stat->parent, fd});
            }
        }
    } catch (...) {
        // A failed kill leaves the processes as they were, not frozen.
        for (const auto& member : tree)
            pidfd_signal(member.fd, SIGCONT);
        release();
        throw;
    }
    // Children first, as taskkill reports them.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const std::string line = "The process with PID " + std::to_string(it->pid) +
                                 " (child process of PID " + std::to_string(it->parent) + ")";
        if (pidfd_signal(it->fd, SIGKILL) == 0) {
            result.out += "SUCCESS: " + line + " has been terminated.\n";
        } else if (errno != ESRCH) {
            result.exit_code = 1;
            result.err +=
                "ERROR: " + line + " could not be terminated.\nReason: " + describe_errno(errno) + ".\n";
        }
    }
    release();
    return result;
}

TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds,
                             const StartCheck& check)
{
    if (argv.empty())
        throw std::runtime_error("no program given");
    // Only the Windows build checks signatures; the check is still honoured here, without a
    // held file.
    if (check) {
        if (std::string refusal = check(argv[0], nullptr); !refusal.empty()) {
            TimedRun refused;
            refused.refused = true;
            refused.refusal = std::move(refusal);
            return refused;
        }
    }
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
            return TimedRun{false, status_of(status), false, {}};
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
    return TimedRun{true, 0, false, {}};
}

} // namespace quillet::platform
