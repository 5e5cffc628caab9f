// An updater built as packaged Windows builds are: just before the installer starts, through the
// file held open, its signature is checked again and its file version must be newer than the
// installed program's. The installers are the fake one (file version 1.6.0.0), signed at test time
// with throwaway certificates (tests/wine/make_signed_files.sh); the installed programs are small
// programs with version resources of their own.
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quillet::updater_test {
namespace {

struct Case {
    const char* name;
    const char* file;      // in SIGNED_INSTALLERS_DIR; the fake installer states version 1.6.0.0
    const char* installed; // in INSTALLED_PROGRAMS_DIR, copied to the --app path; nullptr: none there
    int status;
    std::vector<std::string> check_lines; // the lines after the installer's command line
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const std::string rejected = "Installer signature check failed: The installer's signature did not verify: ";
const std::string verified = "Installer signature verified.";
const std::string version_failed = "Installer version check failed: ";

class CheckingUpdater : public ::testing::TestWithParam<Case> {
protected:
    TempFolder folder;
};

TEST_P(CheckingUpdater, runs_only_a_trusted_installer_newer_than_the_installed_program)
{
    const Case& c = GetParam();
    const fs::path installer = copy_program(path_from_utf8(SIGNED_INSTALLERS_DIR) / c.file,
                                            folder / "Update Files", "quillet setup.exe");
    const fs::path record = folder / "record.txt";
    fs::path app = folder / "App" / "quillet.exe";
    if (c.installed != nullptr)
        app =
            copy_program(path_from_utf8(INSTALLED_PROGRAMS_DIR) / c.installed, folder / "App", "quillet.exe");
    Environment environment = temp_folder_environment(folder.path());
    environment.push_back({"FAKE_INSTALLER_RECORD", utf8(record)});
    environment.push_back({"FAKE_INSTALLER_CREATE", utf8(app)});
    ChildOptions options;
    options.environment = environment;
    const ProgramRun result =
        run_program({CHECKING_UPDATER_EXE, "--pid", std::to_string(NEVER_USED_PID), "--installer",
                     utf8(installer), "--app", utf8(app), "--grace-ms", "0", "--post-install-wait-ms", "0"},
                    folder, options);

    EXPECT_EQ(result.status, c.status) << result.err;
    const auto lines = log_messages(log_in(folder.path()));
    const std::string command = "Running installer directly: " + utf8(installer);
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(command, 0) == 0; });
    ASSERT_NE(at, lines.end());
    for (std::string expected : c.check_lines) {
        const std::string placeholder = "{app}";
        if (const auto where = expected.find(placeholder); where != std::string::npos)
            expected.replace(where, placeholder.size(), utf8(app));
        ++at;
        ASSERT_NE(at, lines.end()) << "missing: " << expected;
        // A line ending in ": " is followed by the system's own description.
        if (expected.size() > 2 && expected.compare(expected.size() - 2, 2, ": ") == 0)
            EXPECT_EQ(at->rfind(expected, 0), 0u) << *at;
        else
            EXPECT_EQ(*at, expected);
    }
    if (c.status == 0) {
        ASSERT_NE(at + 1, lines.end());
        EXPECT_EQ(*(at + 1), "Installer exit code: 0");
        EXPECT_EQ(read_installer_record(record).args.at(0), utf8(installer));
    } else {
        EXPECT_EQ(lines.back(), "Installer failed with code " + std::to_string(c.status));
        EXPECT_FALSE(fs::exists(record)) << "a refused installer was started";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installers, CheckingUpdater,
    ::testing::Values(
        Case{"trusted_and_newer",
             "publisher.exe",
             "updater_installed_1_5_9_0.exe",
             0,
             {verified, "Installer version 1.6.0.0 is newer than the installed 1.5.9.0."}},
        Case{"unsigned",
             "unsigned.exe",
             "updater_installed_1_5_9_0.exe",
             95,
             {rejected + "no signature (0x800B0100)."}},
        Case{"changed_after_signing",
             "changed_after_signing.exe",
             "updater_installed_1_5_9_0.exe",
             95,
             {rejected + "the file was changed after it was signed (0x80096010)."}},
        Case{"other_organization",
             "other_organization.exe",
             "updater_installed_1_5_9_0.exe",
             95,
             {rejected + "the signer's organization is \"Another Company\", not the trusted \"" +
              QUILLET_TRUSTED_ORGANIZATION_TEXT + "\"."}},
        // A correctly signed release that is no update: swapped in while the updater waited.
        Case{"same_version_as_installed",
             "publisher.exe",
             "updater_installed_1_6_0_0.exe",
             94,
             {verified,
              version_failed + "the installer's version 1.6.0.0 is not newer than the installed 1.6.0.0."}},
        Case{"older_than_installed",
             "publisher.exe",
             "updater_installed_1_6_0_1.exe",
             94,
             {verified,
              version_failed + "the installer's version 1.6.0.0 is not newer than the installed 1.6.0.1."}},
        Case{"installed_program_without_a_version",
             "publisher.exe",
             "updater_installed_unversioned.exe",
             94,
             {verified, version_failed + "the installed program's version could not be read ({app}): "}},
        Case{"installed_program_missing",
             "publisher.exe",
             nullptr,
             94,
             {verified, version_failed + "the installed program's version could not be read ({app}): "}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Inno Setup's second stage reopens the installer by path for its payload, long after the start:
// a swapper beside it tries, all through the run, to rename the installer aside, to open it for
// writing and to delete it. Each try fails while the installer runs, the installer reads its own
// bytes at the end, and once the updater is done the same rename goes through.
TEST(HeldInstaller, cannot_be_renamed_overwritten_or_deleted_while_it_runs)
{
    TempFolder folder;
    const fs::path installer = copy_program(path_from_utf8(SIGNED_INSTALLERS_DIR) / "publisher.exe",
                                            folder / "Update Files", "quillet setup.exe");
    const fs::path other = copy_program(path_from_utf8(SIGNED_INSTALLERS_DIR) / "unsigned.exe",
                                        folder / "Other", "quillet setup.exe");
    const fs::path app =
        copy_program(path_from_utf8(INSTALLED_PROGRAMS_DIR) / "updater_installed_1_5_9_0.exe", folder / "App",
                     "quillet.exe");
    const fs::path record = folder / "record.txt";
    const fs::path reread = folder / "reread.txt";
    Environment environment = temp_folder_environment(folder.path());
    environment.push_back({"FAKE_INSTALLER_RECORD", utf8(record)});
    environment.push_back({"FAKE_INSTALLER_REREAD", utf8(reread)});
    environment.push_back({"FAKE_INSTALLER_SLEEP_MS", "3000"});
    ChildOptions options;
    options.environment = environment;
    ChildProcess updater({CHECKING_UPDATER_EXE, "--pid", std::to_string(NEVER_USED_PID), "--installer",
                          utf8(installer), "--app", utf8(app), "--grace-ms", "0", "--post-install-wait-ms",
                          "0"},
                         options);

    const std::wstring path = installer.wstring();
    const std::wstring aside = (folder / "Update Files" / "aside.exe").wstring();
    int tries = 0;
    std::vector<std::string> got_through; // while the installer ran
    bool released = false;                // a try went through just after the installer had ended
    std::optional<std::int64_t> status;
    HANDLE running = nullptr; // the installer, opened from its record, its first act
    while (!(status = updater.wait_for(std::chrono::milliseconds(0)))) {
        if (!running && fs::exists(record)) {
            if (const ProcessId pid = read_installer_record(record).pid; pid != 0)
                running = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        }
        if (!running || released || WaitForSingleObject(running, 0) != WAIT_TIMEOUT) {
            Sleep(2);
            continue;
        }
        ++tries;
        std::vector<std::string> through;
        if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            through.push_back("rename");
            CopyFileW(other.wstring().c_str(), path.c_str(), FALSE);
        }
        const HANDLE writer =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer != INVALID_HANDLE_VALUE) {
            through.push_back("open for writing");
            CloseHandle(writer);
        }
        if (DeleteFileW(path.c_str()))
            through.push_back("delete");
        // A try counts against the hold only when the installer still ran after it.
        if (WaitForSingleObject(running, 0) == WAIT_TIMEOUT)
            got_through.insert(got_through.end(), through.begin(), through.end());
        else
            released = !through.empty();
        Sleep(5);
    }
    if (!status)
        status = updater.wait_for(std::chrono::milliseconds(60000));

    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // The swapper ran beside the installer for most of its 3 s.
    EXPECT_GT(tries, 20);
    EXPECT_TRUE(got_through.empty()) << got_through.front() << " went through while the installer ran";
    EXPECT_EQ(read_file(reread), "same");
    // The other side: the hold ends with the run.
    if (!released) {
        EXPECT_TRUE(MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
    }
    if (running)
        CloseHandle(running);
}

} // namespace
} // namespace quillet::updater_test
