#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/keptfolders.h"
#include "ui/settingsfile.h"

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(KeptFolders::Kind)

namespace {

const QString kSettings = u"quillmere.ini"_s;

}  // namespace

// Where each kind of file dialog opens, kept in the settings file beside the schedules.
class TestKeptFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // The first time, a folder of the user's that exists, not the (hidden) schedule folder.
    void firstUseOpensAUserFolder_data() { addKinds(); }
    void firstUseOpensAUserFolder() {
        QFETCH(KeptFolders::Kind, kind);
        const QString folder = KeptFolders(m_dir->path(), kSettings).folder(kind);
        QCOMPARE(folder, KeptFolders::defaultFolder(kind));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(folder != m_dir->path());
        QVERIFY(!QFile::exists(m_dir->filePath(kSettings)));  // asking writes nothing
    }

    // The folder of the file chosen is where that kind opens next, also for a new object
    // reading the same file (a restart); the other kind keeps its own.
    void keptPerKindAcrossARestart_data() { addKinds(); }
    void keptPerKindAcrossARestart() {
        QFETCH(KeptFolders::Kind, kind);
        QFETCH(KeptFolders::Kind, other);
        const QString mine = makeFolder(u"铃声 文件夹"_s);
        const QString others = makeFolder(u"假日"_s);
        {
            KeptFolders folders(m_dir->path(), kSettings);
            folders.remember(kind, mine + u"/上课铃.mp3"_s);
            folders.remember(other, others + u"/holidays.ics"_s);
            QCOMPARE(folders.folder(kind), mine);
        }
        const KeptFolders restarted(m_dir->path(), kSettings);
        QCOMPARE(restarted.folder(kind), mine);
        QCOMPARE(restarted.folder(other), others);
    }

    // A kept folder that was removed since (or a share not mounted) falls back to the first
    // use's folder; choosing again keeps the new one.
    void removedFolderFallsBack_data() { addKinds(); }
    void removedFolderFallsBack() {
        QFETCH(KeptFolders::Kind, kind);
        const QString gone = makeFolder(u"gone"_s);
        KeptFolders(m_dir->path(), kSettings).remember(kind, gone + u"/a.mp3"_s);
        QVERIFY(QDir(gone).removeRecursively());
        QCOMPARE(KeptFolders(m_dir->path(), kSettings).folder(kind),
                 KeptFolders::defaultFolder(kind));

        const QString back = makeFolder(u"back"_s);
        KeptFolders(m_dir->path(), kSettings).remember(kind, back + u"/a.mp3"_s);
        QCOMPARE(KeptFolders(m_dir->path(), kSettings).folder(kind), back);
    }

    // The settings file is shared: the folders and the column widths each write their own
    // group and leave the other's, in the form Qt's settings read.
    void groupsLeaveEachOtherAlone() {
        const QString path = m_dir->filePath(kSettings);
        const QString music = makeFolder(u"music"_s);
        SettingsFile::writeGroup(path, u"columnWidths"_s, {{u"4"_s, u"160"_s}});
        KeptFolders(m_dir->path(), kSettings).remember(KeptFolders::Kind::Music, music + u"/a"_s);
        SettingsFile::writeGroup(path, u"columnWidths"_s, {{u"4"_s, u"170"_s}, {u"5"_s, u"90"_s}});

        QSettings read(path, QSettings::IniFormat);
        QCOMPARE(read.value(u"columnWidths/4"_s).toInt(), 170);
        QCOMPARE(read.value(u"columnWidths/5"_s).toInt(), 90);
        QCOMPARE(read.value(u"folders/music"_s).toString(), music);
        QCOMPARE(KeptFolders(m_dir->path(), kSettings).folder(KeptFolders::Kind::Music), music);
        QCOMPARE(SettingsFile::readGroup(path, u"columnWidths"_s),
                 (SettingsFile::Entries{{u"4"_s, u"170"_s}, {u"5"_s, u"90"_s}}));
    }

    // What a hand or another version left in the file stays: lines before any group, other
    // groups, their comments; a group named twice becomes one.
    void writingAGroupKeepsTheRest() {
        const QString path = m_dir->filePath(kSettings);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "; notes\r\n[window]\r\nsize=900x500\r\n\r\n[folders]\r\nmusic=/old\r\n"
            "[other]\r\n; kept\r\nx = 1\r\n[folders]\r\ncalendar=/older\r\n");
        file.close();
        SettingsFile::writeGroup(path, u"folders"_s, {{u"music"_s, u"/new"_s}});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 "; notes\n\n[window]\nsize=900x500\n\n[folders]\nmusic=/new\n\n"
                 "[other]\n; kept\nx = 1\n");
        QCOMPARE(SettingsFile::readGroup(path, u"other"_s),
                 (SettingsFile::Entries{{u"x"_s, u"1"_s}}));
    }

private:
    static void addKinds() {
        QTest::addColumn<KeptFolders::Kind>("kind");
        QTest::addColumn<KeptFolders::Kind>("other");
        QTest::newRow("music") << KeptFolders::Kind::Music << KeptFolders::Kind::Calendar;
        QTest::newRow("calendar") << KeptFolders::Kind::Calendar << KeptFolders::Kind::Music;
    }
    QString makeFolder(const QString &name) {
        const QString path = m_dir->filePath(name);
        if (!QDir().mkpath(path)) return {};
        return path;
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestKeptFolders)
#include "tst_keptfolders.moc"
