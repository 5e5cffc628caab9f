// The installer's version resource read with Wine's version.dll, on small programs of ours whose
// resources windres made (tests/wine/CMakeLists.txt), and on one without any.
#include "platform/version_resource.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using quillet::platform::FileVersion;
using quillet::platform::read_file_version;

namespace {

std::string helper(const char* name)
{
    const char* dir = std::getenv("QUILLET_VERSIONED_FILES");
    return std::string(dir != nullptr ? dir : "") + "\\" + name;
}

struct Case {
    const char* name;
    std::string path;
    const char* version; // nullptr: none is read
};

class ReadFileVersion : public testing::TestWithParam<Case> {};

TEST_P(ReadFileVersion, reads_the_numeric_file_version)
{
    const Case& c = GetParam();
    ASSERT_NE(std::getenv("QUILLET_VERSIONED_FILES"), nullptr);
    const FileVersion read = read_file_version(c.path);
    if (c.version == nullptr) {
        EXPECT_FALSE(read.version.has_value()) << *read.version;
        EXPECT_EQ(read.description.rfind("The installer's version could not be read: ", 0), 0u)
            << read.description;
    } else {
        ASSERT_TRUE(read.version.has_value()) << read.description;
        EXPECT_EQ(*read.version, c.version);
        EXPECT_TRUE(read.description.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFileVersion,
    testing::Values(Case{"release", helper("versioned_1_6_0.exe"), "1.6.0.0"},
                    // Each field at its own place, none above 16 bits' reach of the next.
                    Case{"every_field", helper("versioned_2_10_300_4000.exe"), "2.10.300.4000"},
                    Case{"non_ascii_path", helper("versão_安装.exe"), "1.6.0.0"},
                    Case{"no_resource", helper("unversioned.exe"), nullptr},
                    Case{"missing_file", helper("no_such_file.exe"), nullptr},
                    Case{"not_a_program", helper("not_a_program.exe"), nullptr}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same files read through a handle held open, as the packaged updater reads the installer it
// is about to start: the same answer as Windows' own reader, for small programs of ours and for the
// real signed Inno Setup installers of the end-to-end releases (32-bit, signed, with a payload).
std::string release_installer(const char* version)
{
    const char* dir = std::getenv("QUILLET_RELEASES");
    return std::string(dir != nullptr ? dir : "") + "\\release-" + version + "\\quillet_setup_" + version +
           ".exe";
}

class ReadHeldFileVersion : public testing::TestWithParam<Case> {};

TEST_P(ReadHeldFileVersion, agrees_with_windows_own_reader)
{
    const Case& c = GetParam();
    ASSERT_NE(std::getenv("QUILLET_VERSIONED_FILES"), nullptr);
    const HANDLE file = CreateFileW(quillet::platform::to_wide(c.path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.path;
    const FileVersion held = quillet::platform::read_held_file_version(file);
    CloseHandle(file);
    const FileVersion by_path = read_file_version(c.path);
    if (c.version == nullptr) {
        EXPECT_FALSE(held.version.has_value()) << *held.version;
        EXPECT_FALSE(by_path.version.has_value());
        EXPECT_EQ(held.description.rfind("The installer's version could not be read: ", 0), 0u)
            << held.description;
    } else {
        ASSERT_TRUE(held.version.has_value()) << held.description;
        EXPECT_EQ(*held.version, c.version);
        ASSERT_TRUE(by_path.version.has_value()) << by_path.description;
        EXPECT_EQ(held.value, by_path.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadHeldFileVersion,
    testing::Values(Case{"release", helper("versioned_1_6_0.exe"), "1.6.0.0"},
                    Case{"every_field", helper("versioned_2_10_300_4000.exe"), "2.10.300.4000"},
                    Case{"no_resource", helper("unversioned.exe"), nullptr},
                    Case{"not_a_program", helper("not_a_program.exe"), nullptr},
                    Case{"inno_setup_1_5_9", release_installer("1.5.9"), "1.5.9.0"},
                    Case{"inno_setup_1_6_0", release_installer("1.6.0"), "1.6.0.0"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
