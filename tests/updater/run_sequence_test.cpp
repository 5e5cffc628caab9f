// The run sequence when the forced kill leaves the viewer alive. Root can kill every process on
// Linux, so the kill is replaced by one that reports failure and does nothing; the viewer is a real
// process.
#include "updater/run_sequence.h"

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace quillet::updater_test {
namespace {

using namespace std::chrono_literals;

// The exit code and stderr text come back in the expected log lines, there without the closing
// \r\n, so the tests also cover the trimming of the tool's output.
platform::CommandOutput kill_that_fails(const platform::HeldProcess&)
{
    return {1, "", "ERROR: Access is denied.\r\n"};
}

class RunSequenceAfterFailedKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        point_temp_folder_at(folder.path());
        options.installer = utf8(copy_program(fake_installer_program(), folder.path(), "setup.exe"));
        options.app = utf8(folder / "quillet.exe");
        write_file(options.app, "program");
        // The viewers in both tests outlive this 300 ms wait, which is what drives the sequence
        // into the kill step.
        options.wait_ms = 300;
        options.grace_ms = 0;
        options.post_install_wait_ms = 0;
        options.installer_timeout_ms = 60000;
    }
    std::vector<std::string> messages() const { return log_messages(log_in(folder.path())); }

    TempFolder folder;
    updater::UpdaterOptions options;
};

TEST_F(RunSequenceAfterFailedKill, viewer_that_stays_gives_status_3)
{
    // With -1 the viewer has to be still running when both waits have run out; its destructor
    // kills it when the test returns.
    ChildProcess viewer({utf8(fake_viewer_program()), "-1"});
    options.pid = viewer.pid();
    EXPECT_EQ(updater::run_updater(options, kill_that_fails), 3);

    const std::string pid = std::to_string(viewer.pid());
    const std::vector<std::string> expected{
        "Updater started. pid=" + pid + ", installer=" + options.installer + ", app=" + options.app,
        "Timeout waiting for PID " + pid + ". still_running=True",
        "Timed out waiting for main app to close. Trying force kill.",
        "Trying to force kill pid=" + pid,
        "taskkill exit code: 1",
        "taskkill stderr: ERROR: Access is denied.",
        "Timeout waiting for PID " + pid + ". still_running=True",
        "Main app is still running after force kill attempt.",
    };
    EXPECT_EQ(messages(), expected);
    // A zero limit polls once, and an empty result means the process has not ended.
    EXPECT_FALSE(viewer.wait_for(0ms)) << "the viewer should have been left running";
}

TEST_F(RunSequenceAfterFailedKill, viewer_that_ends_by_itself_lets_the_installation_go_on)
{
    // The 2500 ms lifetime has to end between the two time limits: the first wait gives up after
    // about 300 ms, and the one after the failed kill must last the remaining 2.2 s or so to see
    // the exit.
    ChildProcess viewer({utf8(fake_viewer_program()), "2500"});
    options.pid = viewer.pid();
    EXPECT_EQ(updater::run_updater(options, kill_that_fails), 0);

    const std::string pid = std::to_string(viewer.pid());
    const auto lines = messages();
    // Stops the test on a different count, because the indexes up to 12 below would read past a
    // shorter vector.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[5], "taskkill stderr: ERROR: Access is denied.");
    EXPECT_EQ(lines[6], "PID " + pid + " is no longer running.");
    EXPECT_EQ(lines[7], "Waiting grace period before installer: 0.00s");
    EXPECT_EQ(lines[12], "Installer finished. App will be reopened manually by the user.");
}

} // namespace
} // namespace quillet::updater_test
