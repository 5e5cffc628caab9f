// The built quillet_updater run as the viewer runs it, with real helper processes: a fake viewer to
// wait for and a fake installer that records its command line.
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillet::updater_test {
namespace {

using namespace std::chrono_literals;

const std::string FINISHED = "Installer finished. App will be reopened manually by the user.";

class UpdaterProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        installer =
            copy_program(fake_installer_program(), folder / "Update Files", "quillet-setup 1.6.0.exe");
        fs::create_directories(folder / "App");
        environment = {{"FAKE_INSTALLER_RECORD", utf8(record)}, {"FAKE_INSTALLER_CREATE", utf8(app)}};
    }

    // The viewer's own arguments, with short waits.
    std::vector<std::string> arguments(ProcessId pid, std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args{"--pid",  std::to_string(pid), "--installer", utf8(installer), "--app",
                                      utf8(app)};
        for (const char* fixed : {"--wait-ms", "20000", "--grace-ms", "0", "--post-install-wait-ms", "0"})
            args.emplace_back(fixed);
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    ProgramRun run(const std::vector<std::string>& args, const fs::path& working_dir = {})
    {
        return run_updater_program(args, folder, environment, working_dir);
    }
    std::vector<std::string> messages() const { return log_messages(log_in(folder.path())); }
    fs::path result_file() const { return folder / "quillet_updater.result"; }
    std::string expected_result(int status, bool with_log = true) const
    {
        return "status=" + std::to_string(status) +
               "\nlog=" + (with_log ? utf8(log_in(folder.path()).make_preferred()) : std::string()) + "\n";
    }
    // Nothing but the result itself may be left of writing it.
    void expect_no_stray_files() const
    {
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = utf8(entry.path().filename());
            EXPECT_TRUE(name.find("quillet_updater.result") != 0 || name == "quillet_updater.result") << name;
        }
    }

    std::string started_line(ProcessId pid) const
    {
        return "Updater started. pid=" + std::to_string(pid) + ", installer=" + utf8(installer) +
               ", app=" + utf8(app);
    }
    std::string installer_line() const
    {
        std::string line = "Running installer directly: " + utf8(installer);
        for (const auto& flag : installer_switches())
            line += " " + flag;
        return line;
    }
    TempFolder folder;
    fs::path installer;
    fs::path app = folder / "App" / "quillet.exe";
    fs::path record = folder / "installer-record.txt";
    Environment environment;
};

