// Stands in for the installer in the detached-start test. Records its own id and its parent's
// (the updater that started it), then waits until the test creates the release file, and only
// then writes the program file that the updater waits for. Arguments come from the environment,
// so that the command line stays the updater's:
//   HELD_INSTALLER_RECORD   file that receives "<pid> <parent pid>"
//   HELD_INSTALLER_RELEASE  file whose appearance lets the installer finish
//   HELD_INSTALLER_CREATE   file to write before ending
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

std::wstring env(const wchar_t* name)
{
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

DWORD parent_id()
{
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

bool write_text(const std::wstring& path, const std::string& text)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main()
{
    const std::wstring record = env(L"HELD_INSTALLER_RECORD");
    const std::wstring release = env(L"HELD_INSTALLER_RELEASE");
    const std::wstring create = env(L"HELD_INSTALLER_CREATE");
    if (record.empty() || release.empty() || create.empty())
        return 10;
    // Written under another name and renamed, so the test never reads half a line.
    const std::wstring partial = record + L".part";
    if (!write_text(partial, std::to_string(GetCurrentProcessId()) + " " + std::to_string(parent_id())) ||
        !MoveFileW(partial.c_str(), record.c_str()))
        return 11;
    // The test's own limit ends a run that goes wrong; this one only keeps a stray copy from living on.
    for (int waited_ms = 0; GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; waited_ms += 20) {
        if (waited_ms > 240000)
            return 12;
        Sleep(20);
    }
    return write_text(create, "installed") ? 0 : 13;
}
