#pragma once

#include <QString>

namespace quillet {

// How much of a text from the update server a box shows: a reason phrase, a charset name, an
// address inside a library's description.
inline constexpr qsizetype SERVER_WORD_MAX_CHARS = 60;
inline constexpr qsizetype SERVER_TEXT_MAX_CHARS = 300;

// A character that must not reach a box from outside: a control character (line ends among them),
// a line or paragraph separator, or a format character, which includes the bidirectional controls
// (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C) that reorder what follows them.
bool is_hidden_control(char32_t c);

// True for what text from outside loses without a trace: a format character, or one of the Hangul
// fillers (U+115F, U+1160, U+3164, U+FFA0), which draw nothing and would make a line look blank.
bool is_left_out(char32_t c);

// text with every control and separator made a space, every character that is_left_out left out
// and half a character made U+FFFD; nothing trimmed, nothing cut.
QString without_hidden_controls(const QString& text);

// Text that came from the server, fit for one line of a box: controls and separators become
// spaces, format characters go, half a character becomes U+FFFD, the ends are trimmed, and past
// max_chars it is cut (never inside a character) and ends with "…".
QString shown_server_text(const QString& text, qsizetype max_chars);

// Cuts text after max_chars UTF-16 units, never inside a character, and marks the cut with "…".
QString cut_shown_text(const QString& text, qsizetype max_chars);

} // namespace quillet