TEST_F(UpdaterProgram, help_goes_to_standard_output_with_status_0)
{
    for (const std::string flag : {"-h", "--help"}) {
        const ProgramRun result = run({flag});
        EXPECT_EQ(result.status, 0) << flag;
        EXPECT_NE(result.out.find("Quillet Updater"), std::string::npos) << result.out;
        for (const char* option : {"--pid", "--installer", "--app", "--wait-ms", "--grace-ms",
                                   "--post-install-wait-ms", "--installer-timeout-ms"})
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(fs::exists(log_in(folder.path())));
}

TEST_F(UpdaterProgram, invalid_command_lines_give_usage_and_status_2_and_log_nothing)
{
    const std::string i = utf8(installer), a = utf8(app);
    const std::vector<std::vector<std::string>> cases{
        {"--pid", "1", "--installer", i},                                 // --app missing
        {"--installer", i, "--app", a},                                   // --pid missing
        {"--pid", "abc", "--installer", i, "--app", a},                   // not a number
        {"--pid", "12x", "--installer", i, "--app", a},                   // trailing junk
        {"--pid", "0x10", "--installer", i, "--app", a},                  // not decimal
        {"--pid", "1", "--installer", i, "--app", a, "--wait-ms", "1.5"}, // not whole
        {"--pid", "1", "--installer", i, "--app", a, "--wait-ms", ""},    // empty
        {"--pid", "1", "--installer", i, "--app", a, "--grace-ms"},       // value missing at the end
        {"--pid", "--installer", i, "--app", a},                          // value missing inside
        {"--installer", "--app", "--app", a, "--pid", "1"},               // a path that is an option
        {"--pid", "1", "--installer", i, "--app", a, "--bogus", "1"},     // unknown option
        {"--pid", "1", "--installer", i, "--app", a, "stray"},            // stray argument
        {"--pid", "99999999999999999999", "--installer", i, "--app", a},  // out of range
        {"--pid", "+-5", "--installer", i, "--app", a},                   // two signs
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& arg : args)
            shown += " [" + arg + "]";
        const ProgramRun result = run(args);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_NE(result.err.find("Quillet Updater"), std::string::npos) << shown << "\n" << result.err;
        EXPECT_NE(result.err.find("Usage"), std::string::npos) << shown;
        EXPECT_NE(result.err.find("Error"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(log_in(folder.path()))) << "an invalid command line must log nothing";
    EXPECT_FALSE(fs::exists(record)) << "an invalid command line must run nothing";
}

TEST_F(UpdaterProgram, missing_installer_gives_2_without_looking_at_the_viewer)
{
    const auto viewer = start_viewer(-1);
    installer = folder / "Update Files" / "gone.exe";
    // With no time to wait, looking at the running viewer would log a time-out.
    const ProgramRun result = run(arguments(viewer->pid(), {"--wait-ms", "0"}));
    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> expected{started_line(viewer->pid()), "Installer not found."};
    EXPECT_EQ(messages(), expected);
}

TEST_F(UpdaterProgram, viewer_already_gone_runs_the_whole_sequence)
{
    struct Pauses {
        std::string grace_ms, post_install_ms, grace_text, post_install_text;
    };
    const Pauses cases[] = {
        {"120", "80", "0.12", "0.08"},
        {"-500", "-1", "0.00", "0.00"}, // negative pauses are none
        {"1800", "0", "1.80", "0.00"},
    };
    for (const auto& c : cases) {
        fs::remove(log_in(folder.path()));
        fs::remove(app);
        const ProgramRun result = run(arguments(
            NEVER_USED_PID, {"--grace-ms", c.grace_ms, "--post-install-wait-ms", c.post_install_ms}));
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> expected{
            started_line(NEVER_USED_PID),
            "PID 99999996 is no longer running.",
            "Waiting grace period before installer: " + c.grace_text + "s",
            installer_line(),
            "Installer exit code: 0",
            "Waiting after installation before finishing: " + c.post_install_text + "s",
            "App file is present after install: " + utf8(app) + " (14 bytes)",
            FINISHED,
        };
        EXPECT_EQ(messages(), expected) << c.grace_ms;
        std::vector<std::string> expected_args{utf8(installer)};
        for (const auto& flag : installer_switches())
            expected_args.push_back(flag);
        EXPECT_EQ(read_installer_record(record).args, expected_args);
    }
}

TEST_F(UpdaterProgram, relative_and_linked_paths_are_logged_absolute_and_resolved)
{
    std::string installer_argument = "Update Files/quillet-setup 1.6.0.exe";
#ifndef _WIN32
    fs::create_symlink(installer, folder / "current-setup");
    installer_argument = "current-setup";
#endif
    std::vector<std::string> args = arguments(NEVER_USED_PID);
    args[3] = installer_argument;
    args[5] = "App/quillet.exe";
    const ProgramRun result = run(args, folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), started_line(NEVER_USED_PID));
    EXPECT_EQ(read_installer_record(record).args.at(0), utf8(installer));
}

TEST_F(UpdaterProgram, viewer_ending_during_the_wait)
{
    const auto viewer = start_viewer(1000);
    const ProgramRun result = run(arguments(viewer->pid(), {"--wait-ms", "60000"}));
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "PID " + std::to_string(viewer->pid()) + " is no longer running.");
    EXPECT_EQ(lines[2], "Waiting grace period before installer: 0.00s");
    EXPECT_EQ(lines.back(), FINISHED);
}

