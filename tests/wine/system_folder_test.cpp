// The system folder under Wine: where rundll32.exe is started from by full path.
#include "platform/system_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using quillet::platform::system_folder;

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

TEST(SystemFolder, is_the_system32_folder_of_the_windows_folder)
{
    const auto folder = system_folder();
    ASSERT_TRUE(folder.has_value());
    ASSERT_GE(folder->size(), 3u);
    EXPECT_EQ(folder->substr(1, 2), ":\\") << *folder << " is not an absolute path";
    EXPECT_NE(folder->back(), '\\') << "a trailing separator would double in the program path";
    // Windows and Wine both set SystemRoot to the Windows folder.
    char root[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("SystemRoot", root, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, DWORD(MAX_PATH));
    EXPECT_EQ(lower(*folder), lower(std::string(root) + "\\system32"));
}

TEST(SystemFolder, holds_rundll32)
{
    const auto folder = system_folder();
    ASSERT_TRUE(folder.has_value());
    const std::string program = *folder + "\\rundll32.exe";
    const DWORD attributes = GetFileAttributesA(program.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << program << " is missing";
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}
