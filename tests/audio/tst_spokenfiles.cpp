#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/pcmclip.h"
#include "audio/spokentext.h"
#include "fakevoice.h"

using namespace Qt::Literals::StringLiterals;

// A text file of a schedule row read aloud: the file as it must be, the voice and rate chosen
// last, a reading kept for the row's next play, and why one cannot be read.
class TestSpokenFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_voice = std::make_shared<FakeVoice>();
        m_spoken.emplace();
        m_spoken->setVoice(m_voice);
    }

    // The text read is the file's, trimmed, and a clip plays `plays` times back to back.
    void readsTheTextWithTheChosenVoice() {
        const QString path = write(u"notice.txt"_s, "\xEF\xBB\xBF  请同学们做好上课准备\n\n");
        m_spoken->setChoice(u"cmn"_s, 4);
        FileProblem problem;
        std::unique_ptr<PlaySource> source = m_spoken->open(path, 2, &problem);
        QVERIFY2(source, qPrintable(problem.text));
        QCOMPARE(m_voice->readings(), QStringList{u"请同学们做好上课准备 cmn 4"_s});
        const qint64 perPlay = 10 * FakeVoice::kRate * FakeVoice::kMsPerCharacter / 1000;
        QCOMPARE(source->framesPerPlay(), perPlay);
        QCOMPARE(source->sampleRate(), FakeVoice::kRate);
        std::vector<float> out(std::size_t(2 * perPlay + 100) * 2);
        const StereoSource::ReadResult read = source->read(out.data(), int(2 * perPlay + 100));
        QCOMPARE(read.frames, int(2 * perPlay));
        QCOMPARE(read.status, StereoSource::Status::Ended);
        QCOMPARE(out[0], 0.25f);
        QCOMPARE(out[std::size_t(4 * perPlay - 1)], 0.25f);
    }

    // A row's replay and a preview read the same text with the same voice again: from memory.
    // A new text, voice or rate is read anew.
    void keepsWhatWasReadForTheNextPlay() {
        const QString path = write(u"notice.txt"_s, "上课");
        FileProblem problem;
        QVERIFY(m_spoken->open(path, 1, &problem));
        QVERIFY(m_spoken->open(path, 1, &problem));
        QCOMPARE(m_voice->readings().size(), 1);
        m_spoken->setChoice(u"cmn"_s, 5);
        QVERIFY(m_spoken->open(path, 1, &problem));
        write(u"notice.txt"_s, "下课");
        QVERIFY(m_spoken->open(path, 1, &problem));
        QCOMPARE(m_voice->readings(),
                 (QStringList{u"上课  0"_s, u"上课 cmn 5"_s, u"下课 cmn 5"_s}));
    }

    // Why a text is not read, in the operator's words; a file that is not there at all is told
    // apart as missing.
    void tellsWhyNot_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // none: not written
        QTest::addColumn<QString>("said");
        QTest::addColumn<FileProblem::Kind>("kind");
        QTest::newRow("missing") << u"gone.txt"_s << QByteArray() << u"找不到文件"_s
                                 << FileProblem::Kind::Missing;
        QTest::newRow("empty") << u"empty.txt"_s << QByteArray("") << u"文件是空的"_s
                               << FileProblem::Kind::Empty;
        QTest::newRow("blank") << u"blank.txt"_s << QByteArray(" \n\t\r\n　") << u"只有空白"_s
                               << FileProblem::Kind::Unspeakable;
        QTest::newRow("a byte order mark alone") << u"mark.txt"_s << QByteArray("\xEF\xBB\xBF\n")
                                                 << u"只有空白"_s << FileProblem::Kind::Unspeakable;
        QTest::newRow("not UTF-8 (GBK)") << u"gbk.txt"_s << QByteArray("\xC9\xCF\xBF\xCE")
                                         << u"不是 UTF-8"_s << FileProblem::Kind::Unspeakable;
        QTest::newRow("too long") << u"long.txt"_s << QByteArray(SpokenText::kMaxBytes + 1, 'a')
                                  << u"文本太长"_s << FileProblem::Kind::Unspeakable;
        QTest::newRow("a folder") << u"folder.txt"_s << QByteArray() << u"不是普通文件"_s
                                  << FileProblem::Kind::NotRegular;
        QTest::newRow("no voice to read it")
            << u"novoice.txt"_s << QByteArray("上课") << u"无法朗读：语音合成不可用"_s
            << FileProblem::Kind::Unspeakable;
        QTest::newRow("the voice fails")
            << u"fails.txt"_s << QByteArray("无声") << u"无法朗读：合成失败"_s
            << FileProblem::Kind::Unspeakable;
    }
    void tellsWhyNot() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        QFETCH(FileProblem::Kind, kind);
        const QString path = m_dir->filePath(name);
        if (name == u"folder.txt"_s) {
            QVERIFY(QDir(m_dir->path()).mkdir(name));
        } else if (!bytes.isNull()) {
            write(name, bytes);
        }
        if (name == u"novoice.txt"_s) m_spoken->setVoice(nullptr);
        FileProblem problem;
        QVERIFY(!m_spoken->open(path, 1, &problem));
        QVERIFY2(problem.text.contains(said), qPrintable(problem.text));
        QCOMPARE(problem.kind, kind);
        // What the check says of the file itself: the same, but for the voice.
        const std::optional<FileProblem> checked = SpokenText::check(path);
        if (name == u"novoice.txt"_s || name == u"fails.txt"_s) {
            QVERIFY(!checked);
        } else {
            QVERIFY(checked);
            QCOMPARE(checked->text, problem.text);
        }
    }

    // The table's tooltip names a text by its first line that holds text.
    void firstLine() {
        QCOMPARE(SpokenText::firstLine(write(u"a.txt"_s, "\n  第一行  \r\n第二行\n")), u"第一行"_s);
        QCOMPARE(SpokenText::firstLine(m_dir->filePath(u"gone.txt"_s)), QString());
    }

private:
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        file.write(bytes);
        return path;
    }

    std::optional<QTemporaryDir> m_dir;
    std::shared_ptr<FakeVoice> m_voice;
    std::optional<SpokenFiles> m_spoken;
};

QTEST_GUILESS_MAIN(TestSpokenFiles)
#include "tst_spokenfiles.moc"
