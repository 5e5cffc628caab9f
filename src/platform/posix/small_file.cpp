#include "platform/small_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform {

std::optional<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes)
{
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= max_bytes) {
        // One byte more than allowed tells a file that grew since fstat.
        std::string bytes(max_bytes + 1, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (!failed && got <= max_bytes) {
            bytes.resize(got);
            content = std::move(bytes);
        }
    }
    close(fd);
    return content;
}

} // namespace quillet::platform
