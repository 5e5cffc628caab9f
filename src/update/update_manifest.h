#pragma once

#include "app/failure.h"
#include "app/version.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace quillet {

// No usable answer came back: the host did not resolve, the connection or the sending failed
// (a time-out in these steps included), a redirect could not be followed, or the final status
// was outside 200-299. Carries the HTTP client's description.
class UpdateReachFailure : public Failure {
public:
    using Failure::Failure;
};

// The request went out but what came back is not a manifest: silence or a closed connection
// while waiting, malformed HTTP, a short body, an unknown charset, not JSON, not an object.
class UpdateManifestFailure : public Failure {
public:
    using Failure::Failure;
};

extern const QString INVALID_MANIFEST_MESSAGE;

// A manifest is a few hundred bytes; anything past this is refused (an other failure) before it
// can fill the memory.
inline constexpr qint64 MANIFEST_MAX_BYTES = 64 * 1024;

// The manifest as read. Qt's JSON reader holds 2 and 2.0 alike and big integers as doubles, so
// the source text of each top-level member is kept too: numbers are read from it as written.
struct UpdateManifest {
    QJsonObject object;
    QHash<QString, QString> member_sources;
};

// The whole fetch, from the request to the last byte, in seconds: each wait's time-out starts again
// with every byte that comes.
inline constexpr double MANIFEST_DEADLINE = 30;

// GETs the manifest and reads it, at most MANIFEST_MAX_BYTES of it; timeout in seconds per connection attempt
// and per wait for data, deadline for the whole fetch. Throws UpdateReachFailure or UpdateManifestFailure.
UpdateManifest fetch_update_info(double timeout = 5, const QString& url = UPDATE_URL,
                                 double deadline = MANIFEST_DEADLINE);

// Decodes a body with the charset of its Content-Type (UTF-8 when none; undecodable bytes become
// U+FFFD) and reads it as a manifest. Throws UpdateManifestFailure.
UpdateManifest read_update_manifest(const QByteArray& body, const QByteArray& content_type);
UpdateManifest parse_update_manifest(const QString& text);

// A member read as text, trimmed with Unicode white space; empty when missing. Integers read as
// their digits, fractions in the shortest form that reads back, with a digit after the point;
// other JSON values as their compact JSON spelling.
QString manifest_text(const UpdateManifest& manifest, const QString& member);
// A member's truth: true, a non-zero number, a non-empty string, array or object.
bool manifest_flag(const UpdateManifest& manifest, const QString& member);

} // namespace quillet
