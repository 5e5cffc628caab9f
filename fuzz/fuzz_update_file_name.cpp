// The installer's file name from a download address, as given by the manifest. The first byte
// chooses the Windows rules. Whatever the address, the name stays inside the update folder.
#include "update/download.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool windows = data[0] & 1;
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString name = update_file_name(url, windows);
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        std::abort();
    if (windows && name.contains(u'\\'))
        std::abort();
    // The query never reaches the name.
    if (name.contains(u'?'))
        std::abort();
    return 0;
}
