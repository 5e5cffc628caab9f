// Win32 process operations of the updater.
#include "platform/process.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

namespace quillet::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }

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
    std::string described = to_utf8(text);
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
    std::wstring line = L"\"" + to_wide(argv[0]) + L"\"";
    for (size_t i = 1; i < argv.size(); ++i)
        line += L" " + quote_argument(to_wide(argv[i]));
    return line;
}

std::uint64_t creation_time(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parent = 0;
};

std::vector<ProcessEntry> process_snapshot()
{
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        throw_last_error();
    std::vector<ProcessEntry> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    return entries;
}

// The process and, transitively, every process whose recorded parent is in the set.
std::set<DWORD> descendants_and_self(const std::vector<ProcessEntry>& entries, DWORD pid)
{
    std::set<DWORD> found{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessEntry& entry : entries) {
            if (entry.pid != 0 && entry.pid != entry.parent && found.count(entry.parent) &&
                found.insert(entry.pid).second)
                grew = true;
        }
    }
    return found;
}

struct TreeMember {
    DWORD pid = 0;
    DWORD parent = 0;
    Handle process;
    std::uint64_t created = 0;
};

} // namespace

HeldProcess::HeldProcess(ProcessId pid) : pid_(pid)
{
    if (pid < 0 || pid > static_cast<ProcessId>(MAXDWORD))
        return;
    const DWORD id = static_cast<DWORD>(pid);
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) // one that may be watched but not ended still counts as running; its kill fails
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process)
        handle_ = reinterpret_cast<std::intptr_t>(process);
}

HeldProcess::~HeldProcess()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept : pid_(other.pid_), handle_(other.handle_)
{
    other.handle_ = -1;
}

bool HeldProcess::is_held() const
{
    return handle_ != -1;
}

bool HeldProcess::is_running() const
{
    if (handle_ == -1)
        return false;
    const DWORD result = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0);
    if (result == WAIT_FAILED)
        throw_last_error();
    return result == WAIT_TIMEOUT;
}

bool process_is_running(ProcessId pid)
{
    return HeldProcess(pid).is_running();
}

CommandOutput kill_process_tree(ProcessId pid)
{
    return HeldProcess(pid).kill_tree();
}

CommandOutput HeldProcess::kill_tree() const
{
    CommandOutput result;
    const std::string id = std::to_string(pid_);
    if (!is_running()) {
        result.exit_code = 128;
        result.err = "ERROR: The process \"" + id + "\" not found.\n";
        return result;
    }
    const DWORD root = static_cast<DWORD>(pid_);
    const DWORD self = GetCurrentProcessId();
    if (root == self) {
        result.exit_code = 1;
        result.err = "ERROR: The process with PID " + id +
                     " could not be terminated.\nReason: It is the caller itself.\n";
        return result;
    }
    Handle root_process;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle_), GetCurrentProcess(),
                         root_process.out(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw_last_error();
    const std::uint64_t root_created = creation_time(root_process.get());
    DWORD root_parent = 0;
    for (const ProcessEntry& entry : process_snapshot()) {
        if (entry.pid == root)
            root_parent = entry.parent;
    }

    // Members found so far, each held open from the moment it is known: a held process keeps its
    // id, so no later snapshot can mistake a newcomer for it.
    std::vector<TreeMember> members;
    members.push_back({root, root_parent, std::move(root_process), root_created});
    std::set<DWORD> known{root};
    auto end_member = [&](TreeMember& member) {
        const std::string line_id = std::to_string(member.pid);
        const std::string parent = std::to_string(member.parent);
        if (WaitForSingleObject(member.process.get(), 0) == WAIT_OBJECT_0)
            return; // it ended by itself meanwhile
        if (TerminateProcess(member.process.get(), 1)) {
            result.out += "SUCCESS: The process with PID " + line_id + " (child process of PID " + parent +
                          ") has been terminated.\n";
        } else {
            result.exit_code = 1;
            result.err += "ERROR: The process with PID " + line_id + " (child process of PID " + parent +
                          ") could not be terminated.\nReason: " + describe_error(GetLastError()) + ".\n";
        }
    };
    // The viewer goes first, so that it cannot start further children while the tree is ended.
    end_member(members.front());

    // Then its descendants, in rounds, until a snapshot shows no new one. The updater itself and
    // everything below it are spared: the viewer starts the updater, so the updater is part of
    // the viewer's tree, and `taskkill /T` would end it before the installer ran.
    for (int round = 0; round < 16; ++round) {
        const std::vector<ProcessEntry> entries = process_snapshot();
        const std::set<DWORD> spared = descendants_and_self(entries, self);
        std::vector<TreeMember> found;
        for (bool grew = true; grew;) {
            grew = false;
            for (const ProcessEntry& entry : entries) {
                if (known.count(entry.pid) || spared.count(entry.pid))
                    continue;
                const auto parent = std::find_if(members.begin(), members.end(),
                                                 [&](const TreeMember& m) { return m.pid == entry.parent; });
                const auto fresh = std::find_if(found.begin(), found.end(),
                                                [&](const TreeMember& m) { return m.pid == entry.parent; });
                if (parent == members.end() && fresh == found.end())
                    continue;
                const std::uint64_t parent_created =
                    parent != members.end() ? parent->created : fresh->created;
                Handle process(OpenProcess(
                    PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.pid));
                known.insert(entry.pid);
                if (!process)
                    continue; // gone already, or not ours to end
                // A recorded parent id outlives the parent: a process older than the one now holding
                // that id is no child of it.
                const std::uint64_t created = creation_time(process.get());
                if (created < parent_created)
                    continue;
                found.push_back({entry.pid, entry.parent, std::move(process), created});
                grew = true;
            }
        }
        if (found.empty())
            break;
        for (TreeMember& member : found)
            end_member(member);
        for (TreeMember& member : found)
            members.push_back(std::move(member));
    }
    return result;
}

TimedRun run_with_time_limit(const std::vector<std::string>& argv, std::int64_t limit_seconds,
                             const StartCheck& check)
{
    if (argv.empty())
        throw std::runtime_error("no program given");
    const std::wstring program = to_wide(argv[0]);
    std::wstring line = command_line(argv);

    // Checked and started through one opening of the file, kept until the process has ended:
    // shared for reading only (which is what starting it needs, and what Inno Setup's second stage
    // does when it reopens the installer by path for its payload), so that from the check to the
    // end of the run nobody can write it, rename it or put another file in its place.
    Handle held;
    if (check) {
        held = Handle(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held)
            throw_last_error(argv[0]);
        if (std::string refusal = check(argv[0], held.get()); !refusal.empty()) {
            TimedRun refused;
            refused.refused = true;
            refused.refusal = std::move(refusal);
            return refused;
        }
    }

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
            return TimedRun{false, static_cast<std::int64_t>(code), false, {}};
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
    return TimedRun{true, 0, false, {}};
}

} // namespace quillet::platform
