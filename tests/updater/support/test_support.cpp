#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace quillet::updater_test {
namespace {

ProcessId own_pid()
{
#ifdef _WIN32
    return static_cast<ProcessId>(GetCurrentProcessId());
#else
    return static_cast<ProcessId>(getpid());
#endif
}

} // namespace

fs::path path_from_utf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempFolder::TempFolder()
{
    static std::atomic<int> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Canonical from the start, so that the paths the updater logs (links resolved) can be
    // compared with the ones built here.
    const fs::path root = fs::canonical(fs::temp_directory_path());
    path_ = root / ("quillet-updater-test-" + std::to_string(own_pid()) + "-" + std::to_string(counter++) +
                    "-" + std::to_string(now));
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // Under Wine a process that has just ended may hold its files for a moment longer (its output
    // files, its own program file), and deleting them fails until then: try again for a while.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        fs::remove_all(path_, error);
        if (!error && !fs::exists(path_, error))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

fs::path TempFolder::operator/(std::string_view utf8_name) const
{
    return path_ / path_from_utf8(utf8_name);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << utf8(path);
}

fs::path copy_program(const fs::path& program, const fs::path& dir, std::string_view utf8_name)
{
    const fs::path target = dir / path_from_utf8(utf8_name);
    fs::create_directories(dir);
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    return target;
}

fs::path updater_program()
{
    return path_from_utf8(QUILLET_UPDATER_EXE);
}
fs::path fake_installer_program()
{
    return path_from_utf8(FAKE_INSTALLER_EXE);
}
fs::path fake_viewer_program()
{
    return path_from_utf8(FAKE_VIEWER_EXE);
}

std::string_view line_end()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

bool running_under_wine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::vector<std::pair<std::string, std::string>> temp_folder_environment(const fs::path& dir)
{
#ifdef _WIN32
    // GetTempPathW looks at TMP first, then TEMP.
    return {{"TMP", utf8(dir)}, {"TEMP", utf8(dir)}};
#else
    return {{"TMPDIR", utf8(dir)}};
#endif
}

void point_temp_folder_at(const fs::path& dir)
{
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", dir.c_str());
    SetEnvironmentVariableW(L"TEMP", dir.c_str());
#else
    setenv("TMPDIR", dir.c_str(), 1);
#endif
}

std::vector<std::string> log_messages(const fs::path& log)
{
    const std::string text = read_file(log);
    const std::string_view end = line_end();
    std::vector<std::string> messages;
    if (text.empty())
        return messages;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << "the log does not end with a line end";
    if (end == "\r\n") {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                ADD_FAILURE() << "a bare LF in the log at byte " << i;
        }
    }
    static const std::regex entry(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| ([\s\S]*)$)");
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos)
            stop = text.size();
        const std::string line = text.substr(start, stop - start);
        std::smatch match;
        if (std::regex_match(line, match, entry))
            messages.push_back(match[1]);
        else if (!messages.empty())
            messages.back() += "\n" + line;
        else
            ADD_FAILURE() << "the log starts with a line that is no entry: " << line;
        start = stop + end.size();
    }
    return messages;
}

fs::path log_in(const fs::path& dir)
{
    return dir / "quillet_updater.log";
}

InstallerRecord read_installer_record(const fs::path& record)
{
    InstallerRecord result;
    std::string text = read_file(record);
    if (text.rfind("pid=", 0) != 0) {
        ADD_FAILURE() << "no installer record at " << utf8(record);
        return result;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1)
        lines.push_back(text.substr(start, stop - start));
    result.pid = std::stoll(lines.at(0).substr(4));
    result.args.assign(lines.begin() + 1, lines.end());
    return result;
}

std::vector<std::string> installer_switches()
{
    return {"/VERYSILENT",        "/SUPPRESSMSGBOXES",       "/NORESTART",           "/SP-", "/NOCANCEL",
            "/CLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS", "/LOGCLOSEAPPLICATIONS"};
}

} // namespace quillet::updater_test
