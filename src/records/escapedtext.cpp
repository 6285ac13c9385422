#include "escapedtext.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace EscapedText {

namespace {

// Upper case, zero-padded to a fixed width so the reader can take a fixed digit count: hex(0x1B,
// 2) gives "1B".
QString hex(char32_t value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// What a terminal would act on or hide rather than show: controls, format characters (the
// direction marks and overrides among them), line and paragraph separators, and a surrogate
// without its other half, which no encoding can carry.
bool isHidden(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

// The value of the `digits` hexadecimal digits at `at`, or nothing.
std::optional<char32_t> hexAt(QStringView text, qsizetype at, int digits) {
    // Too few characters left fails the escape rather than reading a shorter one.
    if (at + digits > text.size()) return std::nullopt;
    char32_t value = 0;
    for (qsizetype i = at; i < at + digits; ++i) {
        const char16_t c = text[i].unicode();
        // Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f', so both cases parse; decimal digits
        // are tested on the character itself.
        const char16_t lower = c | 0x20;
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        if (lower >= u'a' && lower <= u'f') digit = lower - u'a' + 10;
        if (digit < 0) return std::nullopt;
        // At most eight digits, so the value fits in 32 bits; "202E" gives 0x202E.
        value = value * 16 + char32_t(digit);
    }
    return value;
}

}  // namespace

QString escaped(QStringView text, Escapes escapes) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
            // These four are handled in both modes and before the hidden test, so tab, LF and CR
            // never come out as \x09, \x0A or \x0D.
            case u'\\':
                out += u"\\\\"_s;
                continue;
            case u'\t':
                out += u"\\t"_s;
                continue;
            case u'\n':
                out += u"\\n"_s;
                continue;
            case u'\r':
                out += u"\\r"_s;
                continue;
            default:
                break;
        }
        // LineBreaks stops here and copies every other character as it is.
        if (escapes == Escapes::LineBreaks) {
            out += c;
            continue;
        }
        // By code point, so that a pair of surrogates is one character.
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t point = pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
        if (!isHidden(point)) {
            out += c;
            // A shown pair is copied as both units, stepping past the low one.
            if (pair) out += text[++i];
        } else if (point <= 0xFF) {
            out += u"\\x"_s + hex(point, 2);
        } else if (point <= 0xFFFF) {
            out += u"\\u"_s + hex(point, 4);
        } else {
            out += u"\\U"_s + hex(point, 8);
            // Only a pair can give a point above 0xFFFF, so its low surrogate is skipped as well.
            ++i;
        }
    }
    return out;
}

QString unescaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A trailing lone backslash has nothing after it and is copied.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[i + 1];
        int digits = 0;
        switch (next.unicode()) {
            case u't':
                out += u'\t';
                ++i;
                continue;
            case u'n':
                out += u'\n';
                ++i;
                continue;
            case u'r':
                out += u'\r';
                ++i;
                continue;
            case u'\\':
                out += u'\\';
                ++i;
                continue;
            case u'x':
                digits = 2;
                break;
            case u'u':
                digits = 4;
                break;
            case u'U':
                digits = 8;
                break;
            default:
                break;
        }
        const std::optional<char32_t> point = digits ? hexAt(text, i + 2, digits) : std::nullopt;
        // A \U value beyond 0x10FFFF is no code point and is treated like an unknown escape.
        if (!point || *point > 0x10FFFF) {
            // Not one of ours: kept as it stands.
            out += c;
            out += next;
            // Only the backslash and its letter are consumed; any digits after them are copied on
            // later passes.
            ++i;
            continue;
        }
        // A point above 0xFFFF goes back as a surrogate pair, so the \U form written by escaped()
        // reads back as the pair it came from.
        if (QChar::requiresSurrogates(*point)) {
            out += QChar(QChar::highSurrogate(*point));
            out += QChar(QChar::lowSurrogate(*point));
        } else {
            out += QChar(char16_t(*point));
        }
        i += 1 + digits;
    }
    return out;
}

}  // namespace EscapedText