TEST_F(UpdaterProgram, viewer_outliving_the_wait_is_killed_with_its_child)
{
    const fs::path child_file = folder / "child.pid";
    const auto viewer = start_viewer(-1, child_file);
    const auto child = wait_for_pid_file(child_file, 20s);
    ASSERT_TRUE(child) << "the fake viewer did not start its child";
    const PidGuard child_guard(*child);

    const ProgramRun result = run(arguments(viewer->pid(), {"--wait-ms", "300"}));
    const std::string pid = std::to_string(viewer->pid());
    const auto lines = messages();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Timeout waiting for PID " + pid + ". still_running=True");
    EXPECT_EQ(lines[2], "Timed out waiting for main app to close. Trying force kill.");
    EXPECT_EQ(lines[3], "Trying to force kill pid=" + pid);
    EXPECT_EQ(lines[4].rfind("taskkill exit code: ", 0), 0u) << lines[4];

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines[4], "taskkill exit code: 0");
    // One line per ended process: the entry goes on over an unstamped line.
    const std::string& output = lines[5];
    EXPECT_EQ(output.rfind("taskkill stdout: ", 0), 0u) << output;
    EXPECT_NE(output.find('\n'), std::string::npos) << output;
    EXPECT_NE(output.find(std::to_string(*child)), std::string::npos) << output;
    EXPECT_NE(output.find(pid), std::string::npos) << output;
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[6], "PID " + pid + " is no longer running.");
    EXPECT_EQ(lines[7], "Waiting grace period before installer: 0.00s");
    EXPECT_EQ(lines.back(), FINISHED);
    EXPECT_TRUE(viewer->wait_for(0ms)) << "the viewer survived the kill";
    EXPECT_TRUE(child_guard.ends_within(10s)) << "the viewer's child survived the kill";
}

TEST_F(UpdaterProgram, forced_kill_spares_the_updater_that_the_viewer_started)
{
    // As in a real update: the viewer starts the updater as its own child and then never ends, so
    // the updater lies inside the tree that the forced kill ends.
    const fs::path updater_pid_file = folder / "updater.pid";
    std::vector<std::string> args = arguments(0, {"--wait-ms", "1500"});
    args[1] = "{pid}";
    std::vector<std::string> argv{utf8(fake_viewer_program()), "-1", "--start", utf8(updater_pid_file),
                                  utf8(updater_program())};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.environment = temp_folder_environment(folder.path());
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    ChildProcess viewer(argv, options);

    const auto updater = wait_for_pid_file(updater_pid_file, 20s);
    ASSERT_TRUE(updater) << "the fake viewer did not start the updater";
    const PidGuard updater_guard(*updater);
    EXPECT_TRUE(viewer.wait_for(100s)) << "the forced kill did not end the viewer";
    ASSERT_TRUE(updater_guard.ends_within(100s)) << "the updater did not finish";

    const std::string pid = std::to_string(viewer.pid());
    const auto lines = messages();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "Trying to force kill pid=" + pid);
    EXPECT_EQ(lines[4], "taskkill exit code: 0");
    // The kill's report names what it ended: the viewer, and not the updater.
    EXPECT_EQ(lines[5].rfind("taskkill stdout: ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5].find("PID " + pid + " "), std::string::npos) << lines[5];
    EXPECT_EQ(lines[5].find("PID " + std::to_string(*updater) + " "), std::string::npos) << lines[5];
    EXPECT_EQ(lines[6], "PID " + pid + " is no longer running.");
    EXPECT_EQ(lines.back(), FINISHED);
    EXPECT_EQ(read_installer_record(record).args.at(0), utf8(installer)) << "the installer did not run";
}

TEST_F(UpdaterProgram, installer_status_is_passed_on_without_the_post_install_pause)
{
    environment.push_back({"FAKE_INSTALLER_EXIT", "5"});
    const ProgramRun result = run(arguments(NEVER_USED_PID, {"--post-install-wait-ms", "60000"}));
    EXPECT_EQ(result.status, 5);
    const auto lines = messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Installer exit code: 5");
    EXPECT_EQ(lines.back(), "Installer failed with code 5");
}

TEST_F(UpdaterProgram, installer_time_out_gives_97_and_ends_the_installer)
{
    // Long enough for the installer to reach its first line (its record) on a loaded machine.
    environment.push_back({"FAKE_INSTALLER_SLEEP_MS", "120000"});
    const ProgramRun result = run(arguments(NEVER_USED_PID, {"--installer-timeout-ms", "10000"}));
    EXPECT_EQ(result.status, 97);
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], installer_line());
    EXPECT_EQ(lines[lines.size() - 2], "Installer timed out.");
    EXPECT_EQ(lines.back(), "Installer failed with code 97");
    // Waited for before the updater went on: gone at once.
    EXPECT_FALSE(platform::process_is_running(read_installer_record(record).pid))
        << "the installer was left running";
}

