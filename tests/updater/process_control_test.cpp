// The updater's process operations, called directly, against real child processes.
#include "updater/process_control.h"

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <linux/sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillet::updater_test {
namespace {

using namespace std::chrono_literals;
using updater::force_kill_pid;
using updater::installer_time_limit_seconds;
using updater::pid_is_running_windows;
using updater::run_installer;
using updater::wait_for_app_file;
using updater::wait_for_pid_to_exit;

// Each case logs into its own folder, which serves as the system temporary folder.
class ProcessControl : public ::testing::Test {
protected:
    void SetUp() override { point_temp_folder_at(folder.path()); }
    std::vector<std::string> messages() const { return log_messages(log_in(folder.path())); }

    TempFolder folder;
};

TEST_F(ProcessControl, pid_is_running_follows_the_process)
{
    const auto viewer = start_viewer(-1);
    EXPECT_TRUE(pid_is_running_windows(viewer->pid()));
    viewer->terminate();
    // Still held by our handle (Wine even lets it be opened for a while), but ended.
    EXPECT_FALSE(pid_is_running_windows(viewer->pid()));
}

TEST_F(ProcessControl, ids_that_name_no_process_are_not_running)
{
    for (const ProcessId pid : {NEVER_USED_PID, ProcessId{0}, ProcessId{-1}, ProcessId{1} << 40})
        EXPECT_FALSE(pid_is_running_windows(pid)) << pid;
}

#ifndef _WIN32
TEST_F(ProcessControl, a_zombie_counts_as_ended)
{
    ChildProcess viewer({utf8(fake_viewer_program()), "0"});
    // Ended but not collected: kill(pid, 0) still succeeds on it.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(viewer.pid()), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(kill(static_cast<pid_t>(viewer.pid()), 0), 0);
    EXPECT_FALSE(pid_is_running_windows(viewer.pid()));
}

TEST_F(ProcessControl, a_process_we_may_not_signal_counts_as_not_running)
{
    // As Windows cannot open another user's process, a process we may not signal is "not running".
    // Checked from a child that gives up root, looking at its parent.
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        _exit(pid_is_running_windows(parent) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (geteuid() != 0)
        GTEST_SKIP() << "without root the child cannot change user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child given exactly the id pid (clone3 with set_tid, which needs root); it waits to be killed.
// -1 with errno set when the system will not hand out that id.
pid_t start_process_with_id(pid_t pid)
{
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(&pid);
    args.set_tid_size = 1;
    const long child = syscall(SYS_clone3, &args, sizeof args);
    if (child == 0) {
        for (;;)
            pause();
    }
    return static_cast<pid_t>(child);
}

TEST_F(ProcessControl, a_process_that_takes_the_viewers_old_id_is_neither_waited_for_nor_killed)
{
    ChildProcess viewer({utf8(fake_viewer_program()), "-1"});
    const auto old_id = static_cast<pid_t>(viewer.pid());
    const platform::HeldProcess held(old_id); // as the updater opens the viewer at its start
    viewer.terminate();                       // ended and collected: its id is free again

    const pid_t impostor = start_process_with_id(old_id);
    if (impostor < 0)
        GTEST_SKIP() << "cannot start a process with a chosen id here: " << std::strerror(errno);
    ASSERT_EQ(impostor, old_id);
    ASSERT_TRUE(pid_is_running_windows(old_id)) << "the id should name a running process again";

    EXPECT_TRUE(wait_for_pid_to_exit(held, 60000));
    EXPECT_FALSE(force_kill_pid(held));
    int status = 0;
    EXPECT_EQ(waitpid(impostor, &status, WNOHANG), 0) << "the process that took the id was killed";
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PID " + std::to_string(old_id) + " is no longer running.");
    EXPECT_EQ(lines[1], "Trying to force kill pid=" + std::to_string(old_id));
    EXPECT_EQ(lines[2], "taskkill exit code: 128");
    kill(impostor, SIGKILL);
    waitpid(impostor, &status, 0);
}

TEST_F(ProcessControl, tree_kill_spares_the_caller_inside_the_tree)
{
    // The updater may itself descend from the viewer: its kill must not end the updater. Here a
    // grandchild kills its parent's tree and then reports that it is still alive.
    const fs::path survived = folder / "survived";
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        if (fork() == 0) {
            const auto report = platform::kill_process_tree(getppid());
            if (report.exit_code == 0)
                std::ofstream(survived) << "alive";
            _exit(0);
        }
        for (;;)
            pause();
    }
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the tree's root was not killed";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (read_file(survived).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(survived), "alive");
}
#endif

TEST_F(ProcessControl, wait_returns_at_once_for_a_process_that_is_gone)
{
    EXPECT_TRUE(wait_for_pid_to_exit(NEVER_USED_PID, 60000));
    EXPECT_EQ(messages(), std::vector<std::string>{"PID 99999996 is no longer running."});
}

TEST_F(ProcessControl, wait_returns_when_the_process_ends)
{
    const auto viewer = start_viewer(700);
    EXPECT_TRUE(wait_for_pid_to_exit(viewer->pid(), 60000));
    EXPECT_EQ(messages(),
              std::vector<std::string>{"PID " + std::to_string(viewer->pid()) + " is no longer running."});
}

TEST_F(ProcessControl, without_time_to_wait_only_the_final_test_decides)
{
    const auto viewer = start_viewer(-1);
    const std::string running = std::to_string(viewer->pid());
    EXPECT_FALSE(wait_for_pid_to_exit(viewer->pid(), 0));
    EXPECT_FALSE(wait_for_pid_to_exit(viewer->pid(), -500));
    EXPECT_TRUE(wait_for_pid_to_exit(NEVER_USED_PID, 0));
    // Far enough below zero that adding it to the clock would wrap into the future.
    EXPECT_TRUE(wait_for_pid_to_exit(NEVER_USED_PID, -10'000'000'000'000));
    const std::vector<std::string> expected{
        "Timeout waiting for PID " + running + ". still_running=True",
        "Timeout waiting for PID " + running + ". still_running=True",
        "Timeout waiting for PID 99999996. still_running=False",
        "Timeout waiting for PID 99999996. still_running=False",
    };
    EXPECT_EQ(messages(), expected);
}

TEST_F(ProcessControl, wait_times_out_on_a_process_that_stays)
{
    const auto viewer = start_viewer(-1);
    EXPECT_FALSE(wait_for_pid_to_exit(viewer->pid(), 600));
    EXPECT_EQ(messages(), std::vector<std::string>{"Timeout waiting for PID " +
                                                   std::to_string(viewer->pid()) + ". still_running=True"});
}

TEST_F(ProcessControl, force_kill_ends_the_process_and_its_children)
{
    const fs::path child_file = folder / "child.pid";
    const auto viewer = start_viewer(-1, child_file);
    const auto child = wait_for_pid_file(child_file, 20s);
    ASSERT_TRUE(child) << "the fake viewer did not start its child";
    const PidGuard child_guard(*child);
    ASSERT_TRUE(pid_is_running_windows(*child));

    const bool killed = force_kill_pid(viewer->pid());
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Trying to force kill pid=" + std::to_string(viewer->pid()));
    EXPECT_TRUE(killed);
    EXPECT_EQ(lines[1], "taskkill exit code: 0");
    EXPECT_EQ(lines[2].rfind("taskkill stdout: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(std::to_string(*child)), std::string::npos) << lines[2];
    EXPECT_TRUE(viewer->wait_for(10s)) << "the viewer survived the kill";
    EXPECT_TRUE(child_guard.ends_within(10s)) << "the viewer's child survived the kill";
}

TEST_F(ProcessControl, force_kill_of_a_missing_process_reports_failure)
{
    EXPECT_FALSE(force_kill_pid(NEVER_USED_PID));
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Trying to force kill pid=99999996");
    EXPECT_NE(lines[1], "taskkill exit code: 0");
    EXPECT_EQ(lines[1].rfind("taskkill exit code: ", 0), 0u) << lines[1];
}

// The kill command's report as force_kill_pid logs it, with chosen output.
platform::CommandOutput g_kill_report;
platform::CommandOutput report_kill(const platform::HeldProcess&)
{
    return g_kill_report;
}
platform::CommandOutput kill_that_cannot_run(const platform::HeldProcess&)
{
    throw std::runtime_error("The system cannot run it");
}

TEST_F(ProcessControl, force_kill_logs_status_and_trimmed_output)
{
    struct Case {
        platform::CommandOutput report;
        bool result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{0, "  \r\nSUCCESS: one\r\nSUCCESS: two\r\n\r\n", ""},
         true,
         {"Trying to force kill pid=42", "taskkill exit code: 0",
          "taskkill stdout: SUCCESS: one\nSUCCESS: two"}},
        // Output made of line ends only is not empty before trimming, so it is logged, empty.
        {{128, "\r\n", "ERROR: not found.\r\n"},
         false,
         {"Trying to force kill pid=42", "taskkill exit code: 128",
          "taskkill stdout: ", "taskkill stderr: ERROR: not found."}},
        {{1, "", ""}, false, {"Trying to force kill pid=42", "taskkill exit code: 1"}},
    };
    for (const auto& c : cases) {
        fs::remove(log_in(folder.path()));
        g_kill_report = c.report;
        EXPECT_EQ(force_kill_pid(42, report_kill), c.result) << c.report.out;
        EXPECT_EQ(messages(), c.lines) << c.report.out;
    }
}

TEST_F(ProcessControl, force_kill_that_cannot_run_logs_the_exception)
{
    EXPECT_FALSE(force_kill_pid(7, kill_that_cannot_run));
    const std::vector<std::string> expected{"Trying to force kill pid=7",
                                            "taskkill exception: The system cannot run it"};
    EXPECT_EQ(messages(), expected);
}

TEST(InstallerTimeLimit, is_whole_seconds_and_at_least_one)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {500, 1}, {0, 1}, {-5000, 1}, {999, 1}, {1000, 1}, {1999, 1}, {2999, 2}, {3000, 3}, {300000, 300}};
    for (const auto& [ms, seconds] : cases)
        EXPECT_EQ(installer_time_limit_seconds(ms), seconds) << ms;
}

class Installer : public ProcessControl {
protected:
    // The fake installer placed under a name with blanks, a quote and non-ASCII text, told what to do
    // through the environment it inherits from this process.
    void SetUp() override
    {
        ProcessControl::SetUp();
        installer =
            copy_program(fake_installer_program(), folder / "Setup Folder \xc3\xbc", "quillet's setup.exe");
        set_env("FAKE_INSTALLER_RECORD", utf8(record));
    }
    void TearDown() override
    {
        for (const char* name : {"FAKE_INSTALLER_RECORD", "FAKE_INSTALLER_EXIT", "FAKE_INSTALLER_SLEEP_MS"})
            set_env(name, "");
    }
    static void set_env(const std::string& name, const std::string& value)
    {
#ifdef _WIN32
        // The process environment, which CreateProcessW hands on; an empty value removes the entry.
        const std::wstring wide_name = path_from_utf8(name).wstring();
        const std::wstring wide_value = path_from_utf8(value).wstring();
        SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide_value.c_str());
#else
        setenv(name.c_str(), value.c_str(), 1);
#endif
    }

    fs::path installer;
    fs::path record = folder / "record.txt";
};

TEST_F(Installer, receives_its_path_and_the_eight_switches_in_order)
{
    EXPECT_EQ(run_installer(utf8(installer), 60000), 0);
    std::vector<std::string> expected_args{utf8(installer)};
    for (const auto& flag : installer_switches())
        expected_args.push_back(flag);
    EXPECT_EQ(read_installer_record(record).args, expected_args);

    std::string command = utf8(installer);
    for (const auto& flag : installer_switches())
        command += " " + flag;
    const std::vector<std::string> expected{"Running installer directly: " + command,
                                            "Installer exit code: 0"};
    EXPECT_EQ(messages(), expected);
}

TEST_F(Installer, exit_status_is_passed_on)
{
    std::vector<std::int64_t> statuses{5, 2, 97, 98, 255};
#ifdef _WIN32
    statuses.push_back(3221225477); // a whole 32-bit status survives inside Windows
#endif
    for (const auto status : statuses) {
        fs::remove(log_in(folder.path()));
        set_env("FAKE_INSTALLER_EXIT", std::to_string(status));
        EXPECT_EQ(run_installer(utf8(installer), 60000), status);
        const auto lines = messages();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Installer exit code: " + std::to_string(status)); // not taken for a time-out
    }
}

TEST_F(Installer, time_limit_ends_the_installer_with_97)
{
    // A limit that a started installer surely reaches its first line within, even on a loaded
    // machine where starting a Wine process takes seconds: the record names the process to check.
    set_env("FAKE_INSTALLER_SLEEP_MS", "120000");
    EXPECT_EQ(run_installer(utf8(installer), 10000), 97);
    const auto lines = messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Installer timed out.");
    EXPECT_FALSE(pid_is_running_windows(read_installer_record(record).pid))
        << "the installer was left running";
}

TEST_F(Installer, limit_below_one_second_still_gives_one_second)
{
    // An installer that would take two minutes is cut off: not at once (a limit of zero), not at
    // 500 ms (the limit unrounded), but after the whole second. A loaded machine only makes the
    // wait longer, never shorter.
    set_env("FAKE_INSTALLER_SLEEP_MS", "120000");
    for (const std::int64_t timeout : {500, 0, -1000}) {
        fs::remove(log_in(folder.path()));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run_installer(utf8(installer), timeout), 97) << timeout;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms) << timeout;
        const auto lines = messages();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Installer timed out.");
    }
}

