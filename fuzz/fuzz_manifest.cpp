// The manifest as the update check reads it: a Content-Type line, then the body. Whatever comes,
// reading either fails with our own failure or gives an object whose members read consistently.
#include "update/update_manifest.h"
#include "update/update_notes.h"
#include "update/version_compare.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype line_end = input.indexOf('\n');
    const QByteArray content_type = line_end < 0 ? QByteArray() : input.left(line_end);
    const QByteArray body = line_end < 0 ? input : input.mid(line_end + 1);

    UpdateManifest manifest;
    try {
        manifest = read_update_manifest(body, content_type);
    } catch (const UpdateManifestFailure& failure) {
        // Every refusal says why.
        if (failure.message().isEmpty())
            std::abort();
        return 0;
    }
    for (const char* member : {"latest_version", "download_url", "notes", "mandatory", "other"}) {
        const QString text = manifest_text(manifest, QString::fromLatin1(member));
        // Members read trimmed; a missing one reads empty.
        if (text != text.trimmed())
            std::abort();
        if (!manifest.object.contains(QString::fromLatin1(member)) && !text.isEmpty())
            std::abort();
        manifest_flag(manifest, QString::fromLatin1(member));
    }
    // The offer shows a bounded notes block, whatever the notes hold.
    const QStringList shown =
        format_update_notes(manifest_text(manifest, QStringLiteral("notes"))).split(u'\n');
    if (shown.isEmpty() || shown.size() > NOTES_SHOWN_LINES + 1)
        std::abort();
    for (const QString& line : shown)
        if (line.size() > NOTES_SHOWN_LINE_CHARS + 3)
            std::abort();
    const QString latest = manifest_text(manifest, QStringLiteral("latest_version"));
    if (!latest.isEmpty())
        is_remote_version_newer(APP_VERSION, latest);
    return 0;
}
