/*
 * Reads a file's version in two ways: by path through the Win32 version functions, or from an
 * already open handle through pe_file_version, which fetches bytes with a callback. Both succeed
 * with the text from version_text, an empty message and the 64-bit number. Failures go through
 * none, which leaves the text unset, puts the reason in a sentence and gives zero as the number.
 */
#include "platform/version_resource.h"
#include "platform/pe_version.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <vector>

namespace quillet::platform {
namespace {

FileVersion none(const std::string& subject, const std::string& detail)
{
    return {std::nullopt, subject + " could not be read: " + detail + ".", 0};
}

FileVersion none(const std::string& subject, const std::string& detail, DWORD error)
{
    return none(subject, detail + " (error " + std::to_string(error) + ")");
}

} // namespace

FileVersion read_file_version(const std::string& path, const std::string& subject)
{
    const std::wstring wide = to_wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return none(subject, "no version resource", GetLastError());
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data()))
        return none(subject, "the version resource did not load", GetLastError());
    // VerQueryValueW points block into data, so data must stay alive and unresized while block or
    // info is in use.
    void* block = nullptr;
    UINT length = 0;
    // "\" names the fixed part; its signature tells a real one from a resource of another shape.
    if (!VerQueryValueW(data.data(), L"\\", &block, &length) || block == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO) || static_cast<VS_FIXEDFILEINFO*>(block)->dwSignature != 0xFEEF04BD)
        return none(subject, "no fixed version information", GetLastError());
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
    // MS 0x00010002 and LS 0x00030004 give 0x0001000200030004, so comparing two values as integers
    // compares the most significant part first.
    const std::uint64_t value = (std::uint64_t(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
    return {version_text(value), {}, value};
}

FileVersion read_held_file_version(void* open_file)
{
    const HANDLE file = static_cast<HANDLE>(open_file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return none("The installer's version", "the file's size is unknown", GetLastError());
    // Each read names its offset, so the handle's own position does not matter.
    const ReadAt read_at = [file](std::uint64_t offset, void* buffer, std::size_t length) {
        OVERLAPPED at{};
        // An offset of 0x100000010 is split into Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // The length test keeps the cast to DWORD from truncating, and a short read, as at the end
        // of the file, counts as failure.
        return length <= MAXDWORD && ReadFile(file, buffer, static_cast<DWORD>(length), &got, &at) &&
               got == length;
    };
    const PeVersion read = pe_file_version(read_at, static_cast<std::uint64_t>(size.QuadPart));
    if (!read.version)
        return none("The installer's version", read.problem);
    return {version_text(*read.version), {}, *read.version};
}

} // namespace quillet::platform
