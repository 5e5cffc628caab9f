/*
 * Starts programs as real processes for the updater tests, waits for them with a time limit and
 * kills what still runs when the owning object goes away. ChildProcess is built on a process
 * handle on Windows and on a pid with waitpid elsewhere; both keep the exit status once known, so
 * later calls leave the process alone. PidGuard gives similar clean-up for a process known only by
 * its id. run_updater_program adds the temp folder variables and hands over to run_program, which
 * sends the output to files, waits, and reads them back.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;
#endif

namespace quillet::updater_test {
namespace {

constexpr auto RUN_LIMIT = std::chrono::seconds(110);

#ifdef _WIN32
std::wstring widen(const std::string& text)
{
    // MultiByteToWideChar fails on a length of 0, so empty text returns early. The explicit length
    // also keeps a terminator out of the count n.
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Plain quoting is enough for the tests' own arguments (paths and numbers, no quotes).
std::wstring test_command_line(const std::vector<std::string>& argv)
{
    std::wstring line;
    for (const auto& arg : argv) {
        const std::wstring wide = widen(arg);
        if (!line.empty())
            line += L' ';
        // An empty argument needs its quotes or it would vanish from the line: {a.exe, empty, b c}
        // becomes a.exe "" "b c".
        if (wide.empty() || wide.find_first_of(L" \t") != std::wstring::npos)
            line += L"\"" + wide + L"\"";
        else
            line += wide;
    }
    return line;
}

// Builds the block CreateProcessW expects: each name=value entry ends in a null and one more null
// closes the block. An override removes the inherited entry before its own is added, so a name
// given twice keeps the last value.
std::wstring environment_block(const Environment& overrides)
{
    std::vector<std::wstring> entries;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p; p += wcslen(p) + 1)
        entries.emplace_back(p);
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : overrides) {
        const std::wstring key = widen(name) + L"=";
        // Windows ignores case in variable names, hence the caseless compare. The = in the key
        // stops TEMP from matching TEMPDIR=x.
        std::erase_if(entries, [&](const std::wstring& entry) {
            return entry.size() >= key.size() && _wcsnicmp(entry.c_str(), key.c_str(), key.size()) == 0;
        });
        entries.push_back(key + widen(value));
    }
    std::wstring block;
    for (const auto& entry : entries)
        block += entry + L'\0';
    block += L'\0';
    return block;
}

HANDLE open_inheritable(const fs::path& path, bool for_output)
{
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream. An empty path selects the NUL device.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.empty() ? L"NUL" : path.c_str(), for_output ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       for_output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

} // namespace

#ifdef _WIN32
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
{
    // Kept in a non-const string because CreateProcessW may write into the command line buffer.
    std::wstring line = test_command_line(argv);
    std::wstring block = environment_block(options.environment);
    const HANDLE input = open_inheritable({}, false);
    const HANDLE output = open_inheritable(options.output_file, true);
    const HANDLE error = open_inheritable(options.error_file, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION info{};
    const std::wstring program = widen(argv.at(0));
    const BOOL started = CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
        block.data(), options.working_dir.empty() ? nullptr : options.working_dir.c_str(), &startup, &info);
    // Read before the CloseHandle calls, which could replace the error code.
    const DWORD start_error = GetLastError();
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    if (!started) {
        ADD_FAILURE() << "cannot start " << argv[0] << " (error " << start_error << ")";
        return;
    }
    // Only the process handle is kept; while it is open the exit code stays readable and Windows
    // does not reuse the pid.
    CloseHandle(info.hThread);
    handle_ = info.hProcess;
    pid_ = static_cast<ProcessId>(info.dwProcessId);
}

ChildProcess::~ChildProcess()
{
    if (!handle_)
        return;
    terminate();
    CloseHandle(static_cast<HANDLE>(handle_));
}

std::optional<std::int64_t> ChildProcess::wait_for(std::chrono::milliseconds limit)
{
    // A known status is returned again without waiting. A child that never started gives an empty
    // result, the same as a time-out.
    if (status_ || !handle_)
        return status_;
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    status_ = static_cast<std::int64_t>(code);
    return status_;
}

void ChildProcess::terminate()
{
    if (!handle_ || status_)
        return;
    TerminateProcess(static_cast<HANDLE>(handle_), 1);
    // TerminateProcess returns before the process is gone, so this waits up to 10 s for the actual
    // end.
    WaitForSingleObject(static_cast<HANDLE>(handle_), 10000);
    status_ = 1;
}

// Opening the handle at once ties the guard to this very process, even if the id is reused after
// it ends.
PidGuard::PidGuard(ProcessId pid) : pid_(pid)
{
    if (pid > 0)
        handle_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
}

bool PidGuard::ends_within(std::chrono::milliseconds limit) const
{
    // Without a handle there is nothing to wait on, so the answer is a single check by id and the
    // limit plays no part.
    if (!handle_)
        return !platform::process_is_running(pid_);
    return WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(limit.count())) ==
           WAIT_OBJECT_0;
}

PidGuard::~PidGuard()
{
    if (!handle_)
        return;
    const HANDLE process = static_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}
#else
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // rfind with position 0 is a prefix test: an override of TMP replaces TMP=/a but leaves
        // TMPDIR=/b.
        for (const auto& [name, value] : options.environment)
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced)
            environment.push_back(text);
    }
    for (const auto& [name, value] : options.environment)
        environment.push_back(name + "=" + value);
    // The pointers are taken only once environment is complete, since a later push_back could move
    // the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.output_file.empty() ? "/dev/null" : options.output_file.string();
    const std::string error = options.error_file.empty() ? "/dev/null" : options.error_file.string();
    // The child carries out these actions in the order added. The files are opened before the
    // change of directory, so relative output paths refer to the parent's working directory.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    pid_t child = 0;
    const int result = posix_spawn(&child, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror gets result and not errno.
    if (result != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(result);
        return;
    }
    pid_ = child;
}

ChildProcess::~ChildProcess()
{
    terminate();
}

// Polls every 10 ms with WNOHANG, which returns 0 while the child runs. The clock is checked after
// the poll, so a zero limit still looks once.
std::optional<std::int64_t> ChildProcess::wait_for(std::chrono::milliseconds limit)
{
    if (status_ || pid_ <= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
        if (done == pid_) {
            // The successful waitpid has reaped the child and a second one would fail, so the
            // status is stored. An end by signal is reported as 128 plus its number, for example
            // 137 for SIGKILL.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::terminate()
{
    // After a reap the pid may belong to another process, so a known status must prevent the kill.
    if (pid_ <= 0 || status_)
        return;
    kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    // Reaps the child so that no zombie stays behind, starting again when a signal interrupts the
    // wait.
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    status_ = 128 + SIGKILL;
}

// Linux does not hand a freed id out again soon, so the id alone is safe for a test's span.
PidGuard::PidGuard(ProcessId pid) : pid_(pid) {}

bool PidGuard::ends_within(std::chrono::milliseconds limit) const
{
    // The qualified name is needed: inside the class, plain ends_within would find this member and
    // not the free function.
    return updater_test::ends_within(pid_, limit);
}

PidGuard::~PidGuard()
{
    // kill treats 0 and negative ids as process groups, so without this test the signal could hit
    // the test program itself.
    if (pid_ > 0)
        kill(static_cast<pid_t>(pid_), SIGKILL);
}
#endif

// The caller owns the viewer, and dropping the pointer kills it. The pid file argument is passed
// only when a path is given.
std::unique_ptr<ChildProcess> start_viewer(long long lifetime_ms, const fs::path& child_pid_file)
{
    std::vector<std::string> argv{utf8(fake_viewer_program()), std::to_string(lifetime_ms)};
    if (!child_pid_file.empty())
        argv.push_back(utf8(child_pid_file));
    return std::make_unique<ChildProcess>(argv);
}

// Replaces any output and error files set in options with numbered ones, such as run-0.out and
// run-0.err, so that runs sharing a folder keep their output apart.
ProgramRun run_program(const std::vector<std::string>& argv, const TempFolder& folder, ChildOptions options)
{
    static int runs = 0;
    const std::string tag = std::to_string(runs++);
    options.output_file = folder / ("run-" + tag + ".out");
    options.error_file = folder / ("run-" + tag + ".err");
    ProgramRun run;
    {
        ChildProcess child(argv, options);
        const auto status = child.wait_for(RUN_LIMIT);
        if (!status) {
            ADD_FAILURE() << argv[0] << " did not end in time";
            // Leaving the block here destroys child, which kills the program that overran; the
            // output files are not read.
            return run;
        }
        run.status = *status;
    }
    run.out = read_file(options.output_file);
    run.err = read_file(options.error_file);
    return run;
}

ProgramRun run_updater_program(const std::vector<std::string>& args, const TempFolder& folder,
                               Environment extra_environment, const fs::path& working_dir)
{
    std::vector<std::string> argv{utf8(updater_program())};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.environment = temp_folder_environment(folder.path());
    options.environment.insert(options.environment.end(), extra_environment.begin(), extra_environment.end());
    // An empty path lets the updater inherit the test program's working directory.
    options.working_dir = working_dir;
    return run_program(argv, folder, options);
}

// Polls by id, so it also works for processes that are not children of the test. The process is
// checked before the clock, so a zero limit still gives one real answer.
bool ends_within(ProcessId pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::process_is_running(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Returns the id as soon as the file has text, or nothing when the limit passes. Text that does
// not start with a number makes std::stoll throw.
std::optional<ProcessId> wait_for_pid_file(const fs::path& file, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = read_file(file);
        if (!text.empty())
            return std::stoll(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

} // namespace quillet::updater_test
