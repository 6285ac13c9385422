#pragma once

#include <QList>
#include <QObject>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QWidget;
class SpeechEngine;

/// The text-to-speech panel on the right of the main window: the text to read, the voice
/// list, the rate slider and the read and stop buttons. Its controls are children of the
/// window, placed at fixed positions like every control there.
class SpeechPanel : public QObject {
    Q_OBJECT

public:
    SpeechPanel(SpeechEngine &engine, QWidget *window);

    /// The start-up step: lists the engine's voices once and makes the first one current.
    void start();
    /// Makes the voice of that engine name current and applies it, when the list has it, and
    /// puts the slider at `rate` (0 to 10): a choice kept from an earlier run. Says nothing.
    void choose(const QString &engineName, int rate);
    /// The voice applied last ("语音库", or the first at the start) and the slider's rate: what
    /// the schedule's texts are read with.
    QString chosenVoice() const { return m_chosenVoice; }
    int rate() const;
    /// Moves every control of the panel right by `dx` pixels (the table beside it widened).
    void moveRight(int dx);
    /// The panel's controls, for the window to place as it grows.
    QList<QWidget *> controls() const;
    /// The text to read, the one control that can take more room.
    QWidget *textBox() const;

    /// "语音库": the voice chosen in the list becomes the engine's voice.
    void applyChosenVoice();
    /// "读文本": reads the text at the slider's rate.
    void readText();
    /// "停止朗读".
    void stopReading();

Q_SIGNALS:
    /// "读文本" handed the text to the engine.
    void readingStarted(const QString &text);
    /// The operator applied a voice or let go of the rate slider at a new rate.
    void voiceChosen(const QString &engineName, int rate);

private:
    SpeechEngine &m_engine;
    QPlainTextEdit *m_text;
    QComboBox *m_voices;
    QPushButton *m_voiceButton;
    QPushButton *m_readButton;
    QPushButton *m_stopButton;
    QSlider *m_rate;
    QLabel *m_rateLabel;
    QString m_chosenVoice;
    int m_toldRate = -1;  // the rate voiceChosen told last
    void tellChoice();
};
