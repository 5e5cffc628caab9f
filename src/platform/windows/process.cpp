// Win32 process operations of the updater.
#include "platform/process.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <windows.h>

namespace quillet::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset()
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

std::wstring widen(std::string_view text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                        nullptr);
    return text;
}

// Console programs such as taskkill write redirected output in the OEM code page.
std::string utf8_from_oem(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return narrow(wide);
}

// The system's own text for an error; "%1" in it (as in "%1 is not a valid Win32 application")
// names the file concerned.
std::string describe_error(DWORD code, std::string_view subject = {})
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    std::string described = narrow(text);
    if (const auto at = described.find("%1"); at != std::string::npos && !subject.empty())
        described.replace(at, 2, subject);
    if (described.empty())
        described = "Windows error";
    return described + " (error " + std::to_string(code) + ")";
}

[[noreturn]] void throw_last_error(std::string_view subject = {})
{
    throw std::runtime_error(describe_error(GetLastError(), subject));
}

// One argument as CommandLineToArgvW will read it back: quoted when empty or holding a blank or a
// quote; backslashes are literal except before a quote, where they are doubled and the quote is
// escaped; trailing backslashes are doubled before the closing quote.
std::wstring quote_argument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// The program name is parsed without escapes (up to the next quote), so it is quoted plainly;
// file names cannot hold a quote.
std::wstring command_line(const std::vector<std::string>& argv)
{
    std::wstring line = L"\"" + widen(argv[0]) + L"\"";
    for (size_t i = 1; i < argv.size(); ++i)
        line += L" " + quote_argument(widen(argv[i]));
    return line;
}

std::wstring system_program(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        throw_last_error();
    return std::wstring(dir, n) + L"\\" + name;
}

// Reads both pipes until the writer has closed them, without threads: a full pipe on either side
// would otherwise stall the child.
void drain_pipes(HANDLE out_pipe, HANDLE err_pipe, std::string& out, std::string& err)
{
    HANDLE pipes[2] = {out_pipe, err_pipe};
    std::string* sinks[2] = {&out, &err};
    bool open[2] = {true, true};
    char buffer[4096];
    while (open[0] || open[1]) {
        bool progressed = false;
        for (int i = 0; i < 2; ++i) {
            if (!open[i])
                continue;
            DWORD available = 0;
            if (!PeekNamedPipe(pipes[i], nullptr, 0, nullptr, &available, nullptr)) {
                open[i] = false; // broken pipe: the writer is gone
                continue;
            }
            if (available == 0)
                continue;
            DWORD got = 0;
            if (!ReadFile(pipes[i], buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
                open[i] = false;
                continue;
            }
            sinks[i]->append(buffer, got);
            progressed = true;
        }
        if (!progressed)
            Sleep(10);
    }
}

} // namespace

bool process_is_running(ProcessId pid)
{
    if (pid < 0 || pid > static_cast<ProcessId>(MAXDWORD))
        return false;
    const Handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process)
        return false; // gone, never there, or not ours to open
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

CommandOutput kill_process_tree(ProcessId pid)
{
    const std::wstring program = system_program(L"taskkill.exe");
    std::wstring line = quote_argument(program) + L" /PID " + widen(std::to_string(pid)) + L" /T /F";

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(out_read.out(), out_write.out(), &inheritable, 0) ||
        !CreatePipe(err_read.out(), err_write.out(), &inheritable, 0))
        throw_last_error();
    // Only the child's ends are inherited.
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    const Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        throw_last_error();
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    // Our copies of the write ends must go, or the pipes never report their end.
    out_write.reset();
    err_write.reset();

    std::string out_bytes, err_bytes;
    drain_pipes(out_read.get(), err_read.get(), out_bytes, err_bytes);
    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
        throw_last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        throw_last_error();
    return CommandOutput{static_cast<std::int64_t>(code), utf8_from_oem(out_bytes), utf8_from_oem(err_bytes)};
}

TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds)
{
    if (argv.empty())
        throw std::runtime_error("no program given");
    const std::wstring program = widen(argv[0]);
    std::wstring line = command_line(argv);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        throw_last_error(argv[0]);
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);

    // WaitForSingleObject takes at most 49 days and reads its top value as "forever": wait in pieces.
    const std::uint64_t limit_ms = limit_seconds <= 0
                                       ? 0
                                       : (static_cast<std::uint64_t>(limit_seconds) > UINT64_MAX / 1000
                                              ? UINT64_MAX
                                              : static_cast<std::uint64_t>(limit_seconds) * 1000);
    std::uint64_t remaining = limit_ms;
    for (;;) {
        const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(remaining, INFINITE - 1));
        const DWORD result = WaitForSingleObject(process.get(), piece);
        if (result == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (!GetExitCodeProcess(process.get(), &code))
                throw_last_error();
            return TimedRun{false, static_cast<std::int64_t>(code)};
        }
        if (result != WAIT_TIMEOUT) {
            const DWORD error = GetLastError();
            TerminateProcess(process.get(), 1);
            throw std::runtime_error(describe_error(error));
        }
        remaining -= piece;
        if (remaining == 0)
            break;
    }
    // Only the installer itself is ended; processes it started carry on.
    if (!TerminateProcess(process.get(), 1) && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
        throw_last_error();
    WaitForSingleObject(process.get(), INFINITE);
    return TimedRun{true, 0};
}

} // namespace quillet::platform