TEST_F(UpdaterProgram, installer_that_cannot_start_gives_98)
{
    installer = folder / "Update Files" / "broken setup.exe";
    write_file(installer, "no program at all\n");
    fs::permissions(installer, fs::perms::owner_all);
    const ProgramRun result = run(arguments(NEVER_USED_PID));
    EXPECT_EQ(result.status, 98);
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], installer_line());
    EXPECT_EQ(lines[lines.size() - 2].rfind("Failed to start installer: ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Installer failed with code 98");
}

TEST_F(UpdaterProgram, app_file_that_never_appears_still_ends_with_0)
{
    // Not looked at before the installation; afterwards the fixed 20 s wait runs out.
    app = folder / "Not Installed" / "quillet.exe";
    environment = {{"FAKE_INSTALLER_RECORD", utf8(record)}};
    const ProgramRun result = run(arguments(NEVER_USED_PID));
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Waiting after installation before finishing: 0.00s");
    EXPECT_EQ(lines[lines.size() - 2], "Timed out waiting for app file after install: " + utf8(app));
    EXPECT_EQ(lines.back(), FINISHED);
}

TEST_F(UpdaterProgram, every_ending_leaves_its_status_and_log_path_in_the_result_file)
{
    struct Case {
        const char* name;
        std::vector<std::string> more_arguments;
        Environment more_environment;
        bool installer_missing;
        int status;
    };
    const Case cases[] = {
        {"installed", {}, {}, false, 0},
        {"installer missing", {}, {}, true, 2},
        {"installer failed", {}, {{"FAKE_INSTALLER_EXIT", "5"}}, false, 5},
        {"installer timed out",
         {"--installer-timeout-ms", "1000"},
         {{"FAKE_INSTALLER_SLEEP_MS", "60000"}},
         false,
         97},
    };
    const fs::path real_installer = installer;
    for (const auto& c : cases) {
        installer = c.installer_missing ? folder / "gone.exe" : real_installer;
        write_file(result_file(), "status=12345\nlog=stale\n"); // replaced, never appended to
        Environment env = environment;
        env.insert(env.end(), c.more_environment.begin(), c.more_environment.end());
        const ProgramRun result =
            run_updater_program(arguments(NEVER_USED_PID, c.more_arguments), folder, env, {});
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(read_file(result_file()), expected_result(c.status)) << c.name;
    }
    expect_no_stray_files();
}

TEST_F(UpdaterProgram, unusable_log_sends_the_run_to_the_error_stream)
{
    // A name planted where the log goes must not carry the updater's writes to another file.
    const fs::path victim = folder / "victim.txt";
    struct Case {
        const char* name;
        bool (*plant)(const fs::path& target, const fs::path& link);
    };
    const Case cases[] = {
        {"hard link",
         [](const fs::path& target, const fs::path& link) {
             std::error_code error;
             fs::create_hard_link(target, link, error);
             return !error;
         }},
        {"symbolic link",
         [](const fs::path& target, const fs::path& link) {
#ifdef _WIN32
             // A reparse point, as CreateSymbolicLinkW makes it without elevation. Wine 8 answers
             // success but leaves an empty plain file: only a real reparse point counts.
             if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
                 return false;
             const DWORD attributes = GetFileAttributesW(link.c_str());
             if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                 return true;
             DeleteFileW(link.c_str());
             return false;
#else
             std::error_code error;
             fs::create_symlink(target, link, error);
             return !error;
#endif
         }},
    };
    int planted = 0;
    for (const auto& c : cases) {
        fs::remove(log_in(folder.path()));
        write_file(victim, "keep me\n");
        if (!c.plant(victim, log_in(folder.path()))) {
            // Wine cannot make every kind of link; the hard link it can, so at least one case runs.
            EXPECT_TRUE(running_under_wine()) << "cannot make the " << c.name;
            continue;
        }
        ++planted;
        installer = folder / "gone.exe";
        const ProgramRun result = run(arguments(NEVER_USED_PID));
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(read_file(victim), "keep me\n") << c.name;
        EXPECT_NE(result.err.find(" | Updater started. pid="), std::string::npos) << c.name << result.err;
        EXPECT_NE(result.err.find(" | Installer not found." + std::string(line_end())), std::string::npos)
            << c.name << result.err;
        EXPECT_EQ(read_file(result_file()), expected_result(2, false)) << c.name;
    }
    EXPECT_GE(planted, 1);
    std::cout << planted << " of " << std::size(cases) << " kinds of link planted\n";
}

