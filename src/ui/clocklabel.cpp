/*
 * Draws the label's text one character at a time from cached per-character pixmaps instead of
 * letting QLabel paint it. m_glyphs maps each character to its pixmap. It is cleared when the
 * device pixel ratio, font, palette or style changes, so every glyph is redrawn at the new look.
 * paintEvent first adds up the glyphs' widths to place the row, then draws them left to right.
 */
#include "clocklabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

void ClockLabel::paintEvent(QPaintEvent *) {
    // A new ratio, for example on another screen, would otherwise reuse pixmaps rendered at the
    // old scale.
    if (devicePixelRatioF() != m_glyphsRatio) {
        m_glyphs.clear();
        m_glyphsRatio = devicePixelRatioF();
    }
    const QString shown = text();
    qreal width = 0;
    qreal height = 0;
    for (const QChar character : shown) {
        const QSizeF size = glyph(character).deviceIndependentSize();
        width += size.width();
        height = std::max(height, size.height());
    }
    QPainter painter(this);
    const QRectF area = contentsRect();
    qreal left = area.left();  // as a label places its text
    // Horizontal centring and right alignment are honoured; vertically the row is always centred.
    if (alignment() & Qt::AlignHCenter) left += (area.width() - width) / 2;
    if (alignment() & Qt::AlignRight) left += area.width() - width;
    QPointF at(left, area.top() + (area.height() - height) / 2);
    for (const QChar character : shown) {
        const QPixmap &picture = glyph(character);
        painter.drawPixmap(at, picture);
        at.rx() += picture.deviceIndependentSize().width();
    }
}

void ClockLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        m_glyphs.clear();
    }
    QLabel::changeEvent(event);
}

const QPixmap &ClockLabel::glyph(QChar character) {
    auto found = m_glyphs.find(character);
    if (found != m_glyphs.end()) return *found;
    const QFontMetricsF metrics(font());
    // Each glyph is its character's advance wide and a full font height tall, so widths add up to
    // the text's width. The 1×1 minimum keeps zero-width characters from making a null pixmap.
    const QSizeF size(metrics.horizontalAdvance(character), metrics.height());
    QPixmap picture((size * m_glyphsRatio).toSize().expandedTo(QSize(1, 1)));
    picture.setDevicePixelRatio(m_glyphsRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // The text is drawn on its baseline, one ascent below the pixmap's top.
    painter.drawText(QPointF(0, metrics.ascent()), QString(character));
    painter.end();
    return *m_glyphs.insert(character, picture);
}
