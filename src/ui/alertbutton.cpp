#include "alertbutton.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Red with white text to start one; while one sounds, white with red text and a red frame, so
// the button plainly changed its meaning. The focus gets a dark frame, as the style's focus
// rectangle is gone with a style sheet.
const QString kStartStyle =
    u"QPushButton { background-color: #c62828; color: white; font-weight: bold;"
    u" border: 1px solid #8e1b1b; border-radius: 4px; padding: 2px 6px; }"
    u"QPushButton:hover { background-color: #d32f2f; }"
    u"QPushButton:pressed { background-color: #a31f1f; }"
    u"QPushButton:focus { border: 2px solid #3a0a0a; }"
    u"QPushButton:disabled { background-color: #d9a3a3; color: #f5f5f5; }"_s;
const QString kEndStyle =
    u"QPushButton { background-color: #fff3f3; color: #b71c1c; font-weight: bold;"
    u" border: 2px solid #c62828; border-radius: 4px; padding: 2px 6px; }"
    u"QPushButton:hover { background-color: #ffe3e3; }"
    u"QPushButton:pressed { background-color: #f8c8c8; }"
    u"QPushButton:focus { border: 3px solid #8e1b1b; }"_s;

}  // namespace

QKeySequence AlertButton::key() { return QKeySequence(Qt::Key_F12); }

AlertButton::AlertButton(QWidget *parent) : QPushButton(parent) {
    setObjectName(u"紧急广播按钮"_s);
    setAutoDefault(false);
    m_sounding = true;  // so that the call below sets everything
    setSounding(false);
}

void AlertButton::setSounding(bool sounding) {
    if (sounding == m_sounding) return;
    m_sounding = sounding;
    const QString keyText = key().toString(QKeySequence::NativeText);
    setText(sounding ? u"结束紧急广播"_s : u"紧急广播"_s);
    // A new caption sets the button's key from its mnemonic (none here): set again after it.
    setShortcut(key());
    setToolTip(sounding ? u"结束紧急广播：日程从下一秒起照常响铃（%1）"_s.arg(keyText)
                        : u"开始紧急广播：停止正在播放的铃声，暂停日程，直到结束广播（%1）"_s.arg(
                              keyText));
    setStyleSheet(sounding ? kEndStyle : kStartStyle);
}
