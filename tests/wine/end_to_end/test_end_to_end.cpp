// A real update under Wine: the 1.5.9 installer (Inno Setup, signed, with this tree's packaged viewer)
// is installed silently and the installed viewer is started. It fetches the manifest from the release
// server, offers 1.6.0 (answer_boxes presses Enter on each box, as a user would), downloads and
// verifies the signed installer, hands it to the installed quillet_updater.exe and closes; the updater
// replaces the installation. A second case lets a stand-in that never ends hand over, so that the
// updater has to end it by force. The installers are made by scripts/release in CTest fixtures;
// QUILLET_RELEASES names the folder holding release-1.5.9/ and release-1.6.0/.
//
// Setup needs a desktop with a display even when silent. Every program here starts on a desktop of
// its own, which Wine opens on the suite's X server (DISPLAY), so that the boxes answered are this
// run's only; children inherit it.
#include "platform/signature.h"
#include "platform/version_resource.h"

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string publisher = QUILLET_TRUSTED_PUBLISHER;
const std::string organization = QUILLET_TRUSTED_ORGANIZATION;
const char* const uninstall_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{FC42C8B2-A632-4B0E-80EC-26C72D45A88B}_is1";
// Generous: Setup alone takes seconds, and a loaded machine may take many times that.
const DWORD program_limit_ms = 240000;

std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// With backslashes only: the updater logs the paths it was given in their resolved form.
std::string releases_dir()
{
    std::string dir = environment("QUILLET_RELEASES");
    for (char& c : dir)
        if (c == '/')
            c = '\\';
    return dir;
}

std::string installer(const std::string& version)
{
    return releases_dir() + "\\release-" + version + "\\quillet_setup_" + version + ".exe";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A program on the desktop of this run; the caller owns the handle.
HANDLE start(const std::string& command_line)
{
    // Process ids come round again within one Wine session; the start time keeps the name new.
    static std::wstring desktop = L"quillet_end_to_end_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(GetTickCount64());
    std::wstring line = wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Exit status, or -1 when the program did not start or outlived the limit. A program past the
// limit is ended; one that cannot even be ended (seen under Wine on a heavily loaded machine) is
// left behind rather than hanging the test.
long wait_for(HANDLE process)
{
    if (process == nullptr)
        return -1;
    DWORD status = 0;
    if (WaitForSingleObject(process, program_limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 30000);
        status = static_cast<DWORD>(-1);
    } else {
        GetExitCodeProcess(process, &status);
    }
    CloseHandle(process);
    return static_cast<long>(status);
}

long run(const std::string& command_line)
{
    return wait_for(start(command_line));
}

std::string install_dir()
{
    return environment("LOCALAPPDATA") + "\\Programs\\Quillet";
}

// A value of the installation's uninstall entry, which Setup writes under HKCU for a per-user install.
std::string uninstall_value(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(uninstall_key).c_str(), name, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return "(no uninstall entry)";
    return narrow(value);
}

std::string display_version()
{
    return uninstall_value(L"DisplayVersion");
}

// The version resource of the installed quillet.exe, as Windows shows it in the file's properties.
std::string installed_version()
{
    const quillet::platform::FileVersion read =
        quillet::platform::read_file_version(install_dir() + "\\quillet.exe");
    return read.version ? *read.version : "(no version: " + read.description + ")";
}

// The one quillet_updater.exe that the given process started.
DWORD child_updater(DWORD parent)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"quillet_updater.exe") == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The folder the viewer downloaded into: the one quillet_update_* in the temporary folder.
std::string update_folder(const std::string& temp)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(wide(temp + "\\quillet_update_*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return "(no update folder)";
    FindClose(search);
    return temp + "\\" + narrow(found.cFileName);
}

int pictures_in(const std::string& folder)
{
    int count = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(wide(folder + "\\box-*.bmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++count;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// Log messages without their time stamps and separators.
std::vector<std::string> log_messages(const std::string& path)
{
    std::vector<std::string> messages;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t separator = line.find(" | ");
        if (separator == 19)
            messages.push_back(line.substr(separator + 3));
    }
    return messages;
}

// Each expected message, in order, where a later one may follow other lines.
void expect_in_order(const std::vector<std::string>& messages, const std::vector<std::string>& expected)
{
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < messages.size() && messages[at] != want)
            ++at;
        ASSERT_LT(at, messages.size()) << "log line missing or out of order: " << want;
        ++at;
    }
}

struct UpdateCase {
    const char* name;
    bool stand_in; // a viewer that never ends: the updater has to end it by force
};

void PrintTo(const UpdateCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndToEndUpdate : public ::testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(releases_dir().empty()) << "CTest sets QUILLET_RELEASES";
        // A folder of its own for the temporary files of this case: the download, the updater's
        // log and copy, Setup's own files. Children inherit TMP and TEMP.
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Fresh every time: the log is appended to and process ids come round again, so a folder of an
        // earlier run could hold lines (or a result) that this run never wrote.
        scratch = narrow(temp) + "quillet_end_to_end_" + GetParam().name + "_" +
                  std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(wide(scratch).c_str(), nullptr)) << scratch;
        SetEnvironmentVariableW(L"TMP", wide(scratch).c_str());
        SetEnvironmentVariableW(L"TEMP", wide(scratch).c_str());
    }

    void TearDown() override
    {
        // A viewer that outlived a failed update would hold quillet.exe for the next case.
        for (HANDLE process : {viewer, answers}) {
            if (process != nullptr) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 30000);
                CloseHandle(process);
            }
        }
    }

    std::string scratch;
    HANDLE viewer = nullptr;
    HANDLE answers = nullptr;
};

} // namespace

