// Two version texts, split at the first line feed. The comparison must be an order: equal to
// itself, antisymmetric, and in agreement with the "newer" question the update check asks.
#include "update/version_compare.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(u'\n');
    const QString a = cut < 0 ? input : input.left(cut);
    const QString b = cut < 0 ? QString() : input.mid(cut + 1);

    const VersionTuple ta = parse_version(a);
    const VersionTuple tb = parse_version(b);
    // At least one piece, each a canonical numeral.
    for (const VersionTuple& tuple : {ta, tb}) {
        if (tuple.isEmpty())
            std::abort();
        for (const QString& piece : tuple) {
            if (piece.isEmpty() || (piece.size() > 1 && piece.front() == u'0'))
                std::abort();
            for (QChar c : piece)
                if (c < u'0' || c > u'9')
                    std::abort();
        }
    }
    if (compare_versions(ta, ta) != 0 || compare_versions(ta, tb) != -compare_versions(tb, ta))
        std::abort();
    if (is_remote_version_newer(a, b) != (compare_versions(tb, ta) > 0))
        std::abort();
    // Trailing zero pieces never make a version newer.
    if (compare_versions(ta, ta + VersionTuple{QStringLiteral("0")}) != 0)
        std::abort();
    return 0;
}
