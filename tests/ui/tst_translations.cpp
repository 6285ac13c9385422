/*
 * Checks that installChineseTranslations puts Chinese text on the Qt dialogs the programs show:
 * standard message box buttons, the ModalDialogs boxes, the file dialog's labels, buttons and file
 * list, and the play log's calendar. Modal calls block, so whenModalShown queues a zero-delay
 * timer that runs inside the dialog's own event loop. There it records what the dialog shows and
 * then clicks a button or closes the dialog, which lets the blocking call return. The test then
 * compares what was recorded.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "ui/modaldialogs.h"
#include "ui/playlogwindow.h"
#include "ui/translations.h"

using namespace Qt::Literals::StringLiterals;

// QTest::addColumn needs the enum registered as a metatype before it can hold it in a data column.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

/// Runs `action` on the modal dialog once it is shown.
void whenModalShown(std::function<void(QWidget *)> action) {
    // A zero-delay timer fires only once an event loop is running, which here is the nested loop
    // of the modal dialog's exec, so the dialog already exists.
    QTimer::singleShot(0, qApp, [action] {
        QWidget *dialog = QApplication::activeModalWidget();
        // A failing QVERIFY returns only from this lambda; the failure is still recorded against
        // the test.
        QVERIFY(dialog);
        action(dialog);
    });
}

QStringList buttonTexts(const QWidget *dialog) {
    QStringList texts;
    for (const QPushButton *button : dialog->findChildren<QPushButton *>()) {
        texts.append(button->text());
    }
    // Sorting keeps the comparison independent of the order in which the platform lays out the
    // buttons.
    texts.sort();
    return texts;
}

}  // namespace

class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Installed as the programs install it, whatever language the machine is set to.
        QVERIFY2(installChineseTranslations(*qApp),
                 qPrintable(u"Qt's Chinese catalog qtbase_zh_CN.qm is missing from %1: install "
                            "the Debian package qt6-translations-l10n (scripts/install-deps)"_s.arg(
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath))));
    }

    void standardButtonsAreChinese_data() {
        QTest::addColumn<QMessageBox::StandardButton>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << QMessageBox::Ok << u"确定"_s;
        QTest::newRow("Cancel") << QMessageBox::Cancel << u"取消"_s;
        QTest::newRow("Yes") << QMessageBox::Yes << u"是(&Y)"_s;
        QTest::newRow("No") << QMessageBox::No << u"否(&N)"_s;
        QTest::newRow("Save") << QMessageBox::Save << u"保存"_s;
        QTest::newRow("Discard") << QMessageBox::Discard << u"丢弃"_s;
    }
    void standardButtonsAreChinese() {
        QFETCH(QMessageBox::StandardButton, button);
        QFETCH(QString, text);
        // The box is built with just the tested button, so button(button) finds it.
        QMessageBox box(QMessageBox::Warning, u"标题"_s, u"内容"_s, button);
        QCOMPARE(box.button(button)->text(), text);
    }

    // The boxes the operator meets: a question before a row goes, a failed save.
    void programMessageBoxesAreChinese() {
        ModalDialogs dialogs;
        QStringList shown;
        whenModalShown([&shown](QWidget *dialog) {
            shown = buttonTexts(dialog);
            // Clicking Cancel is what makes confirm return false below.
            qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Cancel)->click();
        });
        QVERIFY(!dialogs.confirm(nullptr, u"删除"_s, u"确定删除第2行吗？"_s));
        QCOMPARE(shown, (QStringList{u"取消"_s, u"确定"_s}));

        whenModalShown([&shown](QWidget *dialog) {
            shown = buttonTexts(dialog);
            qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Ok)->click();
        });
        dialogs.reportError(nullptr, u"保存失败"_s, u"没有写入权限"_s);
        QCOMPARE(shown, QStringList{u"确定"_s});
    }

    // The music picker's file dialog: its labels and its buttons.
    void fileDialogIsChinese() {
        QTemporaryDir folder;
        ModalDialogs dialogs;
        QStringList labels;
        QStringList buttons;
        whenModalShown([&labels, &buttons](QWidget *dialog) {
            QVERIFY(qobject_cast<QFileDialog *>(dialog));
            for (const QString &name : {u"lookInLabel"_s, u"fileNameLabel"_s, u"fileTypeLabel"_s}) {
                const auto *label = dialog->findChild<QLabel *>(name);
                // A missing label shows up as "no <name>" in the comparison instead of
                // dereferencing null.
                labels.append(label ? label->text() : u"no "_s + name);
            }
            buttons = buttonTexts(dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s));
            dialog->close();
        });
        const FileDialogSettings settings{
            .title = u"选择音乐文件"_s,
            .filter = u"音乐文件 (*.mp3 *.wav)"_s,
            .initialFolder = folder.path(),
        };
        // Closing the dialog without choosing anything gives nullopt.
        QCOMPARE(dialogs.chooseFile(nullptr, settings), std::nullopt);
        QCOMPARE(labels, (QStringList{u"查找范围："_s, u"文件名称(&N)："_s, u"文件类型："_s}));
        QCOMPARE(buttons, (QStringList{u"取消"_s, u"打开(&O)"_s}));
    }

    // The file list of that dialog: a folder's kind and the dates in Chinese, whatever the
    // machine's language (the tests run with the C locale).
    void fileDialogListIsChinese() {
        QTemporaryDir folder;
        // The one folder gives the list a single row whose kind and date must be shown in Chinese.
        QVERIFY(QDir(folder.path()).mkdir(u"铃声"_s));
        const QDateTime modified = QFileInfo(folder.filePath(u"铃声"_s)).lastModified();
        ModalDialogs dialogs;
        QStringList shown;
        whenModalShown([&shown](QWidget *dialog) {
            auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
            QVERIFY(view);
            QAbstractItemModel *model = view->model();
            // The folder's entries are read on Qt's own thread.
            QTRY_COMPARE(model->rowCount(view->rootIndex()), 1);
            const auto cell = [&](int column) {
                return model->index(0, column, view->rootIndex()).data().toString();
            };
            // The type and date columns (2 and 3) fill in after the name, so the test waits for
            // both.
            QTRY_VERIFY(!cell(2).isEmpty() && !cell(3).isEmpty());
            shown = QStringList{cell(0), cell(2), cell(3)};
            dialog->close();
        });
        QCOMPARE(dialogs.chooseFile(nullptr, {.title = u"选择音乐文件"_s,
                                              .filter = u"音乐文件 (*.mp3 *.wav)"_s,
                                              .initialFolder = folder.path()}),
                 std::nullopt);
        // The expected date is the folder's modification time in the zh_CN short format, so it
        // does not depend on the C locale the tests run with.
        QCOMPARE(shown, (QStringList{u"铃声"_s, u"文件夹"_s,
                                     QLocale(QLocale::Chinese, QLocale::China)
                                         .toString(modified, QLocale::ShortFormat)}));
        // Any Latin letter in the joined cells means some text was left untranslated.
        static const QRegularExpression kLatin(u"[A-Za-z]"_s);
        QVERIFY2(!shown.join(u' ').contains(kLatin), qPrintable(shown.join(u' ')));
    }

    // The play log's date box opens a calendar with Chinese month and day names.
    void calendarIsChinese() {
        QTemporaryDir folder;
        PlayLogWindow window(folder.path());
        const QLocale locale =
            window.findChild<QDateEdit *>(u"日期选择"_s)->calendarWidget()->locale();
        // Month 1 is January and day 1 is Monday.
        QCOMPARE(locale.monthName(1), u"一月"_s);
        QCOMPARE(locale.dayName(1, QLocale::ShortFormat), u"周一"_s);
    }
};

// This needs a full QApplication, because message boxes, file dialogs and windows are created.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
