#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "fakedialogs.h"
#include "launch/autostart.h"
#include "launch/buildinfo.h"
#include "schedule/edition.h"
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
        QTest::newRow("version") << u"标签3"_s << QRect(208, 16, 240, 24);
        QTest::newRow("contact") << u"标签2"_s << QRect(32, 182, 152, 40);
        QTest::newRow("button") << u"按钮1"_s << QRect(376, 202, 72, 28);
        QTest::newRow("autostart") << u"开机启动1"_s << QRect(208, 204, 160, 24);
        QTest::newRow("instructions holder") << u"标签1"_s << QRect(-512, 16, 304, 208);
    }
    void controlsArePlaced() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        AboutWindow window(services());
        auto *control = window.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(window.rect().contains(geometry), name != u"标签1"_s);
        QVERIFY(!window.findChild<QLabel *>(u"图片框1"_s)->pixmap().isNull());
        QCOMPARE(window.findChild<QLabel *>(u"标签2"_s)->text().count(u'\n'), 2);
    }

    // Both about windows name the product, the version and the day of the build, in their
    // title and their text.
    void versionIsTheBuilds_data() { windows_data(); }
    void versionIsTheBuilds() {
        QFETCH(bool, compact);
        const QString product = compact ? u"Quillmere Solo"_s : u"Quillmere"_s;
        const QString version = BuildInfo::versionLine(product);
        QCOMPARE(version,
                 u"%1 %2（%3 构建）"_s.arg(product, QStringLiteral(QUILLMERE_PROJECT_VERSION),
                                           BuildInfo::date()));
        QVERIFY(QDate::fromString(BuildInfo::date(), Qt::ISODate).isValid());
        const std::unique_ptr<QDialog> window = aboutWindow(compact);
        QCOMPARE(window->windowTitle(), u"关于 "_s + product);
        const QString shown =
            compact ? window->findChild<QLabel *>(u"标签1"_s)->text().section(u'\n', 0, 0)
                    : window->findChild<QLabel *>(u"标签3"_s)->text();
        QCOMPARE(shown, version);
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            QVERIFY2(!label->text().contains(u"Corvan"_s) && !label->text().contains(u"免费"_s),
                     qPrintable(label->text()));
        }
    }

    // What an operator reads must be whole: the version line fits its label, and the compact
    // window's instructions can be read to their end (scrolled), at the window's own font.
    void textsAreWhole_data() { windows_data(); }
    void textsAreWhole() {
        QFETCH(bool, compact);
        const std::unique_ptr<QDialog> window = aboutWindow(compact);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (!compact) {
            const auto *version = window->findChild<QLabel *>(u"标签3"_s);
            QVERIFY2(
                version->sizeHint().width() <= version->width(),
                qPrintable(u"%1 > %2"_s.arg(version->sizeHint().width()).arg(version->width())));
            return;
        }
        auto *scroll = window->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const auto *text = window->findChild<QLabel *>(u"标签1"_s);
        QCOMPARE(text->font().pixelSize(), window->font().pixelSize());
        QCOMPARE(text->font().pointSize(), window->font().pointSize());
        QVERIFY(text->width() <= scroll->viewport()->width());
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
    }

    // The file holds the version line, an empty line and the instructions, CR LF between the
    // lines, none after the last, UTF-8 without a byte-order mark; a second press writes it
    // again and opens it again.
    void buttonWritesAndOpensInstructions() {
        AboutWindow window(services());
        const QString path = m_dir->filePath(u"readme.txt"_s);
        QTest::mouseClick(window.findChild<QPushButton *>(u"按钮1"_s), Qt::LeftButton);
        const QByteArray bytes = readAll(path);
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
        QVERIFY(!bytes.endsWith("\n"));
        QVERIFY(bytes.endsWith("20220330 初始版本测试完成。"));
        const QString text = QString::fromUtf8(bytes);
        QCOMPARE(text.toUtf8(), bytes);  // valid UTF-8: nothing replaced on the way
        const QStringList lines = text.split(u"\r\n"_s);
        QCOMPARE(lines[0], BuildInfo::versionLine(u"Quillmere"_s));
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines[2], u"操作说明："_s);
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

    // Both instructions, as written or shown: UTF-8 with CR LF, the version first, and what
    // they say is what the program does: times in any usual form, -1 plays until stopped, and
    // a section for each of the calendar, the play log, 今日停铃, the keyboard and running
    // without a window.
    void instructionsTellWhatTheProgramDoes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("product");
        QTest::newRow("full") << AboutWindow::instructionsBytes() << u"Quillmere"_s;
        QTest::newRow("compact") << instructionsWithVersion(Edition::compact(),
                                                            u"instructions-compact.txt"_s)
                                 << u"Quillmere Solo"_s;
    }
    void instructionsTellWhatTheProgramDoes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, product);
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
        QVERIFY(!bytes.endsWith('\n'));
        const QString text = QString::fromUtf8(bytes);
        QCOMPARE(text.toUtf8(), bytes);
        QVERIFY(text.startsWith(BuildInfo::versionLine(product) + u"\r\n\r\n"_s));
        for (const QString &said : {u"8:00"_s, u"-1"_s, u"停止播放"_s, u"校历"_s, u"播放记录"_s,
                                    u"今日停铃"_s, u"Ctrl+S"_s, u"Ctrl+Z"_s, u"Ctrl+Y"_s, u"Tab"_s,
                                    u"Enter"_s, u"--headless"_s, u"开机自动启动"_s}) {
            QVERIFY2(text.contains(said), qPrintable(said));
        }
        for (const QString &wrong :
             {u"9999"_s, u"补齐0"_s, u"免费"_s, u"Corvan"_s, u"版权说明"_s, u"英文输入法"_s}) {
            QVERIFY2(!text.contains(wrong), qPrintable(wrong));
        }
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