TEST_F(Installer, limit_is_rounded_down_to_whole_seconds)
{
    // 2999 ms is 2 s: an installer taking 2.5 s is ended.
    set_env("FAKE_INSTALLER_SLEEP_MS", "2500");
    EXPECT_EQ(run_installer(utf8(installer), 2999), 97);
}

TEST_F(Installer, one_that_cannot_start_gives_98)
{
    const fs::path not_a_program = folder / "broken setup.exe";
    write_file(not_a_program, "this is no program\n");
    fs::permissions(not_a_program, fs::perms::owner_all);
    for (const fs::path& path : {folder / "missing setup.exe", not_a_program}) {
        fs::remove(log_in(folder.path()));
        EXPECT_EQ(run_installer(utf8(path), 60000), 98);
        const auto lines = messages();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("Running installer directly: " + utf8(path) + " /VERYSILENT", 0), 0u)
            << lines[0];
        EXPECT_EQ(lines[1].rfind("Failed to start installer: ", 0), 0u) << lines[1];
        EXPECT_GT(lines[1].size(), std::string("Failed to start installer: ").size()) << "no description";
    }
}

TEST_F(Installer, hard_arguments_arrive_intact)
{
    // The Windows command line must be the exact inverse of CommandLineToArgvW.
    const std::vector<std::string> argv{
        utf8(installer),          "",         "quo\"te",   "trail\\",
        "C:\\Program Files\\X\\", "a\\\\\"b", "tab\there", "two  blanks",
        "\\\\server\\share\\",    "\"",       "\\\"",      "n\xc3\xa3o \xe2\x82\xac"};
    const auto run = platform::run_with_time_limit(argv, 60);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(read_installer_record(record).args, argv);
}

