#include "updater/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::updater {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throw_errno()
{
    throw std::system_error(errno, std::generic_category());
}

// Writes every byte, going on after interrupted or partial writes.
void write_all(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_errno();
        }
        written += static_cast<size_t>(n);
    }
}

} // namespace

std::string_view platform_line_end()
{
    return "\n";
}

// The temporary folder is shared by every user here, so the name may already be taken by someone
// else: never follow a link placed there, never block on a FIFO, write only into a regular file of
// our own with no other name (a hard link made by someone else would let them aim the log at a
// file of ours they cannot write), and create it readable by its owner alone.
void append_to_log_file(const std::filesystem::path& path, std::string_view bytes)
{
    const Fd fd(
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw_errno();
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        throw_errno();
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        throw std::runtime_error("log file is not a regular file of this user");
    if (info.st_nlink != 1)
        throw std::runtime_error("log file has more than one name");
    write_all(fd.get(), bytes);
}

void replace_file(const std::filesystem::path& path, std::string_view bytes)
{
    // A fresh name of our own beside the target, so that a reader never sees half the text and a
    // name planted there in advance is never written through.
    std::string temporary = path.string() + ".XXXXXX";
    const Fd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw_errno();
    try {
        write_all(fd.get(), bytes);
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
    // rename() replaces a link planted at the target itself, never what it points to.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temporary.c_str());
        throw std::system_error(err, std::generic_category());
    }
}

} // namespace quillet::updater
