#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "fakedialogs.h"
#include "launch/autostart.h"
#include "ui/aboutwindow.h"
#include "ui/compactaboutwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestAboutWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        m_dialogs.emplace();
        m_opened.clear();
        m_openSucceeds = true;
        m_folder = m_dir->path();
        // Read by QStandardPaths at each call: the autostart entry goes to the test's folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(u"config"_s)));
        m_autostart.emplace(Edition::full(), u"/opt/quillmere/quillmere"_s, m_dir->path());
    }

    void controlsArePlaced_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("picture") << u"图片框1"_s << QRect(24, 24, 160, 144);
        QTest::newRow("version") << u"标签3"_s << QRect(208, 16, 224, 24);
        QTest::newRow("contact") << u"标签2"_s << QRect(32, 182, 152, 40);
        QTest::newRow("button") << u"按钮1"_s << QRect(376, 202, 72, 28);
        QTest::newRow("autostart") << u"开机启动1"_s << QRect(208, 204, 160, 24);
        QTest::newRow("instructions holder") << u"标签1"_s << QRect(-512, 16, 304, 208);
    }
    void controlsArePlaced() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        AboutWindow window(services());
        QCOMPARE(window.windowTitle(), u"版权说明"_s);
        auto *control = window.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(window.rect().contains(geometry), name != u"标签1"_s);
        QVERIFY(!window.findChild<QLabel *>(u"图片框1"_s)->pixmap().isNull());
        QCOMPARE(window.findChild<QLabel *>(u"标签2"_s)->text().count(u'\n'), 2);
    }

    // The file holds exactly the nineteen lines, CR LF between them, none after the last,
    // no byte-order mark; a second press writes it again and opens it again.
    void buttonWritesAndOpensInstructions() {
        AboutWindow window(services());
        const QString path = m_dir->filePath(u"readme.txt"_s);
        QTest::mouseClick(window.findChild<QPushButton *>(u"按钮1"_s), Qt::LeftButton);
        const QByteArray bytes = readAll(path);
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.count("\r\n"), 18);
        QCOMPARE(bytes.count('\n'), 18);
        QVERIFY(bytes.endsWith("20220330 初始版本测试完成。"));
        const QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s);
        QCOMPARE(lines.size(), 19);
        QCOMPARE(lines[0], u"Corvanta V2.0.1（20220406）"_s);
        QCOMPARE(lines[1], QString());
        QVERIFY(lines[3].contains(u"英文状态下  00:00:00  ，"_s));
        QVERIFY(lines[5].contains(u"请设为  9999  ，"_s));
        QCOMPARE(lines[10], QString());
        QCOMPARE(lines[11], u"升级说明："_s);
        QCOMPARE(m_opened, QStringList{path});

        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Append));
        stale.write("edited by hand");
        stale.close();
        window.writeAndOpenInstructions();
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(m_opened, (QStringList{path, path}));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void unwritableFolderIsReportedNotOpened() {
        QFile plain(m_dir->filePath(u"plain"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        m_folder = plain.fileName();  // a file, where a folder should be
        AboutWindow window(services());
        window.writeAndOpenInstructions();
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QVERIFY(m_dialogs->lastText.contains(m_folder + u"/readme.txt"_s));
        QVERIFY(m_opened.isEmpty());
    }

    void missingTextViewerIsReported() {
        m_openSucceeds = false;
        AboutWindow window(services());
        window.writeAndOpenInstructions();
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QVERIFY(QFile::exists(m_dir->filePath(u"readme.txt"_s)));
    }

    // Both about windows: the box sits clear of the other controls with its text whole,
    // shows the entry on disk when the window opens, and writes and removes it.
    void autostartBoxTogglesTheEntry_data() { windows_data(); }
    void autostartBoxTogglesTheEntry() {
        QFETCH(bool, compact);
        const std::unique_ptr<QDialog> window = aboutWindow(compact);
        auto *box = window->findChild<QCheckBox *>(u"开机启动1"_s);
        QVERIFY(box);
        QCOMPARE(box->text(), u"开机自动启动"_s);
        QVERIFY(window->rect().contains(box->geometry()));
        QVERIFY(box->sizeHint().width() <= box->width());
        for (QWidget *other : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other == box) continue;
            QVERIFY2(!other->geometry().intersects(box->geometry()),
                     qPrintable(other->objectName()));
        }
        QVERIFY(!box->isChecked());

        clickBox(*box);
        QVERIFY(box->isChecked());
        QVERIFY(m_autostart->isEnabled());
        QVERIFY(aboutWindow(compact)->findChild<QCheckBox *>(u"开机启动1"_s)->isChecked());

        clickBox(*box);
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(m_autostart->entryPath()));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // An entry that cannot be written is reported with its file and reason, and the box
    // goes back.
    void autostartFailureIsReported_data() { windows_data(); }
    void autostartFailureIsReported() {
        QFETCH(bool, compact);
        QVERIFY(QDir().mkpath(m_autostart->entryPath()));  // a folder in the entry's place
        const std::unique_ptr<QDialog> window = aboutWindow(compact);
        auto *box = window->findChild<QCheckBox *>(u"开机启动1"_s);
        clickBox(*box);
        QVERIFY(!box->isChecked());
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QVERIFY(m_dialogs->lastText.contains(m_autostart->entryPath()));
        QVERIFY(m_dialogs->lastText.contains(u"同名的文件夹挡住了"_s));
    }

private:
    static void windows_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full") << false;
        QTest::newRow("compact") << true;
    }

    std::unique_ptr<QDialog> aboutWindow(bool compact) {
        if (!compact) return std::make_unique<AboutWindow>(services());
        return std::make_unique<CompactAboutWindow>(
            CompactAboutWindow::Services{.dialogs = &*m_dialogs, .autostart = &*m_autostart});
    }

    // On the box's square, which takes the click whatever the width of its text.
    static void clickBox(QCheckBox &box) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
    }

    AboutWindow::Services services() {
        return {
            .runDirectory = [this] { return m_folder; },
            .dialogs = &*m_dialogs,
            .openFile =
                [this](const QString &path) {
                    m_opened.append(path);
                    return m_openSucceeds;
                },
            .autostart = &*m_autostart,
        };
    }

    std::optional<QTemporaryDir> m_dir;
    std::optional<FakeDialogs> m_dialogs;
    std::optional<Autostart> m_autostart;
    QString m_folder;
    QStringList m_opened;
    bool m_openSucceeds = true;
};

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