TEST_F(Installer, start_check_decides_whether_anything_starts)
{
    struct Case {
        const char* name;
        std::string answer;
    };
    for (const Case& c : {Case{"accepted", ""}, Case{"refused", "not the trusted publisher"}}) {
        fs::remove(record);
        std::string checked_path;
        const platform::StartCheck check = [&](const std::string& path, void*) {
            checked_path = path;
            return c.answer;
        };
        const auto run = platform::run_with_time_limit({utf8(installer)}, 60, check);
        EXPECT_EQ(checked_path, utf8(installer)) << c.name;
        EXPECT_EQ(run.refused, !c.answer.empty()) << c.name;
        EXPECT_EQ(run.refusal, c.answer) << c.name;
        EXPECT_EQ(fs::exists(record), c.answer.empty()) << c.name << ": started or not";
    }
}

#ifdef _WIN32
TEST_F(Installer, is_held_against_writing_renaming_and_deleting_from_the_check_to_the_start)
{
    DWORD write_error = 0, rename_error = 0, delete_error = 0;
    void* held = nullptr;
    const platform::StartCheck check = [&](const std::string& path, void* open_file) -> std::string {
        held = open_file;
        const std::wstring wide = path_from_utf8(path).wstring();
        const HANDLE writer =
            CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        write_error = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        rename_error = MoveFileW(wide.c_str(), (wide + L".moved").c_str()) ? 0 : GetLastError();
        delete_error = DeleteFileW(wide.c_str()) ? 0 : GetLastError();
        return {};
    };
    const auto run = platform::run_with_time_limit({utf8(installer)}, 60, check);
    EXPECT_NE(held, nullptr);
    EXPECT_FALSE(run.refused);
    EXPECT_EQ(write_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(rename_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(delete_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(read_installer_record(record).args.at(0), utf8(installer)) << "the checked file did not start";
}
#endif

TEST_F(ProcessControl, app_file_present_with_content)
{
    const fs::path app = folder / "Quillet \xc3\xa9.exe";
    write_file(app, "12345");
    EXPECT_TRUE(wait_for_app_file(utf8(app), 60000));
    EXPECT_EQ(messages(),
              std::vector<std::string>{"App file is present after install: " + utf8(app) + " (5 bytes)"});
}

TEST_F(ProcessControl, app_file_appearing_during_the_wait)
{
    const fs::path app = folder / "quillet.exe";
    std::thread installer([&] {
        std::this_thread::sleep_for(800ms);
        write_file(app, "program");
    });
    const bool found = wait_for_app_file(utf8(app), 60000);
    installer.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"App file is present after install: " + utf8(app) + " (7 bytes)"});
}

TEST_F(ProcessControl, app_file_wait_ends_with_whether_the_file_exists)
{
    const fs::path missing = folder / "missing.exe";
    const fs::path empty = folder / "empty.exe";
    write_file(empty, "");
    EXPECT_FALSE(wait_for_app_file(utf8(missing), 1200));
    EXPECT_TRUE(wait_for_app_file(utf8(empty), 1200)); // there, though never with content
    const std::vector<std::string> expected{"Timed out waiting for app file after install: " + utf8(missing),
                                            "Timed out waiting for app file after install: " + utf8(empty)};
    EXPECT_EQ(messages(), expected);
}

TEST_F(ProcessControl, app_file_whose_size_cannot_be_read_is_logged_and_polled)
{
    const fs::path directory = folder / "quillet.exe";
    fs::create_directory(directory);
    EXPECT_TRUE(wait_for_app_file(utf8(directory), 2500));
    const auto lines = messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().rfind("Error reading app file info: ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "Timed out waiting for app file after install: " + utf8(directory));
    EXPECT_GE(std::count(lines.begin(), lines.end(), lines.front()), 2) << "polling stopped after the error";
}

} // namespace
} // namespace quillet::updater_test
