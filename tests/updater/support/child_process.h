#pragma once

// Real child processes for the tests, independent of the code under test.
#include "support/test_support.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillet::updater_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildOptions {
    Environment environment; // added to, or replacing, this process's environment
    fs::path working_dir;    // empty: this process's
    fs::path output_file;    // empty: the null device
    fs::path error_file;
};

// A started process; ended and collected at the end of its scope if still running.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId pid() const { return pid_; }
    // The exit status once it has ended within limit; nullopt while it runs on.
    std::optional<std::int64_t> wait_for(std::chrono::milliseconds limit);
    void terminate();

private:
    ProcessId pid_ = 0;
    void* handle_ = nullptr; // the process handle on Windows
    std::optional<std::int64_t> status_;
};

struct ProgramRun {
    std::int64_t status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (failing the test after a generous limit), output captured via files
// in folder.
ProgramRun run_program(const std::vector<std::string>& argv, const TempFolder& folder,
                       ChildOptions options = {});

// Runs the updater with its log going to folder.
ProgramRun run_updater_program(const std::vector<std::string>& args, const TempFolder& folder,
                               Environment extra_environment = {}, const fs::path& working_dir = {});

// The fake viewer: ends after lifetime_ms (stays when negative); with child_pid_file it first starts
// a child of its own and writes that child's id there.
std::unique_ptr<ChildProcess> start_viewer(long long lifetime_ms, const fs::path& child_pid_file = {});

// Ends a process known only by its id (a grandchild) at the end of its scope, if it is still
// there. Make it while the process is known to run: on Windows it holds a handle from then on, so
// that the id cannot pass to another process (Wine reuses ids at once) and the end cannot hit a
// stranger, such as a test running in parallel.
class PidGuard {
public:
    explicit PidGuard(ProcessId pid);
    ~PidGuard();
    PidGuard(const PidGuard&) = delete;
    PidGuard& operator=(const PidGuard&) = delete;

    // True once the process has ended by itself, false if it still runs after limit.
    bool ends_within(std::chrono::milliseconds limit) const;

private:
    ProcessId pid_ = 0;
    void* handle_ = nullptr; // Windows only
};

// A killed process takes a moment to be gone: true once pid no longer runs, false if it still runs
// after limit.
bool ends_within(ProcessId pid, std::chrono::milliseconds limit);

// Reads a process id from a file that a helper writes; nullopt if it does not appear in time.
std::optional<ProcessId> wait_for_pid_file(const fs::path& file, std::chrono::milliseconds limit);

} // namespace quillet::updater_test
