#pragma once

#include <QObject>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QWidget;

/// The text-to-speech panel on the right of the main window: the text to read, the voice
/// list, the rate slider and the read and stop buttons. Its controls are children of the
/// window, placed at fixed positions like every control there.
class SpeechPanel : public QObject {
    Q_OBJECT

public:
    explicit SpeechPanel(QWidget *window);

    /// The start-up step of the panel, run before the schedule table is laid out.
    void Start();

private:
    QPlainTextEdit *m_text;
    QComboBox *m_voices;
    QPushButton *m_voiceButton;
    QPushButton *m_readButton;
    QPushButton *m_stopButton;
    QSlider *m_rate;
    QLabel *m_rateLabel;
};
