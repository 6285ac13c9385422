/*
 * Tests the Autostart class, which writes and removes a desktop autostart entry that starts the
 * program with "--dir" and its folder, and reads that entry back to report whether it is on. Each
 * test gets a fresh config home, so entryPath, setEnabled and isEnabled all work inside a
 * temporary folder. Written entries are read back line by line and checked by
 * desktop-file-validate. execArguments parses an Exec value, so quoting is checked both ways.
 * Failures must come back as a Result whose reason names what blocked the change.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "launch/autostart.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns an empty list when the file cannot be opened. With a trailing newline the last element
// is an empty string, which the contains checks ignore.
QStringList linesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n')
                                          : QStringList();
}

// True only when the file opened and every byte was written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What desktop-file-validate says against the entry; empty when it passes.
QString validationProblems(const QString &path) {
    // A missing tool is reported as a problem rather than skipped, so the comparison with an empty
    // string fails where desktop-file-utils is not installed.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty()) return u"desktop-file-validate is missing (desktop-file-utils)"_s;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {path});
    if (!process.waitForFinished(10000)) return u"desktop-file-validate did not finish"_s;
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    // A non-zero exit with no output still yields a non-empty message. An exit of zero with output
    // returns that output, so anything the tool prints fails the test too.
    if (process.exitCode() != 0 && output.isEmpty()) return u"desktop-file-validate failed"_s;
    return output;
}

}  // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Emplacing destroys the previous test's QTemporaryDir and its files, so no entry carries
        // over from one test to the next.
        m_config.emplace();
        // Read by QStandardPaths at each call: the entries go to the test's own folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    }

    // The entry is made in a new autostart folder and starts the program with its folder;
    // it is removed again, and removing it when it is gone is no error.
    void entryIsWrittenAndRemoved() {
        // The trailing slash on the folder is dropped in the written Exec line: "/srv/bells/"
        // becomes "--dir /srv/bells".
        Autostart autostart(Edition::full(), u"/opt/quillmere/quillmere"_s, u"/srv/bells/"_s);
        const QString path = m_config->filePath(u"autostart/org.quillmere.Quillmere.desktop"_s);
        QCOMPARE(autostart.entryPath(), path);
        QVERIFY(!autostart.isEnabled());

        const Autostart::Result written = autostart.setEnabled(true);
        QVERIFY2(written.done, qPrintable(written.reason));
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.first(), u"[Desktop Entry]"_s);
        for (const QString &line :
             {u"Type=Application"_s, u"Icon=org.quillmere.Quillmere"_s,
              u"Name=Quillmere Bell Scheduler"_s, u"Name[zh_CN]=Quillmere 定时播放铃声"_s,
              u"Exec=/opt/quillmere/quillmere --dir /srv/bells"_s,
              u"X-GNOME-Autostart-enabled=true"_s}) {
            QVERIFY2(lines.contains(line), qPrintable(line));
        }
        QVERIFY(autostart.isEnabled());
        QCOMPARE(validationProblems(path), QString());

        QVERIFY(autostart.setEnabled(false).done);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.setEnabled(false).done);
    }

    // Folders and program paths with reserved characters come back as the same argument:
    // the Exec key as the Desktop Entry Specification writes it, string escapes included.
    // (No raw string holds a ' : moc would read it as a character literal.)
    void execArgumentsAreQuoted_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"/opt/quillmere/quillmere"_s << u"/opt/quillmere/quillmere"_s;
        QTest::newRow("chinese") << u"/srv/铃声/quillmere"_s << u"/srv/铃声/quillmere"_s;
        // A blank forces quotes around the whole argument, and the quotes stay in the file as
        // written.
        QTest::newRow("blank") << u"/home/ann/My Bells"_s << uR"x("/home/ann/My Bells")x"_s;
        // Inside quotes the Exec rules escape a double quote as \", and the file's string escape
        // then doubles that backslash, giving \\" on disk.
        QTest::newRow("double quote") << uR"x(/srv/say "hi")x"_s << uR"x("/srv/say \\"hi\\"")x"_s;
        QTest::newRow("single quote") << u"/srv/ann's bells"_s << u"\"/srv/ann's bells\""_s;
        QTest::newRow("dollar") << u"/srv/$HOME"_s << uR"x("/srv/\\$HOME")x"_s;
        QTest::newRow("backtick") << u"/srv/a`b`"_s << uR"x("/srv/a\\`b\\`")x"_s;
        QTest::newRow("backslash") << uR"x(/srv/a\b)x"_s << uR"x("/srv/a\\\\b")x"_s;
        // A percent sign starts a field code in Exec, so it is doubled whether or not the argument
        // is quoted, as the next row shows.
        QTest::newRow("percent") << u"/srv/100%/bells"_s << u"/srv/100%%/bells"_s;
        QTest::newRow("percent quoted") << u"/srv/100 %f"_s << uR"x("/srv/100 %%f")x"_s;
        QTest::newRow("shell characters") << u"/srv/a;b&c|d"_s << uR"x("/srv/a;b&c|d")x"_s;
        QTest::newRow("tilde") << u"~/bells"_s << uR"x("~/bells")x"_s;
        // The raw string holds a backslash and a t: the tab is written as the string escape \t
        // inside quotes.
        QTest::newRow("tab") << u"/srv/a\tb"_s << uR"x("/srv/a\tb")x"_s;
    }
    void execArgumentsAreQuoted() {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        // The same argument serves as program path and as folder, so both halves of the Exec line
        // show the same quoting.
        Autostart autostart(Edition::compact(), argument, argument);
        QVERIFY(autostart.setEnabled(true).done);
        const QString exec = written + u" --dir "_s + written;
        QVERIFY2(linesOf(autostart.entryPath()).contains(u"Exec="_s + exec),
                 qPrintable(linesOf(autostart.entryPath()).join(u'\n')));
        // Parsing the expected value back must give the original three arguments, so writing and
        // reading agree.
        QCOMPARE(Autostart::execArguments(exec), (QStringList{argument, u"--dir"_s, argument}));
        QVERIFY(autostart.isEnabled());
        QCOMPARE(validationProblems(autostart.entryPath()), QString());
    }

    // The box shows what is on disk: an entry of this program and folder that the desktop
    // has not switched off.
    void isEnabledReadsTheEntry_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Quillmere\n";
        QTest::newRow("this program and folder")
            << head + "Exec=/opt/q/quillmere --dir /srv/bells\n"
            << true;
        // This row is expected to match, so the comparison is made on the unquoted arguments, not
        // on the raw line.
        QTest::newRow("quoted by hand") << head + "Exec=\"/opt/q/quillmere\" --dir \"/srv/bells\"\n"
                                        << true;
        QTest::newRow("another folder") << head + "Exec=/opt/q/quillmere --dir /srv/other\n"
                                        << false;
        QTest::newRow("another program") << head + "Exec=/usr/bin/quillmere --dir /srv/bells\n"
                                         << false;
        QTest::newRow("no folder") << head + "Exec=/opt/q/quillmere\n" << false;
        QTest::newRow("switched off") << head +
                                             "Exec=/opt/q/quillmere --dir /srv/bells\n"
                                             "X-GNOME-Autostart-enabled=false\n"
                                      << false;
        QTest::newRow("hidden") << head + "Exec=/opt/q/quillmere --dir /srv/bells\nHidden=true\n"
                                << false;
        // Only the Exec key of the [Desktop Entry] group counts; the matching command in an action
        // group is expected to be ignored.
        QTest::newRow("only in an action")
            << head +
                   "Exec=/opt/q/quillmere\n\n[Desktop Action folder]\n"
                   "Exec=/opt/q/quillmere --dir /srv/bells\n"
            << false;
    }
    void isEnabledReadsTheEntry() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        Autostart autostart(Edition::full(), u"/opt/q/quillmere"_s, u"/srv/bells"_s);
        // The autostart folder is made by hand here because setEnabled is never called.
        QVERIFY(QDir().mkpath(m_config->filePath(u"autostart"_s)));
        QVERIFY(writeFile(autostart.entryPath(), entry));
        QCOMPARE(autostart.isEnabled(), enabled);
    }

    // What stands in the way is named, and left as it is.
    void failuresGiveTheReason_data() {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("reason");
        const QString entry = u"autostart/org.quillmere.Quillmere.desktop"_s;
        QTest::newRow("a file for the folder")
            << u"autostart"_s << true << u"同名的文件挡住了文件夹"_s;
        QTest::newRow("a folder for the entry, writing")
            << entry << true << u"同名的文件夹挡住了"_s;
        QTest::newRow("a folder for the entry, removing")
            << entry << false << u"同名的文件夹挡住了"_s;
    }
    void failuresGiveTheReason() {
        QFETCH(QString, blocker);
        QFETCH(bool, enable);
        QFETCH(QString, reason);
        const QString blockerPath = m_config->filePath(blocker);
        // A path ending in .desktop is made a folder where the entry belongs. The plain
        // "autostart" name is made a file, so the folder itself cannot be created.
        if (blocker.endsWith(u".desktop"_s)) {
            QVERIFY(QDir().mkpath(blockerPath));
        } else {
            QVERIFY(writeFile(blockerPath, "not a folder"));
        }
        Autostart autostart(Edition::full(), u"/opt/q/quillmere"_s, u"/srv/bells"_s);
        const Autostart::Result result = autostart.setEnabled(enable);
        QVERIFY(!result.done);
        // Only the start of the reason is fixed; whatever follows it is not checked.
        QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
        QVERIFY(QFileInfo::exists(blockerPath));
    }

private:
    // Kept in an optional so that init can replace it with a new temporary folder before each
    // test.
    std::optional<QTemporaryDir> m_config;
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
