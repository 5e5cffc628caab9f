// The updater's result file, which anyone who can write the temporary folder could plant. Read or
// refused, it never gives a box for success, and a box shows nothing of the file but its status.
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
    // The box tells only the status and the viewer's own log path, never the file's text.
    const QString folder = QStringLiteral("/tmp/fuzz");
    const QString text = updater_result_text(*result, folder);
    if (text.isEmpty() != (result->status == 0))
        std::abort();
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("/tmp/fuzz/quillet_updater.log")))
        std::abort();
    return 0;
}
