#include "compactaboutwindow.h"

#include <QLabel>

#include "ui/aboutwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The instructions label ends at x 504 and y 224, the autostart box below it at y 256.
constexpr QSize kClientSize(520, 268);

/// The largest font, from the window's own size down, at which the wrapped text fits the
/// label: the instructions must be read whole.
QFont fittingFont(const QFont &base, const QString &text, const QSize &box) {
    QFont font = base;
    for (int pixels = qMax(QFontInfo(base).pixelSize(), 8); pixels >= 8; --pixels) {
        font.setPixelSize(pixels);
        const QRect needed =
            QFontMetrics(font).boundingRect(QRect(QPoint(), box), Qt::TextWordWrap, text);
        if (needed.height() <= box.height() && needed.width() <= box.width()) break;
    }
    return font;
}

}  // namespace

CompactAboutWindow::CompactAboutWindow(const Services &services, QWidget *parent)
    : QDialog(parent) {
    setObjectName(u"AboutWindow"_s);
    setWindowTitle(u"版权说明"_s);
    setFixedSize(kClientSize);

    makeAlarmClockPicture(this, QRect(24, 24, 160, 144));
    makeContactLabel(this, QRect(32, 182, 152, 40));

    const QString text = QString::fromUtf8(instructionsAsset(u"instructions-compact.txt"_s))
                             .replace(u"\r\n"_s, u"\n"_s);
    auto *instructions = new QLabel(text, this);
    instructions->setObjectName(u"标签1"_s);
    instructions->setGeometry(200, 16, 304, 208);
    instructions->setWordWrap(true);
    instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    instructions->setFont(fittingFont(font(), text, instructions->size()));

    makeAutostartBox(this, QRect(200, 232, 160, 24), *services.autostart, *services.dialogs);
}
