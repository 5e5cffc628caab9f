#include "updater/log_file.h"

#include <cerrno>
#include <stdexcept>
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

} // namespace

std::string_view platform_line_end()
{
    return "\n";
}

// The temporary folder is shared by every user here, so the name may already be taken by someone
// else: never follow a link placed there, never block on a FIFO, write only into a regular file of
// our own, and create it readable by its owner alone.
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
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_errno();
        }
        written += static_cast<size_t>(n);
    }
}

} // namespace quillet::updater
