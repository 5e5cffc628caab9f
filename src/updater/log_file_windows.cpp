#include "updater/log_file.h"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace quillet::updater {
namespace {

class File {
public:
    explicit File(HANDLE h) : handle_(h) {}
    ~File()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

void write_all(HANDLE file, std::string_view bytes)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        fail("cannot write log file");
}

} // namespace

std::string_view platform_line_end()
{
    return "\r\n";
}

// The temporary folder is the user's own here, but a link in the log's place (a symbolic link or
// junction, or a hard link to another file) would still send the updater's writes elsewhere:
// the reparse point itself is opened, never its target, and then refused like a file with more
// than one name. FILE_APPEND_DATA makes every write land at the end, even when another run
// appends at the same time.
void append_to_log_file(const std::filesystem::path& path, std::string_view bytes)
{
    const File file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        fail("cannot open log file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        fail("cannot read log file information");
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("log file is a link or a folder");
    if (info.nNumberOfLinks != 1)
        throw std::runtime_error("log file has more than one name");
    write_all(file.get(), bytes);
}

void replace_file(const std::filesystem::path& path, std::string_view bytes)
{
    // A fresh name beside the target, created new, so that a reader never sees half the text.
    std::filesystem::path temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = path;
        temporary +=
            L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            fail("cannot create result file");
    }
    if (created == INVALID_HANDLE_VALUE)
        fail("cannot create result file");
    {
        const File file(created);
        try {
            write_all(file.get(), bytes);
        } catch (...) {
            DeleteFileW(temporary.c_str());
            throw;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        SetLastError(error);
        fail("cannot put result file in place");
    }
}

} // namespace quillet::updater