TEST_P(EndToEndUpdate, replaces_the_installed_version)
{
    const UpdateCase& c = GetParam();
    const std::string log_path = scratch + "\\quillet_updater.log";
    const std::string app = install_dir() + "\\quillet.exe";

    // 1.5.9, whatever an earlier run left installed.
    ASSERT_EQ(run("\"" + installer("1.5.9") + "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /LOG=\"" +
                  scratch + "\\setup-1.5.9.log\""),
              0);
    ASSERT_EQ(installed_version(), "1.5.9.0");
    ASSERT_EQ(display_version(), "1.5.9");
    ASSERT_TRUE(exists(install_dir() + "\\quillet_updater.exe"));
    EXPECT_TRUE(
        exists(environment("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quillet\\Quillet.lnk"));
    EXPECT_EQ(uninstall_value(L"UninstallString"), "\"" + install_dir() + "\\unins000.exe\"");
    EXPECT_TRUE(exists(install_dir() + "\\unins000.exe"));

    DWORD updater_pid = 0;
    std::string new_installer;
    if (!c.stand_in) {
        // The installed viewer, as the user starts it: its silent check finds 1.6.0 on the server.
        viewer = start("\"" + app + "\"");
        ASSERT_NE(viewer, nullptr);
        answers = start("\"" + std::string(QUILLET_ANSWER_BOXES) + "\" " +
                        std::to_string(GetProcessId(viewer)) + " \"" + scratch + "\" 240000");
        ASSERT_NE(answers, nullptr);
        // The offer, the download's progress, the closing notice; then the viewer closes by itself.
        ASSERT_EQ(WaitForSingleObject(viewer, program_limit_ms), WAIT_OBJECT_0)
            << "the viewer did not close; boxes answered: " << pictures_in(scratch);
        DWORD status = 1;
        GetExitCodeProcess(viewer, &status);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(wait_for(answers), 0);
        answers = nullptr;
        // Pictures of the boxes, for a look: box-1.bmp is the offer.
        EXPECT_GE(pictures_in(scratch), 2);
        updater_pid = child_updater(GetProcessId(viewer));
        new_installer = update_folder(scratch) + "\\quillet_setup_1.6.0.exe";
    } else {
        // The installed viewer hangs: the stand-in takes its place and hands 1.6.0 over itself.
        ASSERT_TRUE(CopyFileW(wide(QUILLET_STAND_IN).c_str(), wide(app).c_str(), FALSE));
        const std::string pid_file = scratch + "\\updater.pid";
        new_installer = installer("1.6.0");
        viewer = start("\"" + app + "\" update \"" + new_installer + "\" 3000 \"" + pid_file + "\"");
        ASSERT_NE(viewer, nullptr);
        // The pid file is complete once it exists; the stand-in ending early means it failed.
        for (int i = 0; i < 2400 && !exists(pid_file); ++i)
            ASSERT_EQ(WaitForSingleObject(viewer, 100), static_cast<DWORD>(WAIT_TIMEOUT))
                << "the stand-in ended instead of staying";
        updater_pid = static_cast<DWORD>(std::stoul(read_file(pid_file)));
    }
    ASSERT_NE(updater_pid, 0u) << "no quillet_updater.exe was started";
    const DWORD viewer_pid = GetProcessId(viewer);
    // The updater pauses for its grace period before anything happens, so it is still there.
    const HANDLE updater = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, updater_pid);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(wait_for(updater), 0) << read_file(log_path);

    if (c.stand_in) {
        EXPECT_EQ(WaitForSingleObject(viewer, 0), WAIT_OBJECT_0) << "the stand-in outlived the update";
    }
    EXPECT_EQ(installed_version(), "1.6.0.0");
    EXPECT_EQ(display_version(), "1.6.0");

    const std::string pid = std::to_string(viewer_pid);
    std::vector<std::string> expected = {"Updater started. pid=" + pid + ", installer=" + new_installer +
                                         ", app=" + app};
    if (c.stand_in) {
        expected.push_back("Timeout waiting for PID " + pid + ". still_running=True");
        expected.push_back("Timed out waiting for main app to close. Trying force kill.");
        expected.push_back("Trying to force kill pid=" + pid);
    }
    const std::string app_size = std::to_string(read_file(app).size());
    for (const std::string& line :
         {"PID " + pid + " is no longer running.",
          std::string("Waiting grace period before installer: 1.80s"),
          "Running installer directly: " + new_installer +
              " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /NOCANCEL /CLOSEAPPLICATIONS"
              " /FORCECLOSEAPPLICATIONS /LOGCLOSEAPPLICATIONS",
          std::string("Installer exit code: 0"),
          std::string("Waiting after installation before finishing: 8.00s"),
          "App file is present after install: " + app + " (" + app_size + " bytes)",
          std::string("Installer finished. App will be reopened manually by the user.")})
        expected.push_back(line);
    expect_in_order(log_messages(log_path), expected);
    // What the viewer reads at its next start.
    EXPECT_EQ(read_file(scratch + "\\quillet_updater.result"), "status=0\nlog=" + log_path + "\n");
}

