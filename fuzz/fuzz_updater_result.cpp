// The updater's result file, which anyone who can write the temporary folder could plant. Read or
// refused, it never gives a box for success nor a log path with control characters or line breaks.
#include "update/updater_result.h"

#include <cstdint>
#include <cstdlib>

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<UpdaterResult> result = parse_updater_result(bytes);
    if (!result)
        return 0;
    for (const QChar c : result->log_path)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            std::abort();
    if (updater_result_text(*result).isEmpty() != (result->status == 0))
        std::abort();
    return 0;
}
