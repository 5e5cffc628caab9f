// Linux stand-in for the updater's named mutex: an flock on a file beside the log. The kernel drops
// the lock when the process ends, so a killed updater never blocks the next one.
#include "updater/update_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::updater {

UpdateLock::UpdateLock()
{
    try {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "quillet_updater.lock";
        // Like the log: no link followed, no FIFO waited on; the file only carries the lock, so a
        // file of another user's merely fails to lock it.
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            problem_ = std::strerror(errno);
            return;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) {
                state_ = State::busy;
            } else {
                problem_ = std::strerror(err);
            }
            return;
        }
        handle_ = fd;
        state_ = State::held;
    } catch (const std::exception& e) {
        problem_ = e.what();
    }
}

UpdateLock::~UpdateLock()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

} // namespace quillet::updater
