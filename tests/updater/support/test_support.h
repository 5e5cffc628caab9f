#pragma once

// Shared pieces of the updater's tests: private folders, files, log entries and the helper programs.
#include "platform/process.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::updater_test {

namespace fs = std::filesystem;
using platform::ProcessId;

// A process id that no system here hands out (above Linux's largest, and far above Wine's).
inline constexpr ProcessId NEVER_USED_PID = 99999996;

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view utf8_name) const;

private:
    fs::path path_;
};

fs::path path_from_utf8(std::string_view text);
std::string utf8(const fs::path& path);

std::string read_file(const fs::path& path); // empty when missing
void write_file(const fs::path& path, std::string_view bytes);

// Copies a helper program to dir/name and returns the new path.
fs::path copy_program(const fs::path& program, const fs::path& dir, std::string_view utf8_name);

// The built programs.
fs::path updater_program();
fs::path fake_installer_program();
fs::path fake_viewer_program();

// "\r\n" on Windows.
std::string_view line_end();
bool running_under_wine();

// Environment entries that make a child write its log (the system temporary folder) into dir.
std::vector<std::pair<std::string, std::string>> temp_folder_environment(const fs::path& dir);
// The same for this process, for tests that call the updater's functions directly.
void point_temp_folder_at(const fs::path& dir);

// The messages of a log, one per entry: continuation lines are joined to their entry with "\n".
// A line that starts neither an entry nor continues one fails the calling test.
std::vector<std::string> log_messages(const fs::path& log);

// The updater's log file inside a folder used as the temporary folder.
fs::path log_in(const fs::path& dir);

// The recorded command line of a fake installer run: its process id and its arguments.
struct InstallerRecord {
    ProcessId pid = 0;
    std::vector<std::string> args; // args[0] is the program as it received it
};
InstallerRecord read_installer_record(const fs::path& record);

std::vector<std::string> installer_switches();

} // namespace quillet::updater_test
