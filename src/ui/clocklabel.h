#pragma once

#include <QHash>
#include <QLabel>
#include <QPixmap>

/// A label for the time of day, which changes every second all day: it draws each character
/// from a picture made once, instead of laying out and rasterising the text at every change,
/// which was most of what the idle program cost. Meant for short texts of few characters
/// (digits and colons); the text is on one line, placed across as the alignment says.
class ClockLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QPixmap &glyph(QChar character);

    QHash<QChar, QPixmap> m_glyphs;
    qreal m_glyphsRatio = 0;  // the device pixel ratio the pictures were made for
};
