#include "platform/pe_version.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillet::platform {
namespace {

constexpr std::uint32_t RT_VERSION_ID = 16;
constexpr std::uint32_t VS_VERSION_INFO_ID = 1;
constexpr std::uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t SUBDIRECTORY_BIT = 0x80000000;
// A version resource is a few kilobytes; of a larger one only this much is read.
constexpr std::uint32_t MAX_VERSION_RESOURCE = 64 * 1024;
constexpr std::uint32_t MAX_SECTIONS = 96;            // the PE format's own limit
constexpr std::uint32_t MAX_DIRECTORY_ENTRIES = 4096; // far above any real program's

struct Section {
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class Image {
public:
    Image(const ReadAt& read_at, std::uint64_t size) : read_at_(read_at), size_(size) {}

    // size bytes at offset, when the file holds them.
    bool read(std::uint64_t offset, void* buffer, std::size_t size) const
    {
        return offset <= size_ && size <= size_ - offset && read_at_(offset, buffer, size);
    }

    // The file offset of the relative virtual address rva with length bytes behind it, all inside
    // one section's data in the file.
    std::optional<std::uint64_t> file_offset(std::uint32_t rva, std::uint32_t length) const
    {
        for (const Section& section : sections) {
            const std::uint64_t start = section.virtual_address;
            const std::uint64_t span = std::max(section.virtual_size, section.raw_size);
            if (rva < start || rva - start >= span)
                continue;
            const std::uint64_t into = rva - start;
            if (into + length > section.raw_size)
                return std::nullopt;
            return section.raw_offset + into;
        }
        return std::nullopt;
    }

    std::vector<Section> sections;

private:
    const ReadAt& read_at_;
    std::uint64_t size_;
};

struct Entry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

// The entries of the resource directory at offset (relative to the resource data, at base).
std::optional<std::vector<Entry>> directory_entries(const Image& image, std::uint64_t base,
                                                    std::uint32_t offset)
{
    std::array<unsigned char, 16> head{};
    if (!image.read(base + offset, head.data(), head.size()))
        return std::nullopt;
    const std::uint32_t count = std::uint32_t(u16(&head[12])) + u16(&head[14]);
    if (count > MAX_DIRECTORY_ENTRIES)
        return std::nullopt;
    std::vector<unsigned char> raw(std::size_t(count) * 8);
    if (count > 0 && !image.read(base + offset + 16, raw.data(), raw.size()))
        return std::nullopt;
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back({u32(&raw[i * 8]), u32(&raw[i * 8 + 4])});
    return entries;
}

// The entry with the numeric id, or the first entry when no id is asked for; named entries (high bit
// of the name) never match an id.
const Entry* pick(const std::vector<Entry>& entries, std::optional<std::uint32_t> id)
{
    for (const Entry& entry : entries) {
        if (!id || (!(entry.name & SUBDIRECTORY_BIT) && entry.name == *id))
            return &entry;
    }
    return nullptr;
}

PeVersion none(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

} // namespace

PeVersion pe_file_version(const ReadAt& read_at, std::uint64_t file_size)
{
    Image image(read_at, file_size);
    std::array<unsigned char, 64> dos{};
    if (!image.read(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
        return none("not a Windows program");
    const std::uint32_t pe = u32(&dos[0x3C]);
    std::array<unsigned char, 24> file_header{};
    if (!image.read(pe, file_header.data(), file_header.size()) || u32(&file_header[0]) != 0x00004550)
        return none("not a Windows program");
    const std::uint32_t section_count = u16(&file_header[6]);
    const std::uint32_t optional_size = u16(&file_header[20]);
    if (section_count == 0 || section_count > MAX_SECTIONS)
        return none("no sections");

    std::vector<unsigned char> optional(optional_size);
    if (optional_size < 2 || !image.read(std::uint64_t(pe) + 24, optional.data(), optional.size()))
        return none("no optional header");
    // The data directories follow the fields that PE32 and PE32+ lay out differently.
    const std::uint16_t magic = u16(&optional[0]);
    const std::size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (directories == 0 || optional_size < directories)
        return none("no optional header");
    const std::uint32_t directory_count = u32(&optional[directories - 4]);
    constexpr std::size_t resource_directory = 2;
    if (directory_count <= resource_directory || optional_size < directories + (resource_directory + 1) * 8)
        return none("no resources");
    const std::uint32_t resource_rva = u32(&optional[directories + resource_directory * 8]);
    const std::uint32_t resource_size = u32(&optional[directories + resource_directory * 8 + 4]);
    if (resource_rva == 0 || resource_size == 0)
        return none("no resources");

    std::vector<unsigned char> table(std::size_t(section_count) * 40);
    if (!image.read(std::uint64_t(pe) + 24 + optional_size, table.data(), table.size()))
        return none("no section table");
    for (std::uint32_t i = 0; i < section_count; ++i) {
        const unsigned char* s = &table[i * 40];
        image.sections.push_back({u32(s + 12), u32(s + 8), u32(s + 16), u32(s + 20)});
    }
    const std::optional<std::uint64_t> base = image.file_offset(resource_rva, 16);
    if (!base)
        return none("no resources");

    // Type RT_VERSION, then the resource VS_VERSION_INFO (or the first there is), then the first
    // language: the one FindResource takes when a program has a single version resource.
    std::uint32_t offset = 0;
    const std::optional<std::uint32_t> path[] = {RT_VERSION_ID, VS_VERSION_INFO_ID, std::nullopt};
    for (std::size_t level = 0; level < 3; ++level) {
        const std::optional<std::vector<Entry>> entries = directory_entries(image, *base, offset);
        if (!entries)
            return none("damaged resources");
        const Entry* entry = pick(*entries, path[level]);
        if (!entry && level == 1)
            entry = pick(*entries, std::nullopt);
        if (!entry)
            return none("no version resource");
        const bool subdirectory = entry->target & SUBDIRECTORY_BIT;
        if (subdirectory != (level < 2))
            return none("damaged resources");
        offset = entry->target & ~SUBDIRECTORY_BIT;
    }
    std::array<unsigned char, 16> data_entry{};
    if (!image.read(*base + offset, data_entry.data(), data_entry.size()))
        return none("damaged resources");
    const std::uint32_t data_rva = u32(&data_entry[0]);
    const std::uint32_t data_size = std::min(u32(&data_entry[4]), MAX_VERSION_RESOURCE);
    // VS_VERSIONINFO: three WORDs, the key "VS_VERSION_INFO" in UTF-16 with its terminator, padding
    // to 32 bits, then VS_FIXEDFILEINFO, of which the signature and the file version come first.
    constexpr std::uint32_t fixed_at = 40;
    constexpr std::uint32_t fixed_size = 52;
    if (data_size < fixed_at + fixed_size)
        return none("no fixed version information");
    const std::optional<std::uint64_t> at = image.file_offset(data_rva, data_size);
    std::vector<unsigned char> info(data_size);
    if (!at || !image.read(*at, info.data(), info.size()))
        return none("damaged version resource");
    static const char key[] = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof key; ++i) {
        if (u16(&info[6 + 2 * i]) != static_cast<unsigned char>(key[i]))
            return none("no fixed version information");
    }
    if (u16(&info[2]) < fixed_size || u32(&info[fixed_at]) != FIXED_INFO_SIGNATURE)
        return none("no fixed version information");
    const std::uint64_t high = u32(&info[fixed_at + 8]);
    const std::uint64_t low = u32(&info[fixed_at + 12]);
    return {(high << 32) | low, {}};
}

std::string version_text(std::uint64_t version)
{
    return std::to_string((version >> 48) & 0xFFFF) + "." + std::to_string((version >> 32) & 0xFFFF) + "." +
           std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

} // namespace quillet::platform
