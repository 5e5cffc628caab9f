// Stands in for an installed quillet.exe that never ends, so that the updater has to end it by force
// under Wine (the real viewer always closes after the hand-off). The test copies it over the installed
// viewer; Qt-free and linked statically, it runs there alone.
//   quillet.exe update INSTALLER WAIT_MS UPDATER_PID_FILE
//       hands INSTALLER to the quillet_updater.exe beside this program the way the viewer does,
//       writes the updater's process id into UPDATER_PID_FILE, and then never ends
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The inverse of CommandLineToArgvW: backslashes count only in front of a quote.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring own_path()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

std::wstring folder_of(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

// "quillet_updater_" and 8 lower-case hex digits in the temporary folder, as the viewer names it.
std::wstring fresh_runtime_folder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::random_device random;
    wchar_t suffix[9];
    std::swprintf(suffix, 9, L"%08x", static_cast<unsigned>(random()));
    return std::wstring(temp) + L"quillet_updater_" + suffix;
}

bool write_text(const std::wstring& path, const std::string& text)
{
    // Written beside and renamed, so that a reader never sees half the text.
    const std::wstring partial = path + L".partial";
    FILE* f = _wfopen(partial.c_str(), L"wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    std::fclose(f);
    return written && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int hand_off(const std::wstring& installer, const std::wstring& wait_ms, const std::wstring& pid_file)
{
    const std::wstring app = own_path();
    const std::wstring runtime = fresh_runtime_folder();
    if (!CreateDirectoryW(runtime.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return 3;
    // The copy runs, so that the installer can replace the installed updater.
    const std::wstring updater = runtime + L"\\quillet_updater.exe";
    if (!CopyFileW((folder_of(app) + L"\\quillet_updater.exe").c_str(), updater.c_str(), FALSE))
        return 4;

    std::wstring line = quoted(updater);
    for (const std::wstring& arg :
         {std::wstring(L"--pid"), std::to_wstring(GetCurrentProcessId()), std::wstring(L"--installer"),
          installer, std::wstring(L"--app"), app, std::wstring(L"--wait-ms"), wait_ms,
          std::wstring(L"--grace-ms"), std::wstring(L"1800")})
        line += L" " + quoted(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(updater.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, runtime.c_str(), &startup,
                        &info))
        return 5;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return write_text(pid_file, std::to_string(info.dwProcessId)) ? 0 : 6;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The viewer is a GUI program and so sits on a desktop, which its children inherit. Wine
    // joins a process to the desktop that it was started on only when user32 starts up, so a
    // console program that never touches user32 would hand the default desktop to the updater
    // and to Setup.
    GetThreadDesktop(GetCurrentThreadId());
    if (argc != 5 || std::wstring(argv[1]) != L"update")
        return 1;
    const int status = hand_off(argv[2], argv[3], argv[4]);
    if (status != 0)
        return status;
    for (;;)
        Sleep(1000);
}
