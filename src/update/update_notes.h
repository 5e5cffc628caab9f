#pragma once

#include <QString>

namespace quillet {

// What the offer shows of the release notes at most; the manifest itself keeps them whole. A box
// laid out around a megabyte of notes freezes the window for seconds and cannot be read anyway.
inline constexpr int NOTES_SHOWN_LINES = 40;
inline constexpr int NOTES_SHOWN_LINE_CHARS = 200;

// The notes block of the offer: carriage returns dropped, lines ended at line feeds and at every
// other line or paragraph break, controls made spaces and format characters (bidirectional
// controls among them) left out, blank lines left out, spaces, tabs,
// hyphens and bullets stripped from both ends of each line, each line behind "• "; the three
// default notes when no line is left. Past NOTES_SHOWN_LINES a last line counts the lines left
// out; a line longer than NOTES_SHOWN_LINE_CHARS is cut there and ends with "…".
QString format_update_notes(const QString& notes);

} // namespace quillet
