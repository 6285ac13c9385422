#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

#include "audio/tonefile.h"
#include "fakeplayer.h"
#include "playback/musicfilewatch.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

// Music files that cannot be played are found before their rows are due, off the GUI thread.
class TestMusicFileWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(Tone().writeTo(file(u"bell.wav"_s)));
        QFile notes(file(u"notes.mp3"_s));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray(2000, 'a'));
        m_clock.now = QDateTime(QDate(2026, 12, 14), QTime(8, 0));
    }

    // On load every file is checked; on edit the new one; a file that turns up is unmarked
    // when its cell is checked again.
    void marksFilesOnLoadAndEdit() {
        ScheduleTable table(1, 7);
        MusicFileWatch watch(table, m_clock);
        watch.start();
        table.replaceCells({QStringList(7), row(u"08:45:00"_s, file(u"bell.wav"_s)),
                            row(u"09:00:00"_s, file(u"gone.mp3"_s)),
                            row(u"09:30:00"_s, file(u"notes.mp3"_s))});
        QTRY_COMPARE(table.fileProblem(file(u"gone.mp3"_s)), u"找不到文件"_s);
        QTRY_COMPARE(table.fileProblem(file(u"notes.mp3"_s)), u"不是可播放的音频文件"_s);
        QVERIFY(table.index(1, Column::MusicFile - 1).data(ScheduleTable::NeverPlaysRole).toBool());
        QVERIFY(
            !table.index(0, Column::MusicFile - 1).data(ScheduleTable::NeverPlaysRole).toBool());

        table.SetCell(1, Column::MusicFile, file(u"folder-gone/x.wav"_s));
        QTRY_COMPARE(table.fileProblem(file(u"folder-gone/x.wav"_s)), u"找不到文件"_s);
        QVERIFY(QFile::copy(file(u"bell.wav"_s), file(u"gone.mp3"_s)));
        table.SetCell(1, Column::MusicFile, file(u"gone.mp3"_s));
        QTRY_COMPARE(table.fileProblem(file(u"gone.mp3"_s)), QString());
        QFile::remove(file(u"gone.mp3"_s));
    }

    // Once a minute, the files of the rows due within the hour: a file that vanished from a
    // share is marked before its bell.
    void minuteCheckCoversTheNextHour() {
        ScheduleTable table(1, 7);
        table.replaceCells({QStringList(7), row(u"08:30:00"_s, u"/soon.mp3"_s),
                            row(u"09:00:00"_s, u"/in-an-hour.mp3"_s),
                            row(u"09:00:01"_s, u"/later.mp3"_s), row(u"07:59:00"_s, u"/past.mp3"_s),
                            row(u"8:30"_s, u"/never.mp3"_s)});
        std::mutex mutex;
        QStringList checked;
        MusicFileWatch watch(table, m_clock, [&](const QString &path) {
            std::lock_guard lock(mutex);
            checked.append(path);
            return std::optional<FileProblem>();
        });
        watch.checkDueSoon();
        QTRY_COMPARE(([&] {
                         std::lock_guard lock(mutex);
                         return checked;
                     }()),
                     (QStringList{u"/soon.mp3"_s, u"/in-an-hour.mp3"_s}));
    }

    // A check that hangs (a share gone dead) holds up neither the window nor the closing.
    void hungCheckHoldsUpNothing() {
        ScheduleTable table(1, 7);
        std::atomic<bool> release = false;
        auto watch = std::make_unique<MusicFileWatch>(table, m_clock, [&](const QString &) {
            while (!release) QThread::msleep(5);
            return std::optional<FileProblem>();
        });
        watch->start();
        QElapsedTimer took;
        took.start();
        table.replaceCells({QStringList(7), row(u"08:45:00"_s, u"/share/bell.mp3"_s)});
        table.SetCell(1, Column::MusicFile, u"/share/other.mp3"_s);
        watch.reset();
        QCOMPARE_LT(took.elapsed(), 500);
        release = true;
    }

private:
    static QStringList row(const QString &time, const QString &path) {
        return {u"1"_s, time, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, path, u"左,"_s};
    }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    FakeClock m_clock;
};

QTEST_GUILESS_MAIN(TestMusicFileWatch)
#include "tst_musicfilewatch.moc"
