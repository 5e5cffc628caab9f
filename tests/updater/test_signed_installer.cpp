// An updater built as packaged Windows builds are: the installer's signature is checked again,
// through the file held open, just before the installer starts. The installers are the fake one,
// signed at test time with throwaway certificates (tests/wine/make_signed_files.sh).
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillet::updater_test {
namespace {

struct Case {
    const char* name;
    const char* file; // in SIGNED_INSTALLERS_DIR
    int status;
    std::string check_line; // the line after the installer's command line
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const std::string rejected = "Installer signature check failed: The installer's signature did not verify: ";

class CheckingUpdater : public ::testing::TestWithParam<Case> {
protected:
    TempFolder folder;
};

TEST_P(CheckingUpdater, runs_only_an_installer_that_still_carries_the_trusted_signature)
{
    const Case& c = GetParam();
    const fs::path installer = copy_program(path_from_utf8(SIGNED_INSTALLERS_DIR) / c.file,
                                            folder / "Update Files", "quillet setup.exe");
    const fs::path record = folder / "record.txt";
    const fs::path app = folder / "quillet.exe";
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
    const auto running = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& line) { return line.rfind(command, 0) == 0; });
    ASSERT_NE(running, lines.end());
    ASSERT_NE(running + 1, lines.end());
    EXPECT_EQ(*(running + 1), c.check_line);
    if (c.status == 0) {
        ASSERT_NE(running + 2, lines.end());
        EXPECT_EQ(*(running + 2), "Installer exit code: 0");
        EXPECT_EQ(read_installer_record(record).args.at(0), utf8(installer));
    } else {
        EXPECT_EQ(lines.back(), "Installer failed with code " + std::to_string(c.status));
        EXPECT_FALSE(fs::exists(record)) << "a rejected installer was started";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installers, CheckingUpdater,
    ::testing::Values(Case{"trusted", "publisher.exe", 0, "Installer signature verified."},
                      Case{"unsigned", "unsigned.exe", 95, rejected + "no signature (0x800B0100)."},
                      Case{"changed_after_signing", "changed_after_signing.exe", 95,
                           rejected + "the file was changed after it was signed (0x80096010)."},
                      Case{"other_organization", "other_organization.exe", 95,
                           rejected + "the signer's organization is \"Another Company\", not the trusted \"" +
                               QUILLET_TRUSTED_ORGANIZATION_TEXT + "\"."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillet::updater_test