TEST_F(UpdaterProgram, a_second_updater_while_one_runs_ends_with_96)
{
    // The first updater waits for a viewer that stays until the test ends it; the second one,
    // started meanwhile, must not go near the installer.
    auto viewer = start_viewer(-1);
    std::vector<std::string> first_argv{utf8(updater_program())};
    for (const auto& arg : arguments(viewer->pid(), {"--wait-ms", "100000"}))
        first_argv.push_back(arg);
    ChildOptions options;
    options.environment = temp_folder_environment(folder.path());
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    ChildProcess first(first_argv, options);
    // The lock is taken before the start line is written.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (messages().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(messages().size(), 1u) << "the first updater did not start";

    // The result file is the running update's to write: the second one leaves it as it finds it.
    write_file(result_file(), "status=97\nlog=earlier\n");
    const ProgramRun second = run(arguments(NEVER_USED_PID));
    EXPECT_EQ(second.status, 96);
    EXPECT_FALSE(fs::exists(record)) << "the second updater ran the installer";
    EXPECT_EQ(read_file(result_file()), "status=97\nlog=earlier\n");

    viewer->terminate();
    const auto first_status = first.wait_for(100s);
    ASSERT_TRUE(first_status);
    EXPECT_EQ(*first_status, 0);
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], started_line(viewer->pid()));
    EXPECT_EQ(lines[1], started_line(NEVER_USED_PID));
    EXPECT_EQ(lines[2], "Another update is already running.");
    EXPECT_EQ(lines.back(), FINISHED);
    EXPECT_EQ(read_file(result_file()), expected_result(0)) << "the first updater's own ending comes last";

    // Released at the end: the next update runs.
    EXPECT_EQ(run(arguments(NEVER_USED_PID)).status, 0);
}

TEST_F(UpdaterProgram, log_is_appended_across_runs)
{
    installer = folder / "missing.exe";
    EXPECT_EQ(run(arguments(1111)).status, 2);
    EXPECT_EQ(run(arguments(2222)).status, 2);
    const std::vector<std::string> expected{started_line(1111), "Installer not found.", started_line(2222),
                                            "Installer not found."};
    EXPECT_EQ(messages(), expected); // every line stamped, with the platform's line ends
}

#ifndef _WIN32
// Windows reports an impossible name as missing ("Installer not found."), so only here does the
// existence test itself fail.
TEST_F(UpdaterProgram, unexpected_failure_is_logged_as_fatal)
{
    // A file name longer than the file system allows cannot even be tested for existence.
    installer = folder / std::string(300, 'x');
    const ProgramRun result = run(arguments(NEVER_USED_PID));
    EXPECT_NE(result.status, 0);
    const auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Fatal updater error: ", 0), 0u) << lines.back();
    EXPECT_GT(lines.back().size(), std::string("Fatal updater error: ").size());
    EXPECT_EQ(read_file(result_file()), expected_result(static_cast<int>(result.status)));
}

TEST_F(UpdaterProgram, a_lock_that_cannot_be_taken_does_not_stop_the_update)
{
    // Whoever can block the lock must not be able to block every update: the run says so and goes on.
    fs::create_symlink(folder / "elsewhere", folder / "quillet_updater.lock");
    const ProgramRun result = run(arguments(NEVER_USED_PID));
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("Could not take the update lock: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "PID 99999996 is no longer running.");
    EXPECT_EQ(lines.back(), FINISHED);
    EXPECT_FALSE(fs::exists(folder / "elsewhere")) << "the lock followed a planted link";
}
#endif

} // namespace
} // namespace quillet::updater_test