INSTANTIATE_TEST_SUITE_P(Updates, EndToEndUpdate,
                         ::testing::Values(UpdateCase{"from_the_viewer", false},
                                           UpdateCase{"viewer_never_exits", true}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) {
                             return std::string(info.param.name);
                         });

struct SignatureCase {
    const char* name;
    const char* version;
    bool change_one_byte;
    bool trusted;
    std::string description;
};

void PrintTo(const SignatureCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndToEndSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(EndToEndSignature, gives_the_expected_verdict)
{
    const SignatureCase& c = GetParam();
    ASSERT_FALSE(releases_dir().empty()) << "CTest sets QUILLET_RELEASES";
    std::string path = installer(c.version);
    if (c.change_one_byte) {
        std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), 4096u);
        // Midway lies Setup's compressed payload, which the signature covers like the rest.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = narrow(temp) + "quillet_changed_" + std::to_string(GetCurrentProcessId()) + ".exe";
        std::ofstream(std::filesystem::path(wide(path)), std::ios::binary) << bytes;
    }
    const quillet::platform::SignatureVerdict verdict =
        quillet::platform::verify_installer_signature(path, {publisher, organization, {}});
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.description;
    EXPECT_EQ(verdict.description, c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Installers, EndToEndSignature,
    ::testing::Values(SignatureCase{"old_release", "1.5.9", false, true, ""},
                      SignatureCase{"new_release", "1.6.0", false, true, ""},
                      SignatureCase{
                          "one_byte_changed", "1.6.0", true, false,
                          "The installer's signature did not verify: the file was changed after it was "
                          "signed (0x80096010)."}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

class EndToEndVersionResource : public ::testing::TestWithParam<const char*> {};

// Windows shows an installer's file version in its properties; the release's version goes there.
TEST_P(EndToEndVersionResource, installer_carries_the_release_version)
{
    ASSERT_FALSE(releases_dir().empty()) << "CTest sets QUILLET_RELEASES";
    const std::wstring path = wide(installer(GetParam()));
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    const std::string version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(info->dwFileVersionLS));
    EXPECT_EQ(version, std::string(GetParam()) + ".0");
}

INSTANTIATE_TEST_SUITE_P(Installers, EndToEndVersionResource, ::testing::Values("1.5.9", "1.6.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });
