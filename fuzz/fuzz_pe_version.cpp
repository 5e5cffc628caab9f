// The fixed file version read from a program's bytes, as the packaged updater reads the installer
// it is about to start: whatever the bytes, every read stays inside the file, and an answer is
// either a version or a reason.
#include "platform/pe_version.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace quillet::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ReadAt read_at = [&](std::uint64_t offset, void* buffer, std::size_t length) {
        if (offset > size || length > size - offset)
            std::abort(); // the reader asked past the end of the file
        std::memcpy(buffer, data + offset, length);
        return true;
    };
    const PeVersion read = pe_file_version(read_at, size);
    if (read.version.has_value() == !read.problem.empty())
        std::abort();
    return 0;
}
