#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "fakespeech.h"
#include "speech/voices.h"
#include "ui/speechpanel.h"

using namespace Qt::Literals::StringLiterals;

class TestSpeechPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startListsVoicesAndSelectsFirst_data() {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("selected");
        QTest::newRow("ready") << true << QStringList{u"Chinese (Mandarin)"_s, u"English"_s}
                               << u"select Chinese (Mandarin)"_s;
        QTest::newRow("not ready") << false << QStringList() << u"select "_s;
    }
    void startListsVoicesAndSelectsFirst() {
        QFETCH(bool, ready);
        QFETCH(QStringList, listed);
        QFETCH(QString, selected);
        FakeSpeech speech;
        speech.ready = ready;
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);
        QStringList shown;
        for (int i = 0; i < voices->count(); ++i) shown.append(voices->itemText(i));
        QCOMPARE(shown, listed);
        QCOMPARE(voices->currentIndex(), ready ? 0 : -1);
        QCOMPARE(speech.calls, QStringList{selected});

        // Every button still reaches the engine.
        click(window, u"按钮1"_s);
        click(window, u"按钮2"_s);
        click(window, u"按钮3"_s);
        QCOMPARE(speech.calls.mid(1), (QStringList{selected, u"rate 2"_s, u"speak "_s, u"stop"_s}));
    }

    // The rate is read from the slider at each reading, the voice only on "语音库".
    void readUsesSliderAndAppliedVoice() {
        FakeSpeech speech;
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        speech.calls.clear();
        window.findChild<QPlainTextEdit *>(u"文本转语音编辑框"_s)->setPlainText(u"上课时间到了"_s);
        auto *rate = window.findChild<QSlider *>(u"滑块条1"_s);
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);

        voices->setCurrentIndex(1);
        for (int position : {0, 10}) {
            rate->setValue(position);
            click(window, u"按钮2"_s);
        }
        click(window, u"按钮1"_s);
        QCOMPARE(speech.calls, (QStringList{u"rate 0"_s, u"speak 上课时间到了"_s, u"rate 10"_s,
                                            u"speak 上课时间到了"_s, u"select English"_s}));
    }

    void voiceOrder() {
        const QList<Voices::Voice> engine = {
            {u"Afrikaans"_s, u"af"_s},
            {u"Chinese_(Cantonese)"_s, u"yue"_s},
            {u"Chinese_(Mandarin,_latin_as_English)"_s, u"cmn"_s},
            {u"English_(Great_Britain)"_s, u"en-gb"_s},
            {u"Chinese_Mandarin_latin_as_Pinyin"_s, u"cmn-latn-pinyin"_s},
            {u"Afrikaans"_s, u"af"_s},
        };
        QStringList names;
        for (const Voices::Voice &voice : Voices::panelOrder(engine)) {
            names.append(Voices::readableName(voice.engineName));
        }
        QCOMPARE(names,
                 (QStringList{u"Chinese (Mandarin, latin as English)"_s, u"Chinese (Cantonese)"_s,
                              u"Chinese Mandarin latin as Pinyin"_s, u"Afrikaans"_s,
                              u"English (Great Britain)"_s}));
    }

    void ratePositions_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("wordsPerMinute");
        QTest::newRow("0 is normal") << 0 << 175;
        QTest::newRow("2 at start-up") << 2 << 230;
        QTest::newRow("5") << 5 << 313;
        QTest::newRow("10 is fastest") << 10 << 450;
        QTest::newRow("below the slider") << -3 << 175;
        QTest::newRow("above the slider") << 99 << 450;
    }
    void ratePositions() {
        QFETCH(int, position);
        QFETCH(int, wordsPerMinute);
        QCOMPARE(Voices::wordsPerMinute(position), wordsPerMinute);
    }

private:
    static void click(QWidget &window, const QString &name) {
        QTest::mouseClick(window.findChild<QPushButton *>(name), Qt::LeftButton);
    }
};

QTEST_MAIN(TestSpeechPanel)
#include "tst_speechpanel.moc"
