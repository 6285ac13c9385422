/*
 * Builds the about dialog, along with the helpers other about windows share: a picture rendered
 * from an SVG resource at the screen's pixel ratio, the contact text, the autostart check box, and
 * the instructions text. The instructions text is the version line followed by a resource file.
 * Every control sits at fixed coordinates inside a fixed-size client area. Pressing the
 * instructions button rebuilds the same bytes the hidden label shows, replaces the file in the run
 * directory with them, then asks the services to open it. Each failure is reported through the
 * operator dialogs and ends the press there.
 */
#include "aboutwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

#include "editing/operatordialogs.h"
#include "files/safefile.h"
#include "launch/autostart.h"
#include "launch/buildinfo.h"
#include "schedule/edition.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The version line and the windows' controls end at x 448 and y 230.
constexpr QSize kClientSize(464, 242);

}  // namespace

// A missing resource or one that fails to open yields empty bytes, so the instructions then hold
// only the version line and the blank line after it.
QByteArray instructionsAsset(const QString &name) {
    QFile file(u":/assets/"_s + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QLabel *makeAlarmClockPicture(QWidget *parent, const QRect &geometry) {
    auto *picture = new QLabel(parent);
    picture->setObjectName(u"图片框1"_s);
    picture->setGeometry(geometry);
    picture->setAlignment(Qt::AlignCenter);

    QSvgRenderer renderer(u":/assets/alarmclock.svg"_s);
    // The pixmap is allocated in device pixels but tagged with the ratio, so it shows at the
    // logical size and stays sharp; a fit of 144x144 at ratio 2 becomes 288x288 device pixels.
    const qreal ratio = parent->devicePixelRatioF();
    QSize size = renderer.defaultSize().scaled(geometry.size(), Qt::KeepAspectRatio);
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before the clock is
    // drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Painting must be finished before the pixmap is handed to the label.
    painter.end();
    picture->setPixmap(pixmap);
    return picture;
}

QLabel *makeContactLabel(QWidget *parent, const QRect &geometry) {
    auto *contact =
        new QLabel(u"Quillmere 校园定时播音\n开源项目，可自由使用\n问题请到项目仓库反馈"_s, parent);
    contact->setObjectName(u"标签2"_s);
    contact->setGeometry(geometry);
    contact->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Three lines must fit in 40 pixels, and CJK fonts space their lines widely.
    QFont font = contact->font();
    font.setPixelSize(9);
    contact->setFont(font);
    return contact;
}

QCheckBox *makeAutostartBox(QWidget *parent, const QRect &geometry, Autostart &autostart,
                            OperatorDialogs &dialogs) {
    auto *box = new QCheckBox(u"开机自动启动"_s, parent);
    box->setObjectName(u"开机启动1"_s);
    box->setGeometry(geometry);
    // The box shows the entry's state only as it is when the box is built; it is not read again
    // later.
    box->setChecked(autostart.isEnabled());
    // clicked, not toggled: setting the box back after a failure must not write again.
    QObject::connect(box, &QCheckBox::clicked, parent, [box, &autostart, &dialogs](bool on) {
        const Autostart::Result result = autostart.setEnabled(on);
        if (result.done) return;
        box->setChecked(!on);
        dialogs.reportError(
            box->window(), u"开机自动启动"_s,
            (on ? u"没有设置成开机自动启动，自动启动文件没有写成：\n%1\n\n原因：%2"_s
                : u"没有取消开机自动启动，自动启动文件没有删掉：\n%1\n\n原因：%2"_s)
                .arg(autostart.entryPath(), result.reason));
    });
    return box;
}

QString aboutTitle(const Edition &edition) { return u"关于 "_s + edition.productName; }

QByteArray instructionsWithVersion(const Edition &edition, const QString &assetName) {
    // The version line, CR LF twice (one empty line), then the resource bytes unchanged.
    return BuildInfo::versionLine(edition.productName).toUtf8() + "\r\n\r\n" +
           instructionsAsset(assetName);
}

QByteArray AboutWindow::instructionsBytes() {
    // Always the full edition's text and asset, whatever edition the program runs.
    return instructionsWithVersion(Edition::full(), u"instructions.txt"_s);
}

AboutWindow::AboutWindow(const Services &services, QWidget *parent)
    : QDialog(parent), m_services(services) {
    setObjectName(u"AboutWindow"_s);
    setWindowTitle(aboutTitle(Edition::full()));
    setFixedSize(kClientSize);

    makeAlarmClockPicture(this, QRect(24, 24, 160, 144));
    makeContactLabel(this, QRect(32, 182, 152, 40));

    auto *version = new QLabel(BuildInfo::versionLine(Edition::full().productName), this);
    version->setObjectName(u"标签3"_s);
    version->setGeometry(208, 16, 240, 24);

    // Outside the visible area: it holds the text that the button writes.
    auto *instructions = new QLabel(QString::fromUtf8(instructionsBytes()), this);
    instructions->setObjectName(u"标签1"_s);
    // The negative x places the label left of the window's client area, where it is never drawn on
    // screen.
    instructions->setGeometry(-512, 16, 304, 208);

    auto *button = new QPushButton(u"操作说明"_s, this);
    button->setObjectName(u"按钮1"_s);
    button->setGeometry(376, 202, 72, 28);
    connect(button, &QPushButton::clicked, this, &AboutWindow::writeAndOpenInstructions);

    // Left of the button, under the free space below the version line.
    makeAutostartBox(this, QRect(208, 204, 160, 24), *m_services.autostart, *m_services.dialogs);
}

void AboutWindow::writeAndOpenInstructions() {
    const QString path = m_services.runDirectory() + u"/readme.txt"_s;
    // The whole byte block replaces any earlier file; when the write fails, its reason goes into
    // the report and nothing is opened.
    const SafeFile::WriteResult written = SafeFile::replace(path, instructionsBytes());
    if (!written.ok) {
        m_services.dialogs->reportError(
            this, u"无法写入操作说明"_s,
            u"操作说明文件没有写成：\n%1\n\n原因：%2"_s.arg(path, written.reason));
        return;
    }
    // The path is in the message so the operator can open the written file by hand.
    if (!m_services.openFile(path)) {
        m_services.dialogs->reportError(
            this, u"无法打开操作说明"_s,
            u"没有找到打开文本文件的程序。操作说明已写在：\n%1"_s.arg(path));
    }
}
