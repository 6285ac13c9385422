#include <QApplication>
#include <QLabel>
#include <QTest>

#include "schedule/scheduletable.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const StatusLine::Fitting kNextBell = {
    .text = u"今天没有更多铃声；下一次 明天 07:30:00 第12行 第二节课预备铃（新版）.mp3，还有"_s,
    .shorter = {u"下一次 明天 07:30:00 第12行 第二节课预备铃（新版）.mp3，还有"_s,
                u"下一次 明天 07:30:00 第二节课预备铃（新版）.mp3，还有"_s,
                u"明天 07:30:00 第二节课预备铃（新版）.mp3，还有"_s},
    .file = u"第二节课预备铃（新版）.mp3"_s};

const QString kClockProblem =
    u"时钟未同步：没有对时服务校准系统时钟。请安装并启用 chrony 或 systemd-timesyncd"_s;

}  // namespace

// The line is read at a glance: whatever else it says, the next bell's time and countdown are
// shown whole, a clock that no time service keeps is said, every part shown fits its room, and
// no two overlap.
class TestStatusLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_font = QApplication::font(); }
    void cleanup() { QApplication::setFont(m_font); }

    void nextBellStaysWhole_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pointSize");        // 0: the default font
        QTest::addColumn<bool>("crowded");         // unsaved edits, a calendar day, a template
        QTest::addColumn<bool>("unsynchronised");  // the clock's problem too
        QTest::addColumn<QString>("shown");        // the lead shown, or empty: a shortened one
        QTest::newRow("wide, alone") << 1400 << 0 << false << false << kNextBell.text;
        QTest::newRow("wide, crowded") << 1400 << 0 << true << false << kNextBell.text;
        QTest::newRow("main window's width, crowded")
            << 848 << 0 << true << false << kNextBell.shorter[1];
        QTest::newRow("narrow, crowded") << 640 << 0 << true << false << QString();
        QTest::newRow("main window's width, large font") << 848 << 16 << true << false << QString();
        QTest::newRow("wide, clock unsynchronised") << 1400 << 0 << true << true << kNextBell.text;
        QTest::newRow("main window's width, clock unsynchronised")
            << 848 << 0 << true << true << QString();
        QTest::newRow("narrow, clock unsynchronised") << 640 << 0 << true << true << QString();
        QTest::newRow("large font, clock unsynchronised") << 848 << 16 << true << true << QString();
    }
    void nextBellStaysWhole() {
        QFETCH(int, width);
        QFETCH(int, pointSize);
        QFETCH(bool, crowded);
        QFETCH(bool, unsynchronised);
        QFETCH(QString, shown);
        if (pointSize > 0) {
            QFont font = m_font;
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        }
        ScheduleTable table(3, 7);
        StatusLine line(table, nullptr);
        line.resize(width, StatusLine::kHeight);
        line.setOutput(u"PulseAudio：内置音频 模拟立体声"_s, false);
        line.setRestToday(false);
        if (crowded) {
            table.SetCell(1, 1, u"08:00:00"_s);  // unsaved
            line.setToday(u"期末考试周 — 按模板三"_s);
            line.setTemplateName(u"当前：模板三"_s);
        }
        if (unsynchronised) line.setClockProblem(kClockProblem);
        line.setNextBell(kNextBell, u"23:30:01"_s);
        line.show();

        // A wrong clock makes every bell wrong: said whole, whatever else must yield.
        QCOMPARE(line.clockProblemText(), unsynchronised ? u"时钟未同步"_s : QString());
        const QString said = line.nextBellText();
        QVERIFY2(said.contains(u"07:30:00"_s) && said.endsWith(u"还有 23:30:01"_s),
                 qPrintable(said));
        if (!shown.isEmpty()) QCOMPARE(said, shown + u" 23:30:01"_s);
        // A large font or a narrow line with the clock's problem leaves room for fewer parts:
        // the mark of unsaved edits may yield (the window's title keeps it).
        if (pointSize == 0 && !(unsynchronised && width < 848)) {
            QCOMPARE(line.showsUnsaved(), crowded);
        }
        QVERIFY(line.toolTip().contains(kNextBell.text));
        if (unsynchronised) {
            auto *clock = line.findChild<QLabel *>(u"时钟问题标签"_s);
            QVERIFY(clock->styleSheet().contains(u"#c00000"_s));
            QCOMPARE(clock->toolTip(), kClockProblem);
        }

        QList<QRect> taken;
        for (const QLabel *label : line.findChildren<QLabel *>()) {
            if (label->isHidden()) continue;
            const QRect box = label->geometry();
            QVERIFY2(line.rect().contains(box), qPrintable(label->objectName()));
            if (label->objectName() != u"倒计时标签"_s) {
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= box.width(),
                         qPrintable(label->objectName() + u": "_s + label->text()));
            }
            for (const QRect &other : std::as_const(taken)) {
                QVERIFY2(!box.intersects(other),
                         qPrintable(label->objectName() + u" "_s + QString::number(box.x()) +
                                    u","_s + QString::number(box.width()) + u" vs "_s +
                                    QString::number(other.x()) + u","_s +
                                    QString::number(other.width())));
            }
            taken.append(box);
        }
    }

    // What plays takes the next bell's place while it plays, and a schedule file that cannot
    // be read and a clock that no time service keeps are said before either, in red, however
    // narrow the line.
    void playingAndDamageComeFirst() {
        ScheduleTable table(3, 7);
        StatusLine line(table, nullptr);
        line.resize(640, StatusLine::kHeight);
        line.setRestToday(false);
        line.setNextBell(kNextBell, u"23:30:01"_s);
        line.setPlaying({.text = u"正在播放 第3行 上课铃.mp3 左，还剩"_s,
                         .shorter = {u"第3行 上课铃.mp3 左，还剩"_s},
                         .file = u"上课铃.mp3"_s},
                        u"00:01:30"_s);
        line.show();
        QCOMPARE(line.playingText(), u"正在播放 第3行 上课铃.mp3 左，还剩 00:01:30"_s);
        QCOMPARE(line.nextBellText(), QString());

        line.setScheduleProblem({.text = u"日程文件无法读取：不是有效的 JSON 文本。今天不会响铃"_s,
                                 .shorter = {u"日程文件无法读取，今天不会响铃"_s},
                                 .file = {}});
        QVERIFY2(line.scheduleProblemText().endsWith(u"今天不会响铃"_s),
                 qPrintable(line.scheduleProblemText() + u"|"_s + line.playingText()));
        auto *problem = line.findChild<QLabel *>(u"日程问题标签"_s);
        QVERIFY(problem->styleSheet().contains(u"#c00000"_s));
        QVERIFY(line.playingText().endsWith(u"00:01:30"_s));

        // Where the line is too narrow for a third part, the clock's problem yields to what
        // plays (the line's tooltip keeps it); at the compact window's width all three are said.
        line.setClockProblem(kClockProblem);
        QVERIFY(line.toolTip().contains(kClockProblem));
        QVERIFY(line.playingText().endsWith(u"00:01:30"_s));
        line.resize(824, StatusLine::kHeight);
        QCOMPARE(line.clockProblemText(), u"时钟未同步"_s);
        QVERIFY(line.scheduleProblemText().endsWith(u"今天不会响铃"_s));
        QVERIFY2(line.playingText().endsWith(u"00:01:30"_s), qPrintable(line.playingText()));
        line.setClockProblem({});
        QCOMPARE(line.clockProblemText(), QString());

        line.setPlaying({}, {});
        QVERIFY(line.nextBellText().endsWith(u"还有 23:30:01"_s));
        line.setScheduleProblem({});
        QCOMPARE(line.scheduleProblemText(), QString());
    }

    // An emergency broadcast is said before everything else, in red at the left end, in the
    // longest form that fits; the rest yields to it and nothing overlaps. Ended, it is gone.
    void alertComesFirst_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        QTest::newRow("wide") << 1600 << true;
        QTest::newRow("compact window's width") << 824 << false;
        QTest::newRow("narrow") << 320 << false;
    }
    void alertComesFirst() {
        QFETCH(int, width);
        QFETCH(bool, whole);
        ScheduleTable table(3, 7);
        StatusLine line(table, nullptr);
        line.resize(width, StatusLine::kHeight);
        line.setRestToday(false);
        line.setOutput(u"PulseAudio：内置音频 模拟立体声"_s, false);
        line.setNextBell(kNextBell, u"23:30:01"_s);
        line.setClockProblem(kClockProblem);
        line.setScheduleProblem({.text = u"日程文件无法读取：不是有效的 JSON 文本。今天不会响铃"_s,
                                 .shorter = {u"日程文件无法读取，今天不会响铃"_s},
                                 .file = {}});
        const StatusLine::Fitting alert = {
            .text = u"紧急广播：火警疏散 · 已进行 3:12 · 由窗口开始"_s,
            .shorter = {u"紧急广播：火警疏散 · 已进行 3:12"_s, u"紧急广播 3:12"_s},
            .file = {}};
        line.setAlert(alert);
        line.show();

        const QString said = line.alertText();
        QVERIFY2(said == alert.text || alert.shorter.contains(said), qPrintable(said));
        QCOMPARE(said == alert.text, whole);
        auto *label = line.findChild<QLabel *>(u"紧急广播标签"_s);
        QVERIFY(label->styleSheet().contains(u"#c00000"_s));
        QVERIFY(line.toolTip().startsWith(alert.text));
        for (const QLabel *other : line.findChildren<QLabel *>()) {
            if (other == label || other->isHidden()) continue;
            QVERIFY2(other->x() >= label->geometry().right(), qPrintable(other->objectName()));
        }
        // Each second a new running time.
        line.setAlert({.text = u"紧急广播：火警疏散 · 已进行 3:13 · 由窗口开始"_s,
                       .shorter = {u"紧急广播：火警疏散 · 已进行 3:13"_s, u"紧急广播 3:13"_s},
                       .file = {}});
        QVERIFY2(line.alertText().endsWith(whole ? u"3:13 · 由窗口开始"_s : u"3:13"_s),
                 qPrintable(line.alertText()));

        line.setAlert({});
        QCOMPARE(line.alertText(), QString());
        QVERIFY(label->isHidden());
        QVERIFY(!line.scheduleProblemText().isEmpty());
    }

private:
    QFont m_font;
};

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
