#pragma once

#include <QString>
#include <QStringList>

namespace quillet {

// A version as its pieces, each written as a canonical decimal numeral (no leading zeros, "0" for
// zero). Keeping the digits instead of a machine integer lets a piece of any length compare by
// value.
using VersionTuple = QStringList;

// Trims, splits at every ".", keeps each piece's decimal digits in order; no digits counts as 0.
// "1.5.9-beta2" gives (1, 5, 92): the digits of a piece are read together.
VersionTuple parse_version(const QString& version_text);

// Negative, zero or positive as a is older than, equal to or newer than b; the shorter tuple
// counts as padded with zeros.
int compare_versions(const VersionTuple& a, const VersionTuple& b);

bool is_remote_version_newer(const QString& current, const QString& remote);

// The longest version text the update check takes.
inline constexpr qsizetype VERSION_TEXT_MAX_CHARS = 64;

// True for a version written exactly as dotted numbers ("1.6.0"): ASCII digits and single dots,
// a digit at both ends, at most VERSION_TEXT_MAX_CHARS long, nothing after it and nothing before
// but an optional "v" or "V" ("v1.6.0"), which release manifests may carry and the offer shows as
// written. What the server says is the newest version must be one, so that it is what
// parse_version reads and shows nothing else.
bool is_version_number(const QString& text);

} // namespace quillet
