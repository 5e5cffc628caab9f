#include "updater/update_lock.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <string>

#include <windows.h>

namespace quillet::updater {
namespace {

// The temporary folder, lower-cased and hashed (FNV-1a), names the update: it is the user's own
// (the installer is per-user too) and holds the log and the result file that the run writes.
std::wstring mutex_name()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring key(folder, n <= MAX_PATH ? n : 0);
    for (auto& c : key)
        c = static_cast<wchar_t>(std::towlower(c));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : key) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    // Local: the session's own namespace. A Global name could be created first by another user's
    // session, with a security descriptor that keeps us out, and so block every update here.
    return L"Local\\QuilletUpdater-" + std::wstring(hex);
}

} // namespace

UpdateLock::UpdateLock()
{
    const std::wstring name = mutex_name();
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        problem_ = "cannot create the mutex (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // Owning it, not merely finding it there, is what counts: a mutex whose owner was killed is
    // handed over as abandoned, and that owner's update has ended.
    const DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
        state_ = State::held;
        return;
    }
    if (result == WAIT_TIMEOUT)
        state_ = State::busy;
    else
        problem_ = "cannot wait for the mutex (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(mutex);
}

UpdateLock::~UpdateLock()
{
    if (handle_ == -1)
        return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

} // namespace quillet::updater
