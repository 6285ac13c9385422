#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/modaldialogs.h"
#include "ui/weekdaydialog.h"
#include "ui/zonedialog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList kDayBoxes = {u"星期一"_s, u"星期二"_s, u"星期三"_s, u"星期四"_s,
                               u"星期五"_s, u"星期六"_s, u"星期日"_s};

/// "1010100": which of Monday to Sunday are checked.
QString checkedDays(const WeekdayDialog &dialog) {
    QString marks;
    for (const QString &name : kDayBoxes) {
        marks += dialog.findChild<QCheckBox *>(name)->isChecked() ? u'1' : u'0';
    }
    return marks;
}

void click(QWidget &dialog, const QString &button) {
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
}

/// Runs `action` on the modal dialog once it is shown.
void whenModalShown(std::function<void(QWidget *)> action) {
    QTimer::singleShot(0, qApp, [action] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        action(dialog);
    });
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weekdayDialogLoadsAndConfirms_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("confirmed");
        QTest::newRow("weekdays") << u"1,2,3,4,5,"_s << u"1111100"_s << u"1,2,3,4,5,"_s;
        QTest::newRow("typed 135") << u"135"_s << u"1010100"_s << u"1,3,5,"_s;
        QTest::newRow("full-width commas") << u"1，3，5"_s << u"1010100"_s << u"1,3,5,"_s;
        QTest::newRow("Sunday first") << u"7,1,"_s << u"1000001"_s << u"1,7,"_s;
        QTest::newRow("stray digits") << u"0 8 9 6"_s << u"0000010"_s << u"6,"_s;
        QTest::newRow("empty") << QString() << u"0000000"_s << QString();
    }
    void weekdayDialogLoadsAndConfirms() {
        QFETCH(QString, cell);
        QFETCH(QString, checked);
        QFETCH(QString, confirmed);
        WeekdayDialog dialog;
        QCOMPARE(checkedDays(dialog), u"0000000"_s);
        dialog.setWeekdays(cell);
        QCOMPARE(checkedDays(dialog), checked);
        QCOMPARE(dialog.weekdaysText(), confirmed);
    }

    void weekdayButtons() {
        WeekdayDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"选择播放星期"_s);
        dialog.setWeekdays(u"1,2,3,4,5,"_s);
        click(dialog, u"反选按钮"_s);
        QCOMPARE(checkedDays(dialog), u"0000011"_s);
        click(dialog, u"全不选按钮"_s);
        QCOMPARE(checkedDays(dialog), u"0000000"_s);
        QCOMPARE(dialog.weekdaysText(), QString());
        click(dialog, u"全选按钮"_s);
        QCOMPARE(dialog.weekdaysText(), u"1,2,3,4,5,6,7,"_s);
    }

    void zoneDialogLoadsAndConfirms_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("confirmed");
        QTest::newRow("both") << u"左,右,"_s << true << true << u"左,右,"_s;
        QTest::newRow("right first") << u"右,左,"_s << true << true << u"左,右,"_s;
        QTest::newRow("typed left") << u"左"_s << true << false << u"左,"_s;
        QTest::newRow("empty") << QString() << false << false << QString();
    }
    void zoneDialogLoadsAndConfirms() {
        QFETCH(QString, cell);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QString, confirmed);
        ZoneDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"分区播放选择"_s);
        // The boxes name the zones as the cells do, not by another word ("左声道").
        QCOMPARE(dialog.findChild<QCheckBox *>(u"选择框1"_s)->text(), u"左"_s);
        QCOMPARE(dialog.findChild<QCheckBox *>(u"选择框2"_s)->text(), u"右"_s);
        dialog.setZones(cell);
        QCOMPARE(dialog.findChild<QCheckBox *>(u"选择框1"_s)->isChecked(), left);
        QCOMPARE(dialog.findChild<QCheckBox *>(u"选择框2"_s)->isChecked(), right);
        QCOMPARE(dialog.zonesText(), confirmed);
    }

    // Through the real modal dialogs: confirm writes, closing gives nothing back.
    void modalPickersConfirmOrClose() {
        ModalDialogs dialogs;
        whenModalShown([](QWidget *dialog) {
            dialog->findChild<QCheckBox *>(u"选择框1"_s)->setChecked(false);
            click(*dialog, u"按钮1"_s);
        });
        QCOMPARE(dialogs.pickZones(nullptr, u"左,右,"_s), std::optional<QString>(u"右,"_s));

        whenModalShown([](QWidget *dialog) {
            click(*dialog, u"全选按钮"_s);
            dialog->close();
        });
        QCOMPARE(dialogs.pickWeekdays(nullptr, u"1,"_s), std::nullopt);

        whenModalShown([](QWidget *dialog) { click(*dialog, u"确认"_s); });
        QCOMPARE(dialogs.pickWeekdays(nullptr, u"7,1,"_s), std::optional<QString>(u"1,7,"_s));
    }

    // A file's problem box waits for nobody: the call returns at once. The same file failing
    // again rewrites its one box, another file has a box of its own, and the file good again
    // closes its box.
    void fileProblemBoxesOnePerFile() {
        ModalDialogs dialogs;
        const auto boxes = [] {
            QList<QMessageBox *> shown;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible()) shown.append(box);
            }
            return shown;
        };
        for (int time = 1; time <= 9; ++time)
            dialogs.showFileProblem(nullptr, u"/a/calendar.json"_s, u"校历读取失败"_s,
                                    u"第 %1 次"_s.arg(time));
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().constFirst()->text(), u"第 9 次"_s);
        QVERIFY(!boxes().constFirst()->isModal());

        dialogs.showFileProblem(nullptr, u"/a/0.bfb"_s, u"读取失败"_s, u"坏了"_s);
        QCOMPARE(boxes().size(), 2);
        dialogs.showFileProblem(nullptr, u"/a/calendar.json"_s, {}, {});
        QTRY_COMPARE(boxes().size(), 1);
        QCOMPARE(boxes().constFirst()->text(), u"坏了"_s);
        dialogs.showFileProblem(nullptr, u"/a/0.bfb"_s, {}, {});
        QTRY_VERIFY(boxes().isEmpty());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
