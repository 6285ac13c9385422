/*
 * Tests a speech panel and the voice helpers it relies on: the voice list, its buttons and rate
 * slider, keyboard focus order, reporting and restoring the chosen voice and rate, and how engine
 * voices are named, ordered and turned into a reading speed. Each panel test builds a FakeSpeech,
 * a parent window and a SpeechPanel, and calls start() before looking at anything. Widgets are
 * found by their object names, so renaming a control in the panel breaks these lookups. Results
 * are checked against the fake's recorded call strings ("select …", "rate …", "speak …", "stop").
 */
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "fakespeech.h"
#include "speech/voices.h"
#include "ui/speechpanel.h"

using namespace Qt::Literals::StringLiterals;

class TestSpeechPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A ready engine gives two shown voices and a select of the first engine name; an engine that
    // is not ready leaves the list empty, and start() still sends a select, with an empty name.
    void startListsVoicesAndSelectsFirst_data() {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("selected");
        QTest::newRow("ready") << true << QStringList{u"普通话"_s, u"英语（英国）"_s}
                               << u"select Chinese_(Mandarin,_latin_as_English)"_s;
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
        // An empty QComboBox reports index -1, which is why the not-ready row expects it.
        QCOMPARE(voices->currentIndex(), ready ? 0 : -1);
        QCOMPARE(speech.calls, QStringList{selected});

        // Every button still reaches the engine.
        click(window, u"按钮1"_s);
        click(window, u"按钮2"_s);
        click(window, u"按钮3"_s);
        // mid(1) skips the select that start() sent. Button 1 reselects, button 2 sends "rate 2"
        // (the slider's start-up position) and then speaks the empty text, and button 3 sends
        // stop.
        QCOMPARE(speech.calls.mid(1), (QStringList{selected, u"rate 2"_s, u"speak "_s, u"stop"_s}));
    }

    // Tab leaves the text box for the voice list and goes on through the panel's controls in
    // the order they stand; Shift+Tab comes back. The text gets no tab character.
    void tabLeavesTheTextBox() {
        FakeSpeech speech;
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        // Focus and Tab keys only reach a shown, active window, so the test waits for activation
        // before typing.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *text = window.findChild<QPlainTextEdit *>(u"文本转语音编辑框"_s);
        text->setFocus();
        // The typed text is compared afterwards to prove that Tab moved focus and inserted no tab
        // character.
        QTest::keyClicks(text, u"class"_s);
        QStringList reached;
        for (int i = 0; i < 5; ++i) {
            // Each Tab goes to whichever widget holds focus at that moment, so the list records
            // the real chain.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(reached,
                 (QStringList{u"组合框1"_s, u"按钮1"_s, u"按钮2"_s, u"按钮3"_s, u"滑块条1"_s}));
        QCOMPARE(text->toPlainText(), u"class"_s);
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);
        voices->setFocus();
        QTest::keyClick(voices, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), text);
    }

    // The rate is read from the slider at each reading, the voice only on "语音库".
    void readUsesSliderAndAppliedVoice() {
        FakeSpeech speech;
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        // The select sent by start() is dropped so only the calls below are compared.
        speech.calls.clear();
        window.findChild<QPlainTextEdit *>(u"文本转语音编辑框"_s)->setPlainText(u"上课时间到了"_s);
        auto *rate = window.findChild<QSlider *>(u"滑块条1"_s);
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);

        // Changing the index alone sends nothing; the select comes only from button 1, which is
        // why it is last.
        voices->setCurrentIndex(1);
        // Each reading sends the slider's current position as a rate first, so positions 0 and 10
        // give "rate 0" and then "rate 10".
        for (int position : {0, 10}) {
            rate->setValue(position);
            click(window, u"按钮2"_s);
        }
        click(window, u"按钮1"_s);
        QCOMPARE(speech.calls,
                 (QStringList{u"rate 0"_s, u"speak 上课时间到了"_s, u"rate 10"_s,
                              u"speak 上课时间到了"_s, u"select English_(Great_Britain)"_s}));
    }

    // The voice applied and the rate let go of are what the schedule's texts are read with:
    // told once each (a drag when it is let go), and taken back from an earlier run without
    // being told again. A kept voice the engine no longer has, or a rate off the slider, leaves
    // the panel as it is.
    void choiceIsToldAndKept() {
        FakeSpeech speech;
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        QCOMPARE(panel.chosenVoice(), u"Chinese_(Mandarin,_latin_as_English)"_s);
        QSignalSpy told(&panel, &SpeechPanel::voiceChosen);
        auto *rate = window.findChild<QSlider *>(u"滑块条1"_s);
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);
        // Setting 5 while the slider is up is reported at once; 6 and 7 during the drag are not,
        // so the count stays at 1.
        rate->setValue(5);
        rate->setSliderDown(true);
        rate->setValue(6);
        rate->setValue(7);
        QCOMPARE(told.size(), 1);
        // Release reports 7, bringing the count to 2; the index change is only shown, so nothing
        // more is reported until button 1 applies English with rate 7.
        rate->setSliderDown(false);
        voices->setCurrentIndex(1);  // shown, not applied
        QCOMPARE(told.size(), 2);
        click(window, u"按钮1"_s);
        QCOMPARE(told, (QList<QVariantList>{{u"Chinese_(Mandarin,_latin_as_English)"_s, 5},
                                            {u"Chinese_(Mandarin,_latin_as_English)"_s, 7},
                                            {u"English_(Great_Britain)"_s, 7}}));

        // A second panel and engine stand for a later run that restores an earlier choice.
        FakeSpeech again;
        QWidget other;
        SpeechPanel kept(again, &other);
        kept.start();
        QSignalSpy keptTold(&kept, &SpeechPanel::voiceChosen);
        // choose() sets the voice and rate, moves the list to index 1, and selects the voice on
        // the engine, all without emitting voiceChosen.
        kept.choose(u"English_(Great_Britain)"_s, 7);
        QCOMPARE(kept.chosenVoice(), u"English_(Great_Britain)"_s);
        QCOMPARE(kept.rate(), 7);
        QCOMPARE(other.findChild<QComboBox *>(u"组合框1"_s)->currentIndex(), 1);
        QCOMPARE(again.calls.last(), u"select English_(Great_Britain)"_s);
        // An unknown voice and a rate off the slider are both ignored, and the earlier values
        // stay.
        kept.choose(u"Klingon"_s, 42);
        QCOMPARE(kept.chosenVoice(), u"English_(Great_Britain)"_s);
        QCOMPARE(kept.rate(), 7);
        QVERIFY(keptTold.isEmpty());
    }

    // Whatever is chosen by its Chinese name, the engine is asked for its own name.
    void chosenVoiceSelectsEngineName() {
        FakeSpeech speech;
        // The fake's voice list is replaced with five entries already in panel order, so list
        // index i matches speech.voices[i].
        speech.voices = {
            {u"Chinese_(Mandarin,_latin_as_English)"_s, u"cmn"_s},
            {u"Chinese_(Mandarin,_latin_as_Pinyin)"_s, u"cmn-latn-pinyin"_s},
            {u"Chinese_(Cantonese)"_s, u"yue"_s},
            {u"English_(America)"_s, u"en-us"_s},
            {u"Afrikaans"_s, u"af"_s},
        };
        QWidget window;
        SpeechPanel panel(speech, &window);
        panel.start();
        speech.calls.clear();
        auto *voices = window.findChild<QComboBox *>(u"组合框1"_s);
        QCOMPARE(voices->count(), speech.voices.size());
        QStringList selected;
        // Walking from the last index down means each step changes the current index away from the
        // 0 that start() set.
        for (int i = voices->count() - 1; i >= 0; --i) {
            voices->setCurrentIndex(i);
            click(window, u"按钮1"_s);
            selected.append(u"select "_s + speech.voices[i].engineName);
        }
        QCOMPARE(speech.calls, selected);
        QCOMPARE(voices->itemText(1), u"普通话（拉丁字母按拼音读）"_s);
    }

    // Every voice is named by its language in Chinese, with the variant where a language has
    // several; a language a newer espeak-ng may add is named by the engine.
    void shownNames_data() {
        QTest::addColumn<QString>("engineName");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Mandarin") << u"Chinese_(Mandarin,_latin_as_English)"_s << u"cmn"_s
                                  << u"普通话"_s;
        QTest::newRow("Mandarin, Pinyin")
            << u"Chinese_(Mandarin,_latin_as_Pinyin)"_s << u"cmn-latn-pinyin"_s
            << u"普通话（拉丁字母按拼音读）"_s;
        // The language code decides the name, whatever the engine calls the voice.
        QTest::newRow("Mandarin named zh-cmn") << u"Mandarin"_s << u"zh-cmn"_s << u"普通话"_s;
        QTest::newRow("Cantonese") << u"Chinese_(Cantonese)"_s << u"yue"_s << u"粤语"_s;
        QTest::newRow("Hakka") << u"Hakka_Chinese"_s << u"hak"_s << u"客家话"_s;
        QTest::newRow("Min Nan") << u"Min_Nan"_s << u"nan"_s << u"闽南语"_s;
        QTest::newRow("other Chinese") << u"Chinese"_s << u"zh"_s << u"中文"_s;
        QTest::newRow("Chinese in capitals, by its language")
            << u"Chinese_(Taiwan)"_s << u"zh-TW"_s << u"中文"_s;
        QTest::newRow("English") << u"English"_s << u"en"_s << u"英语"_s;
        QTest::newRow("Great Britain")
            << u"English_(Great_Britain)"_s << u"en-gb"_s << u"英语（英国）"_s;
        QTest::newRow("Received Pronunciation")
            << u"English_(Received_Pronunciation)"_s << u"en-gb-x-rp"_s << u"英语（标准英音）"_s;
        QTest::newRow("America") << u"English_(America)"_s << u"en-us"_s << u"英语（美国）"_s;
        QTest::newRow("New York City")
            << u"English_(America,_New_York_City)"_s << u"en-us-nyc"_s << u"英语（美国纽约）"_s;
        QTest::newRow("Afrikaans") << u"Afrikaans"_s << u"af"_s << u"南非荷兰语"_s;
        QTest::newRow("French of Belgium")
            << u"French_(Belgium)"_s << u"fr-be"_s << u"法语（比利时）"_s;
        // An unlisted variant falls back to the name of its base language, "chr".
        QTest::newRow("a variant not listed, by its language")
            << u"Cherokee_"_s << u"chr-US-Qaaa-x-west"_s << u"切罗基语"_s;
        // An unknown language shows the engine name unchanged.
        QTest::newRow("Zhuang, not known here") << u"Zhuang"_s << u"zha"_s << u"Zhuang"_s;
        // With no language given, underscores become spaces.
        QTest::newRow("no language") << u"Mystery_voice"_s << QString() << u"Mystery voice"_s;
    }
    void shownNames() {
        QFETCH(QString, engineName);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        QCOMPARE(Voices::shownName({engineName, language}), shown);
    }

    // Mandarin first, the other Chinese next, the rest in the engine's order; a voice whose
    // name would repeat one listed before is left out.
    void voiceOrder() {
        // Trace: the cmn voice leads, then Cantonese and the Pinyin voice follow in engine order,
        // then Afrikaans and English. The second Afrikaans and the Jyutping Cantonese are dropped
        // because their shown names repeat earlier ones.
        const QList<Voices::Voice> engine = {
            {u"Afrikaans"_s, u"af"_s},
            {u"Chinese_(Cantonese)"_s, u"yue"_s},
            {u"Chinese_(Mandarin,_latin_as_English)"_s, u"cmn"_s},
            {u"English_(Great_Britain)"_s, u"en-gb"_s},
            {u"Chinese_Mandarin_latin_as_Pinyin"_s, u"cmn-latn-pinyin"_s},
            {u"Afrikaans"_s, u"af"_s},
            {u"Chinese_(Cantonese,_latin_as_Jyutping)"_s, u"yue"_s},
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
        // The rows pin the slider's mapping: 0→175, 2→230, 5→313 and 10→450 words per minute, with
        // positions outside 0 to 10 clamped to the ends.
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
    // Clicks a push button found by object name in the window; a wrong name yields a null widget.
    static void click(QWidget &window, const QString &name) {
        QTest::mouseClick(window.findChild<QPushButton *>(name), Qt::LeftButton);
    }
};

QTEST_MAIN(TestSpeechPanel)
#include "tst_speechpanel.moc"
