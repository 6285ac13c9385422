#include "compactaboutwindow.h"

#include <QLabel>
#include <QScrollArea>

#include "schedule/edition.h"
#include "ui/aboutwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The instructions end at x 504 and y 224, the autostart box below them at y 256.
constexpr QSize kClientSize(520, 268);

}  // namespace

CompactAboutWindow::CompactAboutWindow(const Services &services, QWidget *parent)
    : QDialog(parent) {
    const Edition &edition = Edition::compact();
    setObjectName(u"AboutWindow"_s);
    setWindowTitle(aboutTitle(edition));
    setFixedSize(kClientSize);

    makeAlarmClockPicture(this, QRect(24, 24, 160, 144));
    makeContactLabel(this, QRect(32, 182, 152, 40));

    // At the window's own font, whole, and scrolled where it runs longer than its place.
    const QString text =
        QString::fromUtf8(instructionsWithVersion(edition, u"instructions-compact.txt"_s))
            .replace(u"\r\n"_s, u"\n"_s);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"说明滚动区"_s);
    scroll->setGeometry(200, 16, 304, 208);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *instructions = new QLabel(text);
    instructions->setObjectName(u"标签1"_s);
    instructions->setWordWrap(true);
    instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
    instructions->setMargin(4);
    scroll->setWidget(instructions);

    makeAutostartBox(this, QRect(200, 232, 160, 24), *services.autostart, *services.dialogs);
}
