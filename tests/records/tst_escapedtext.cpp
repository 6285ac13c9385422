/*
 * Data-driven tests check how EscapedText puts text on one line and reads it back. roundTrip gives
 * each row's text and Escapes level to escaped(), compares the result with the expected written
 * form, then checks that unescaped() restores the original. keepsWhatItDidNotWrite feeds
 * unescaped() backslash sequences that escaped() never writes and checks that they stay as they
 * are, except lower-case hex digits, which are still decoded.
 */
#include <QTest>

#include "records/escapedtext.h"

using namespace Qt::Literals::StringLiterals;

using EscapedText::Escapes;

// Needed so Escapes can serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(Escapes)

// A text from a file, written on one line: escaped, then read back as it was.
class TestEscapedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Escapes>("escapes");
        QTest::addColumn<QString>("written");

        QTest::newRow("plain, Chinese, an emoji")
            << u"/srv/铃声/上课 😀.mp3"_s << Escapes::Controls << u"/srv/铃声/上课 😀.mp3"_s;
        QTest::newRow("line breaks and a backslash")
            << u"a\tb\r\nc\\d"_s << Escapes::LineBreaks << u"a\\tb\\r\\nc\\\\d"_s;
        // With LineBreaks only tab, CR, LF and the backslash are escaped; U+202E and NUL pass
        // through raw, though later rows show Controls escapes them.
        QTest::newRow("the play log leaves other controls")
            << u"a\u202Eb\0c"_s << Escapes::LineBreaks << u"a\u202Eb\0c"_s;
        QTest::newRow("controls") << u"\0\x1B[2J\x7F\u0085\u00AD"_s << Escapes::Controls
                                  << u"\\x00\\x1B[2J\\x7F\\x85\\xAD"_s;
        QTest::newRow("direction and invisible characters")
            << u"\u202Ea\u200E\u200F\u2066\u2069\u061C\u200B\uFEFF"_s << Escapes::Controls
            << u"\\u202Ea\\u200E\\u200F\\u2066\\u2069\\u061C\\u200B\\uFEFF"_s;
        QTest::newRow("line and paragraph separators")
            << u"a\u2028b\u2029"_s << Escapes::Controls << u"a\\u2028b\\u2029"_s;
        QTest::newRow("beyond U+FFFF")
            << u"a\U000E0001b"_s << Escapes::Controls << u"a\\U000E0001b"_s;
        QTest::newRow("lone surrogates") << QString(QString(QChar(0xD800)) + u'a' + QChar(0xDC00))
                                         << Escapes::Controls << u"\\uD800a\\uDC00"_s;
        // Doubling every literal backslash is what stops unescaped() from decoding "\x41" written
        // in the source text.
        QTest::newRow("text that looks escaped")
            << u"\\x41\\u202E\\n"_s << Escapes::Controls << u"\\\\x41\\\\u202E\\\\n"_s;
    }
    void roundTrip() {
        QFETCH(QString, text);
        QFETCH(Escapes, escapes);
        QFETCH(QString, written);
        QCOMPARE(EscapedText::escaped(text, escapes), written);
        // unescaped() takes no Escapes level, so it must read every form that any level writes.
        QCOMPARE(EscapedText::unescaped(written), text);
    }

    // A backslash before anything escaped() does not write is kept as it stands.
    void keepsWhatItDidNotWrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("unknown letter") << u"a\\qb"_s << u"a\\qb"_s;
        QTest::newRow("too few digits") << u"\\x4 \\u20E"_s << u"\\x4 \\u20E"_s;
        QTest::newRow("not hexadecimal") << u"\\x+1\\uFEFG"_s << u"\\x+1\\uFEFG"_s;
        QTest::newRow("past U+10FFFF") << u"\\U00110000"_s << u"\\U00110000"_s;
        QTest::newRow("lower-case digits") << u"\\u202e"_s << u"\u202E"_s;
        QTest::newRow("backslash at the end") << u"a\\"_s << u"a\\"_s;
    }
    void keepsWhatItDidNotWrite() {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(EscapedText::unescaped(text), read);
    }
};

QTEST_GUILESS_MAIN(TestEscapedText)
#include "tst_escapedtext.moc"
