#pragma once

#include <QString>
#include <QStringView>

/// How a text from a file (a cell, a path, a note) is written so that it stays on its line and
/// reads back as it was: the play log's fields, and the lines --check and --today print.
namespace EscapedText {

/// What is escaped, besides the backslash ("\\").
enum class Escapes {
    /// Tab, line feed and carriage return, as "\t", "\n" and "\r": what would split a line or
    /// a tab-separated field.
    LineBreaks,
    /// Those, and everything else that a terminal does not show as it stands: the other control
    /// characters as "\x00" to "\x9F"; the format characters that reorder or hide text (U+202E,
    /// U+200E, U+200F, U+2066 to U+2069, U+FEFF ...), the line and paragraph separators and a
    /// lone surrogate as "\u202E", and beyond U+FFFF as "\U000E0001".
    Controls,
};

/// `text` with its backslashes doubled and the characters of `escapes` escaped.
QString escaped(QStringView text, Escapes escapes);

/// The text escaped() wrote, whatever its escapes. A backslash before anything else is kept as
/// it stands, with what follows it.
QString unescaped(QStringView text);

}  // namespace EscapedText
