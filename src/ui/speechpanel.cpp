/*
 * Creates the text-to-speech controls as children of a given window at fixed positions and drives
 * a SpeechEngine held by reference. start() fills the voice list from the engine and selects the
 * first item. choose() restores a saved voice and rate without emitting a signal. After that, the
 * 语音库 button and the rate slider report choices through voiceChosen, and m_toldRate keeps an
 * unchanged rate from being reported twice. readText() applies the slider's rate, sends the box's
 * text to the engine and emits readingStarted.
 */
#include "speechpanel.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "speech/speechengine.h"
#include "speech/voices.h"

using namespace Qt::Literals::StringLiterals;

// The panel itself is owned by the window, and each control is parented to the window, so they are
// all deleted with it. moveRight() shifts the controls together as a group.
SpeechPanel::SpeechPanel(SpeechEngine &engine, QWidget *window)
    : QObject(window),
      m_engine(engine),
      m_text(new QPlainTextEdit(window)),
      m_voices(new QComboBox(window)),
      m_voiceButton(new QPushButton(u"语音库"_s, window)),
      m_readButton(new QPushButton(u"读文本"_s, window)),
      m_stopButton(new QPushButton(u"停止朗读"_s, window)),
      m_rate(new QSlider(Qt::Horizontal, window)),
      m_rateLabel(new QLabel(u"语速"_s, window)) {
    m_text->setObjectName(u"文本转语音编辑框"_s);
    m_text->setGeometry(520, 64, 296, 184);
    // Tab goes on to the voice list; a reading needs no tab characters.
    m_text->setTabChangesFocus(true);
    m_voices->setObjectName(u"组合框1"_s);
    m_voices->setGeometry(520, 256, 240, 20);
    m_voiceButton->setObjectName(u"按钮1"_s);
    m_voiceButton->setGeometry(768, 256, 64, 24);
    m_readButton->setObjectName(u"按钮2"_s);
    m_readButton->setGeometry(568, 288, 80, 32);
    m_stopButton->setObjectName(u"按钮3"_s);
    m_stopButton->setGeometry(664, 288, 80, 32);
    connect(m_voiceButton, &QPushButton::clicked, this, &SpeechPanel::applyChosenVoice);
    connect(m_readButton, &QPushButton::clicked, this, &SpeechPanel::readText);
    connect(m_stopButton, &QPushButton::clicked, this, &SpeechPanel::stopReading);
    // A drag is told once it is let go: the choice is written to the settings file.
    connect(m_rate, &QSlider::valueChanged, this, [this] {
        // During a drag, valueChanged fires at every step while the slider is down. Those steps
        // are skipped, and sliderReleased reports the result once. Keyboard and page steps report
        // at once.
        if (!m_rate->isSliderDown()) tellChoice();
    });
    connect(m_rate, &QSlider::sliderReleased, this, &SpeechPanel::tellChoice);

    m_rate->setObjectName(u"滑块条1"_s);
    m_rate->setGeometry(528, 328, 232, 40);
    m_rate->setRange(0, 10);
    // The starting rate is 2 on the 0–10 scale.
    m_rate->setValue(2);
    m_rate->setPageStep(1);
    m_rate->setTickPosition(QSlider::TicksBelow);
    m_rate->setTickInterval(1);

    m_rateLabel->setObjectName(u"标签3"_s);
    m_rateLabel->setGeometry(760, 326, 56, 32);
    m_rateLabel->setAlignment(Qt::AlignCenter);
    QFont songFont;
    songFont.setFamilies({u"SimSun"_s, u"宋体"_s, u"Noto Serif CJK SC"_s});
    songFont.setPixelSize(14);
    m_rateLabel->setFont(songFont);
}

void SpeechPanel::start() {
    // The list shows Chinese names; each item keeps the engine's name, which is what selects.
    if (m_engine.IsReady()) {
        for (const Voices::Voice &voice : m_engine.ListVoices()) {
            m_voices->addItem(Voices::shownName(voice), voice.engineName);
        }
    }
    m_voices->setCurrentIndex(0);
    m_chosenVoice = m_voices->itemData(0).toString();
    m_engine.SelectVoice(m_chosenVoice);
    // Records the starting rate as already told, so tellChoice() sends nothing until the rate
    // really changes.
    m_toldRate = m_rate->value();
}

void SpeechPanel::choose(const QString &engineName, int rate) {
    // The voice is matched by the engine name stored as item data. An unknown name leaves the
    // current voice unchanged, and a rate outside the slider's range leaves the slider unchanged.
    const int index = m_voices->findData(engineName);
    if (index >= 0) {
        m_voices->setCurrentIndex(index);
        m_chosenVoice = engineName;
        m_engine.SelectVoice(engineName);
    }
    if (rate >= m_rate->minimum() && rate <= m_rate->maximum()) {
        // Blocked so that restoring a saved rate is not reported back as a new choice.
        const QSignalBlocker quiet(m_rate);
        m_rate->setValue(rate);
    }
    m_toldRate = m_rate->value();
}

int SpeechPanel::rate() const { return m_rate->value(); }

void SpeechPanel::tellChoice() {
    // For example, with a told rate of 2, a drag to 5 and back to 2 before release emits nothing.
    if (m_rate->value() == m_toldRate) return;
    m_toldRate = m_rate->value();
    Q_EMIT voiceChosen(m_chosenVoice, m_toldRate);
}

void SpeechPanel::moveRight(int dx) {
    for (QWidget *control : controls()) control->move(control->pos() + QPoint(dx, 0));
}

QList<QWidget *> SpeechPanel::controls() const {
    return {m_text, m_voices, m_voiceButton, m_readButton, m_stopButton, m_rate, m_rateLabel};
}

QWidget *SpeechPanel::textBox() const { return m_text; }

void SpeechPanel::applyChosenVoice() {
    // This emits on every press, even when neither the voice nor the rate changed, unlike
    // tellChoice().
    m_chosenVoice = m_voices->currentData().toString();
    m_engine.SelectVoice(m_chosenVoice);
    m_toldRate = m_rate->value();
    Q_EMIT voiceChosen(m_chosenVoice, m_toldRate);
}

void SpeechPanel::readText() {
    // The rate is read here only: moving the slider during a reading changes the next one.
    m_engine.SetRate(m_rate->value());
    m_engine.Speak(m_text->toPlainText());
    Q_EMIT readingStarted(m_text->toPlainText());
}

void SpeechPanel::stopReading() { m_engine.Stop(); }
