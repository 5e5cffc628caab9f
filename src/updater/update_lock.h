#pragma once

// One update at a time: two viewers can each start an updater, and two silent installers running
// at once would overwrite each other's files. The lock is held from the updater's start to its end
// and released by the system when the process ends, however it ends.
#include <cstdint>
#include <string>

namespace quillet::updater {

class UpdateLock {
public:
    enum class State {
        held,        // ours until destruction
        busy,        // another updater holds it
        unavailable, // the system would not give us one; see problem()
    };

    // Never throws; never waits.
    UpdateLock();
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }

private:
    State state_ = State::unavailable;
    std::string problem_;
    std::intptr_t handle_ = -1; // mutex HANDLE on Windows, lock file descriptor elsewhere
};

} // namespace quillet::updater
