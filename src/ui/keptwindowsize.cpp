#include "keptwindowsize.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "ui/settingsfile.h"

using namespace Qt::Literals::StringLiterals;

namespace KeptWindowSize {

namespace {

const QString kGroup = u"window"_s;
// A drag resizes the window many times a second: its size is written once it rests.
constexpr int kRestMs = 500;

// Watches the window's size and writes it when it rests, and at closing.
class SizeKeeper : public QObject {
public:
    SizeKeeper(QWidget &window, std::function<QString()> path, QSize kept)
        : QObject(&window), m_window(window), m_path(std::move(path)), m_written(kept) {
        m_rest.setSingleShot(true);
        m_rest.setInterval(kRestMs);
        connect(&m_rest, &QTimer::timeout, this, &SizeKeeper::write);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != &m_window) return false;
        if (event->type() == QEvent::Resize && m_window.isVisible()) m_rest.start();
        if (event->type() == QEvent::Close && m_rest.isActive()) write();
        return false;
    }

private:
    void write() {
        m_rest.stop();
        if (m_window.windowState() &
            (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            return;
        }
        const QSize size = m_window.size();
        if (size == m_written) return;
        SettingsFile::writeGroup(m_path(), kGroup,
                                 {{u"width"_s, QString::number(size.width())},
                                  {u"height"_s, QString::number(size.height())}});
        m_written = size;
    }

    QWidget &m_window;
    std::function<QString()> m_path;
    QSize m_written;
    QTimer m_rest;
};

}  // namespace

void keep(QWidget &window, std::function<QString()> folder, const QString &fileName) {
    auto path = [folder = std::move(folder), fileName]() -> QString {
        return folder() + u'/' + fileName;
    };
    bool isWidth = false;
    bool isHeight = false;
    QSize kept;
    for (const auto &[key, value] : SettingsFile::readGroup(path(), kGroup)) {
        if (key == u"width"_s) kept.setWidth(value.toInt(&isWidth));
        if (key == u"height"_s) kept.setHeight(value.toInt(&isHeight));
    }
    // A size written at a smaller font, or edited by hand, is held to what the controls need.
    if (isWidth && isHeight) window.resize(kept.expandedTo(window.minimumSize()));
    new SizeKeeper(window, std::move(path), window.size());
}

}  // namespace KeptWindowSize
