// Stands in for the viewer's process:
//   fake_viewer <lifetime_ms> [child_pid_file]
//   fake_viewer <lifetime_ms> --start <child_pid_file> <program> [args...]
// A negative lifetime stays until killed. With child_pid_file, it first starts a child and writes
// that child's process id into the file (complete once the file exists): a copy of itself that
// stays, or, with --start, the program given, detached as the viewer starts the updater, with
// every argument "{pid}" replaced by this process's id.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

long start_staying_child(const char* self)
{
#ifdef _WIN32
    (void)self;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" -1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return -1;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
#else
    pid_t child = 0;
    char stay[] = "-1";
    char* args[] = {const_cast<char*>(self), stay, nullptr};
    if (posix_spawn(&child, self, nullptr, nullptr, args, environ) != 0)
        return -1;
    return static_cast<long>(child);
#endif
}

long own_pid()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

long start_program(std::vector<std::string> argv)
{
    for (auto& arg : argv) {
        if (arg == "{pid}")
            arg = std::to_string(own_pid());
    }
#ifdef _WIN32
    auto widen = [](const std::string& text) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
        return wide;
    };
    // Plain quoting: the tests pass paths and numbers, never a quote.
    std::wstring line;
    for (const auto& arg : argv) {
        const std::wstring wide = widen(arg);
        if (!line.empty())
            line += L' ';
        line +=
            wide.empty() || wide.find_first_of(L" \t") != std::wstring::npos ? L"\"" + wide + L"\"" : wide;
    }
    const std::wstring program = widen(argv[0]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info))
        return -1;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
#else
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return static_cast<long>(child);
#endif
}

bool write_pid_file(const std::string& path, long pid)
{
    // Written beside and renamed, so that a reader never sees half a number.
    const std::string partial = path + ".partial";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "%ld", pid);
    std::fclose(f);
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long long lifetime_ms = argc > 1 ? std::atoll(argv[1]) : -1;
    if (argc > 4 && std::string(argv[2]) == "--start") {
        const long child = start_program(std::vector<std::string>(argv + 4, argv + argc));
        if (child < 0 || !write_pid_file(argv[3], child))
            return 9;
    } else if (argc > 2) {
        const long child = start_staying_child(argv[0]);
        if (child < 0 || !write_pid_file(argv[2], child))
            return 9;
    }
    if (lifetime_ms < 0) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(lifetime_ms));
    return 0;
}
