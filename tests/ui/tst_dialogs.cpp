/*
 * Qt Test cases for the weekday and zone pickers, the ModalDialogs front end, the per-file problem
 * boxes, the alert chooser and the alert kinds editor. Pickers are loaded from a cell's text and
 * read back as normalized text: days as 1 to 7 each followed by a comma, zones as 左 and 右.
 * Blocking modal calls are tested by queuing an action with whenModalShown before the call, so the
 * action runs inside the dialog's own event loop and clicks or closes it. Widgets are found by
 * object name, through field() where a missing one must stop the whole run.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "ui/alertchooser.h"
#include "ui/alertkindsdialog.h"
#include "ui/modaldialogs.h"
#include "ui/weekdaydialog.h"
#include "ui/zonedialog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Object names of the seven day boxes, Monday to Sunday. checkedDays reads them in this order, so
// position i of its string is day i plus one.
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
    // A zero timer fires on the next pass of the event loop. That is after the modal call has
    // shown its dialog and started exec, so activeModalWidget is that dialog. It must therefore be
    // queued before the blocking call.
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
        // Each row gives the cell text loaded, the boxes then checked (Monday first) and the text
        // read back. Digits outside 1 to 7 are ignored, and full-width commas or no separators
        // both work. Output is in day order with a trailing comma, so 7,1, gives 1,7,.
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
        // Invert applied to Monday to Friday leaves Saturday and Sunday: 1111100 becomes 0000011.
        click(dialog, u"反选按钮"_s);
        QCOMPARE(checkedDays(dialog), u"0000011"_s);
        click(dialog, u"全不选按钮"_s);
        QCOMPARE(checkedDays(dialog), u"0000000"_s);
        // With no box checked the text is empty, not a lone comma.
        QCOMPARE(dialog.weekdaysText(), QString());
        click(dialog, u"全选按钮"_s);
        QCOMPARE(dialog.weekdaysText(), u"1,2,3,4,5,6,7,"_s);
    }

    void zoneDialogLoadsAndConfirms_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("confirmed");
        // Zones always come back left first, so 右,左, gives 左,右,.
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
        // Unchecking 左 and pressing 按钮1 confirms, turning 左,右, into 右,.
        whenModalShown([](QWidget *dialog) {
            dialog->findChild<QCheckBox *>(u"选择框1"_s)->setChecked(false);
            click(*dialog, u"按钮1"_s);
        });
        QCOMPARE(dialogs.pickZones(nullptr, u"左,右,"_s), std::optional<QString>(u"右,"_s));

        // Selecting all and then closing the window gives nullopt, so the changes are dropped.
        whenModalShown([](QWidget *dialog) {
            click(*dialog, u"全选按钮"_s);
            dialog->close();
        });
        QCOMPARE(dialogs.pickWeekdays(nullptr, u"1,"_s), std::nullopt);

        // Confirming without changes still normalizes the cell: 7,1, comes back as 1,7,.
        whenModalShown([](QWidget *dialog) { click(*dialog, u"确认"_s); });
        QCOMPARE(dialogs.pickWeekdays(nullptr, u"7,1,"_s), std::optional<QString>(u"1,7,"_s));
    }

    // A file's problem box waits for nobody: the call returns at once. The same file failing
    // again rewrites its one box, another file has a box of its own, and the file good again
    // closes its box.
    void fileProblemBoxesOnePerFile() {
        ModalDialogs dialogs;
        // Only visible top-level message boxes count. The QTRY_ checks below wait because closing
        // a box may need a turn of the event loop.
        const auto boxes = [] {
            QList<QMessageBox *> shown;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible()) shown.append(box);
            }
            return shown;
        };
        // Nine failures of one path must leave a single box showing the last text. Each call
        // returns at once, since a modal box would stop this loop at the first one.
        for (int time = 1; time <= 9; ++time)
            dialogs.showFileProblem(nullptr, u"/a/calendar.json"_s, u"校历读取失败"_s,
                                    u"第 %1 次"_s.arg(time));
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().constFirst()->text(), u"第 9 次"_s);
        QVERIFY(!boxes().constFirst()->isModal());

        dialogs.showFileProblem(nullptr, u"/a/0.bfb"_s, u"读取失败"_s, u"坏了"_s);
        QCOMPARE(boxes().size(), 2);
        // An empty title and text for a path mean the file is good again: its box closes while the
        // other file's box stays.
        dialogs.showFileProblem(nullptr, u"/a/calendar.json"_s, {}, {});
        QTRY_COMPARE(boxes().size(), 1);
        QCOMPARE(boxes().constFirst()->text(), u"坏了"_s);
        dialogs.showFileProblem(nullptr, u"/a/0.bfb"_s, {}, {});
        QTRY_VERIFY(boxes().isEmpty());
    }

    // The chooser preselects the first kind that can sound; one that cannot is greyed with its
    // reason and cannot be chosen. "开始广播" gives the kind selected, "编辑紧急广播…" asks for
    // the kinds dialog, closing gives nothing.
    void alertChooserGivesTheKindChosen_data() {
        QTest::addColumn<int>("select");  // the row to select first; -1: as preselected
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        using Action = AlertChoice::Action;
        // Row 0 cannot sound and is greyed, so row 1, 演练, is preselected. Clicking row 0 leaves 演练
        // selected.
        QTest::newRow("preselected") << -1 << u"开始广播按钮"_s << int(Action::Start) << u"演练"_s;
        QTest::newRow("another") << 2 << u"开始广播按钮"_s << int(Action::Start) << u"解除警报"_s;
        QTest::newRow("greyed cannot be chosen")
            << 0 << u"开始广播按钮"_s << int(Action::Start) << u"演练"_s;
        QTest::newRow("edit") << -1 << u"编辑紧急广播按钮"_s << int(Action::EditKinds) << QString();
        QTest::newRow("cancel") << -1 << u"取消按钮"_s << int(Action::Cancel) << QString();
    }
    void alertChooserGivesTheKindChosen() {
        QFETCH(int, select);
        QFETCH(QString, button);
        QFETCH(int, action);
        QFETCH(QString, name);
        // Each kind is given as its name, what it plays, and a reason it cannot sound; an empty
        // reason means it can.
        AlertChooser chooser({{u"紧急封闭"_s, u"朗读：请留在教室"_s, u"本程序不能朗读文字"_s},
                              {u"演练"_s, u"提示音：警报 · 直到结束"_s, {}},
                              {u"解除警报"_s, u"提示音：解除 · 播放 1 次"_s, {}}});
        auto *list = chooser.findChild<QListWidget *>(u"警报列表"_s);
        QCOMPARE(list->count(), 3);
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));
        QVERIFY(list->item(0)->text().contains(u"本程序不能朗读文字"_s));
        // Item text joins the name and description with two spaces, an em dash and two spaces.
        QCOMPARE(list->item(2)->text(), u"解除警报  —  提示音：解除 · 播放 1 次"_s);
        QCOMPARE(list->currentRow(), 1);
        if (select >= 0) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(select)).center());
        }
        chooser.show();
        click(chooser, button);
        // choice() is read after the button; its name is empty for EditKinds and Cancel.
        const AlertChoice choice = chooser.choice();
        QCOMPARE(int(choice.action), action);
        QCOMPARE(choice.name, name);
    }

    // Each field of the kinds dialog writes the kind selected; kinds are added and removed;
    // "保存" gives the list back as edited.
    void alertKindsDialogEditsEachField() {
        // The file picker returns this path and counts its calls; it runs only when 选择文件按钮 is
        // clicked.
        std::optional<QString> chosenFile = u"/srv/bells/drill.mp3"_s;
        int filesAsked = 0;
        // Built from the built-in kinds with no file problem text, the picker above, and true for
        // a program with zones.
        AlertKindsDialog dialog(
            AlertKinds::builtIn(), {},
            [&] {
                ++filesAsked;
                return chosenFile;
            },
            true);
        dialog.show();
        // With no file problem text, the label is not created at all.
        QVERIFY(!dialog.findChild<QLabel *>(u"文件问题标签"_s));
        auto *list = dialog.findChild<QListWidget *>(u"警报列表"_s);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(field<QLineEdit>(dialog, u"名称"_s)->text(), u"火警疏散"_s);
        QVERIFY(field<QRadioButton>(dialog, u"提示音"_s)->isChecked());
        QVERIFY(field<QRadioButton>(dialog, u"直到结束"_s)->isChecked());

        // The first: renamed, a music file on the left zone, three times.
        field<QLineEdit>(dialog, u"名称"_s)->setText(u"全校疏散"_s);
        field<QRadioButton>(dialog, u"音乐文件"_s)->click();
        click(dialog, u"选择文件按钮"_s);
        QCOMPARE(filesAsked, 1);
        // Zone combo index 1 is 左 alone and index 2 is 右 alone, as the expected list shows; a
        // newly added kind has 左,右,.
        field<QComboBox>(dialog, u"分区"_s)->setCurrentIndex(1);
        field<QRadioButton>(dialog, u"按次数"_s)->click();
        field<QSpinBox>(dialog, u"次数"_s)->setValue(3);
        // The list item follows the name as it is typed, before anything is saved.
        QCOMPARE(list->item(0)->text(), u"全校疏散"_s);

        // The second, which reads a text: other words, on the right.
        list->setCurrentRow(1);
        QCOMPARE(field<QPlainTextEdit>(dialog, u"朗读内容"_s)->toPlainText(),
                 AlertKinds::builtIn()[1].what);
        field<QPlainTextEdit>(dialog, u"朗读内容"_s)->setPlainText(u"请留在教室，锁好门。"_s);
        field<QComboBox>(dialog, u"分区"_s)->setCurrentIndex(2);

        // The third removed, a new one added: the alarm tone until ended, on both zones.
        list->setCurrentRow(2);
        click(dialog, u"删除按钮"_s);
        click(dialog, u"添加按钮"_s);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentRow(), 2);
        field<QLineEdit>(dialog, u"名称"_s)->setText(u"地震演练"_s);
        field<QRadioButton>(dialog, u"提示音"_s)->click();
        // Tone combo index 1 gives AlertKind::chimeTone() in the saved kind.
        field<QComboBox>(dialog, u"提示音选择"_s)->setCurrentIndex(1);

        // problem() is empty while every kind can be saved.
        QCOMPARE(dialog.problem(), QString());
        click(dialog, u"保存按钮"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<AlertKind> expected = {
            {u"全校疏散"_s, AlertKind::Sound::File, u"/srv/bells/drill.mp3"_s, u"左,"_s, 3},
            {u"紧急封闭"_s, AlertKind::Sound::Text, u"请留在教室，锁好门。"_s, u"右,"_s,
             AlertKind::kUntilEnded},
            {u"地震演练"_s, AlertKind::Sound::Tone, AlertKind::chimeTone(), u"左,右,"_s,
             AlertKind::kUntilEnded},
        };
        QCOMPARE(dialog.kinds(), expected);
    }

    // A program on one stream shows no zones: each kind keeps its own, a new one has both.
    void alertKindsDialogWithoutZones() {
        // kinds[0] keeps 左, through the save even though the zone combo is hidden, and the added
        // fourth kind gets both zones.
        QList<AlertKind> kinds = AlertKinds::builtIn();
        kinds[0].zones = u"左,"_s;
        AlertKindsDialog dialog(
            kinds, {}, [] { return std::nullopt; }, false);
        dialog.show();
        QVERIFY(!field<QComboBox>(dialog, u"分区"_s)->isVisible());
        field<QLineEdit>(dialog, u"名称"_s)->setText(u"疏散"_s);
        click(dialog, u"添加按钮"_s);
        click(dialog, u"保存按钮"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.kinds().size(), 4);
        QCOMPARE(dialog.kinds()[0].name, u"疏散"_s);
        QCOMPARE(dialog.kinds()[0].zones, u"左,"_s);
        QCOMPARE(dialog.kinds()[3].zones, u"左,右,"_s);
    }

    // A list that cannot be saved says why under it, "保存" is greyed and gives nothing; set
    // right, it can be saved again.
    void alertKindsDialogRefusesWhatCannotBeSaved_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("problem");  // a part of the reason said
        // Each row breaks the first kind one way and gives a part of the expected message: a blank
        // name, a name another kind already has, text reading with no words, a music file with
        // none chosen, or every kind deleted.
        QTest::newRow("no name") << u"no name"_s << u"没有名称"_s;
        QTest::newRow("a name twice") << u"a name twice"_s << u"紧急封闭"_s;
        QTest::newRow("no words") << u"no words"_s << u"没有要朗读的文字"_s;
        QTest::newRow("no file") << u"no file"_s << u"没有选择音乐文件"_s;
        QTest::newRow("none left") << u"none left"_s << u"至少要有一种紧急广播"_s;
    }
    void alertKindsDialogRefusesWhatCannotBeSaved() {
        QFETCH(QString, fault);
        QFETCH(QString, problem);
        AlertKindsDialog dialog(
            AlertKinds::builtIn(), u"alerts.json 无法读取"_s, [] { return std::nullopt; }, true);
        dialog.show();
        QCOMPARE(dialog.findChild<QLabel *>(u"文件问题标签"_s)->text(), u"alerts.json 无法读取"_s);
        auto *list = dialog.findChild<QListWidget *>(u"警报列表"_s);
        auto *said = dialog.findChild<QLabel *>(u"问题标签"_s);
        auto *save = dialog.findChild<QPushButton *>(u"保存按钮"_s);
        QVERIFY(save->isEnabled());
        QVERIFY(!said->isVisible());

        auto *name = field<QLineEdit>(dialog, u"名称"_s);
        // Two spaces count as no name, so names are checked after trimming.
        if (fault == u"no name"_s) name->setText(u"  "_s);
        if (fault == u"a name twice"_s) name->setText(u"紧急封闭"_s);
        if (fault == u"no words"_s) field<QRadioButton>(dialog, u"朗读文字"_s)->click();
        if (fault == u"no file"_s) field<QRadioButton>(dialog, u"音乐文件"_s)->click();
        if (fault == u"none left"_s) {
            // Three deletes empty the built-in list; with nothing selected, the fields are
            // disabled.
            for (int left = 3; left > 0; --left) click(dialog, u"删除按钮"_s);
            QCOMPARE(list->count(), 0);
            QVERIFY(!field<QLineEdit>(dialog, u"名称"_s)->isEnabled());
        }
        QVERIFY2(said->isVisible() && said->text().contains(problem), qPrintable(said->text()));
        QCOMPARE(dialog.problem(), said->text());
        QVERIFY(!save->isEnabled());
        // Return does not save either, because the greyed save button is not triggered.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());

        // Set right again (the tone back, a name of its own, a kind added): it can be saved.
        if (fault == u"none left"_s) {
            click(dialog, u"添加按钮"_s);
        } else {
            field<QRadioButton>(dialog, u"提示音"_s)->click();
            name->setText(u"火警疏散"_s);
        }
        QVERIFY2(!said->isVisible(), qPrintable(said->text()));
        QVERIFY(save->isEnabled());
        click(dialog, u"保存按钮"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Through the real modal dialogs: the chooser's choice and the kinds as saved come back,
    // the music file dialog opens over the kinds dialog.
    void modalAlertDialogs() {
        ModalDialogs dialogs;
        // Queued before chooseAlert blocks. The single kind is preselected, so 开始广播 returns it.
        whenModalShown([](QWidget *dialog) { click(*dialog, u"开始广播按钮"_s); });
        const AlertChoice choice =
            dialogs.chooseAlert(nullptr, {{u"火警疏散"_s, u"提示音：警报"_s, {}}});
        QCOMPARE(int(choice.action), int(AlertChoice::Action::Start));
        QCOMPARE(choice.name, u"火警疏散"_s);

        whenModalShown([](QWidget *dialog) {
            dialog->findChild<QLineEdit *>(u"名称"_s)->setText(u"疏散"_s);
            click(*dialog, u"保存按钮"_s);
        });
        const auto edited =
            dialogs.editAlertKinds(nullptr, {AlertKinds::builtIn().first()}, {}, {}, true);
        QVERIFY(edited);
        QCOMPARE(edited->size(), 1);
        QCOMPARE(edited->first().name, u"疏散"_s);

        // Closing the kinds dialog instead of saving gives nullopt.
        whenModalShown([](QWidget *dialog) { dialog->close(); });
        QCOMPARE(dialogs.editAlertKinds(nullptr, AlertKinds::builtIn(), {}, {}, true),
                 std::nullopt);
    }

private:
    // Finds a child by type and name and ends the whole run with qFatal when none is found, so the
    // tests never call methods through a null field.
    template <typename T>
    static T *field(QWidget &dialog, const QString &name) {
        T *found = dialog.findChild<T *>(name);
        if (!found) qFatal("no field %s", qPrintable(name));
        return found;
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
