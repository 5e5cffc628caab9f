// Stands in for the release's installer. Told by its environment what to do, so that its command
// line stays exactly what the updater passed:
//   FAKE_INSTALLER_RECORD  file that receives "pid=<id>" and then each argument, one per line (LF)
//   FAKE_INSTALLER_CREATE  file to write (the program file an installation puts back)
//   FAKE_INSTALLER_SLEEP_MS  how long to take
//   FAKE_INSTALLER_EXIT    exit status
//   FAKE_INSTALLER_REREAD  file that receives "same", "changed" or "unreadable": whether the
//                          installer's own file, read again by path after the sleep (as Inno Setup's
//                          second stage reads its payload), still holds the bytes it had at the start
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

namespace {

std::string narrow(const wchar_t* wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    return text;
}

std::wstring widen(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}

std::string env(const char* name)
{
    const wchar_t* value = _wgetenv(widen(name).c_str());
    return value ? narrow(value) : std::string();
}

// The arguments as CommandLineToArgvW reads them: the rules the updater's quoting must satisfy.
std::vector<std::string> arguments()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(narrow(argv[i]));
    LocalFree(argv);
    return args;
}

FILE* open_for_writing(const std::string& path)
{
    return _wfopen(widen(path).c_str(), L"wb");
}
long own_pid()
{
    return static_cast<long>(GetCurrentProcessId());
}

} // namespace

int wmain(int, wchar_t**)
{
    const std::vector<std::string> args = arguments();
#else
#include <unistd.h>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

FILE* open_for_writing(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}
long own_pid()
{
    return static_cast<long>(getpid());
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
#endif
    if (const std::string record = env("FAKE_INSTALLER_RECORD"); !record.empty()) {
        if (FILE* f = open_for_writing(record)) {
            std::string text = "pid=" + std::to_string(own_pid()) + "\n";
            for (const auto& arg : args)
                text += arg + "\n";
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    if (const std::string create = env("FAKE_INSTALLER_CREATE"); !create.empty()) {
        if (FILE* f = open_for_writing(create)) {
            std::fputs("program bytes\n", f);
            std::fclose(f);
        }
    }
    // The file by the path it was started from, read whole; empty when it cannot be read.
    const auto own_bytes = [&args] {
#ifdef _WIN32
        FILE* in = _wfopen(widen(args.at(0)).c_str(), L"rb");
#else
        FILE* in = std::fopen(args.at(0).c_str(), "rb");
#endif
        std::string bytes;
        if (!in)
            return bytes;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, n);
        std::fclose(in);
        return bytes;
    };
    const std::string reread = env("FAKE_INSTALLER_REREAD");
    const std::string at_start = reread.empty() ? std::string() : own_bytes();
    if (const std::string sleep_ms = env("FAKE_INSTALLER_SLEEP_MS"); !sleep_ms.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(sleep_ms)));
    if (!reread.empty()) {
        const std::string now = own_bytes();
        const char* verdict = now.empty() || at_start.empty() ? "unreadable"
                              : now == at_start               ? "same"
                                                              : "changed";
        if (FILE* f = open_for_writing(reread)) {
            std::fputs(verdict, f);
            std::fclose(f);
        }
    }
    const std::string status = env("FAKE_INSTALLER_EXIT");
    return status.empty() ? 0 : static_cast<int>(std::stoul(status));
}
