/*
 * Puts the emergency broadcast on a window's button. A press either lets the operator choose a
 * kind, confirm it and start it on the station's alerts, or confirm and stop the alert that
 * sounds. The button's look follows the station's activeChanged signal, so an alert started or
 * ended elsewhere shows on it too. Because the window may be gone when a dialog returns, a guarded
 * pointer to it is checked after each dialog. The station's alert state is read again before it is
 * acted on.
 */
#include "emergencybroadcast.h"

#include <QPointer>

#include "schedule/alertkinds.h"
#include "station/alertcontrol.h"
#include "station/station.h"
#include "ui/alertbutton.h"
#include "ui/keptfolders.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"紧急广播"_s;

// What a kind sounds, where and how long, for the chooser.
QString offered(const AlertKind &kind, bool zones) {
    QString text = kind.describe();
    if (zones) {
        // A zones value of exactly the left or exactly the right side names that side. Any other
        // value, the empty one included, is shown as both.
        text += kind.zones == u"左,"_s   ? u" · 左"_s
                : kind.zones == u"右,"_s ? u" · 右"_s
                                         : u" · 左右"_s;
    }
    // An alert that sounds until ended shows that; any other shows its number of plays.
    text += kind.untilEnded() ? u" · 直到结束"_s : u" · 播放 %1 次"_s.arg(kind.plays);
    return text;
}

}  // namespace

EmergencyBroadcast::EmergencyBroadcast(AlertButton &button, Station &station,
                                       OperatorDialogs &dialogs, bool speaks, QWidget *window)
    : QObject(window),
      m_button(button),
      m_station(station),
      m_dialogs(dialogs),
      m_speaks(speaks),
      m_window(window) {
    connect(&m_button, &AlertButton::clicked, this, &EmergencyBroadcast::press);
    connect(&m_station.alerts(), &AlertControl::activeChanged, this, &EmergencyBroadcast::follow);
    // Run once here so that the button already matches an alert that sounds when the window is
    // built.
    follow();
}

void EmergencyBroadcast::follow() { m_button.setSounding(m_station.alerts().active().has_value()); }

void EmergencyBroadcast::press() {
    // Decided by the station's state at the press, not by how the button looks.
    if (m_station.alerts().active()) {
        end();
    } else {
        begin();
    }
}

QList<AlertOffer> EmergencyBroadcast::offers() const {
    QList<AlertOffer> offers;
    for (const AlertKind &kind : m_station.alerts().kinds()) {
        // Only text kinds are greyed, and only when the program cannot speak; an empty reason
        // leaves a kind available.
        offers.append({.name = kind.name,
                       .described = offered(kind, m_station.edition().zones),
                       .unavailable = !m_speaks && kind.sound == AlertKind::Sound::Text
                                          ? u"本程序不能朗读文字"_s
                                          : QString()});
    }
    return offers;
}

void EmergencyBroadcast::begin() {
    const QPointer<QWidget> window(m_window);
    // Editing the kinds comes back here, so the chooser reopens with offers rebuilt from the kinds
    // as now saved.
    for (;;) {
        const AlertChoice choice = m_dialogs.chooseAlert(m_window, offers());
        // The window may have been destroyed while the chooser was open; the guarded pointer is
        // then null and nothing more is shown on it.
        if (!window) return;
        switch (choice.action) {
            case AlertChoice::Action::Cancel:
                return;
            case AlertChoice::Action::EditKinds:
                editKinds();
                if (!window) return;
                continue;
            case AlertChoice::Action::Start:
                break;
        }
        // Another may have begun while the chooser was open (the campus): this one replaces it.
        const std::optional<ActiveAlert> &sounding = m_station.alerts().active();
        const QString replacing =
            sounding ? u"正在广播的“%1”会被替换。"_s.arg(sounding->kind.name) : QString();
        if (!m_dialogs.confirm(
                m_window, kTitle,
                u"开始紧急广播“%1”？\n这会停止正在播放的铃声，并暂停日程，直到结束广播。%2"_s.arg(
                    choice.name, replacing))) {
            return;
        }
        if (!window) return;
        // An empty reason means the alert started; any other text is reported as the reason.
        const QString why = m_station.alerts().start(choice.name, AlertControl::byWindow());
        if (!why.isEmpty()) {
            m_dialogs.reportError(m_window, u"紧急广播没有开始"_s,
                                  u"紧急广播“%1”没有开始：%2"_s.arg(choice.name, why));
        }
        return;
    }
}

void EmergencyBroadcast::end() {
    // Reached only from press when an alert is active, so the value is there at this point.
    const QString name = m_station.alerts().active()->kind.name;
    if (!m_dialogs.confirm(m_window, kTitle,
                           u"结束紧急广播“%1”？\n日程从下一秒起照常响铃。"_s.arg(name))) {
        return;
    }
    // It may have ended by itself while the question was open: then nothing is left to end.
    if (!m_station.alerts().active()) return;
    const QString why = m_station.alerts().stop(AlertControl::byWindow());
    if (!why.isEmpty()) m_dialogs.reportError(m_window, u"紧急广播没有结束"_s, why);
}

void EmergencyBroadcast::editKinds() {
    AlertControl &alerts = m_station.alerts();
    // The note appears only when the kinds file could not be read; the dialog then edits the
    // built-in kinds.
    const QString problem =
        alerts.kindsProblem().isEmpty()
            ? QString()
            : u"紧急广播的设置文件 %1 无法读取：%2\n下面是内置的紧急广播。保存后写入新的文件，"
              u"原来的文件保留在它旁边。"_s.arg(alerts.kindsPath(), alerts.kindsProblem());
    const KeptFolders folders(m_station.folder(), m_station.edition().settingsFile());
    const FileDialogSettings musicDialog{u"选择紧急广播的音乐文件"_s,
                                         m_station.edition().musicFilter,
                                         folders.folder(KeptFolders::Kind::Music)};
    const QPointer<QWidget> window(m_window);
    QList<AlertKind> kinds = alerts.kinds();
    for (;;) {
        const std::optional<QList<AlertKind>> edited = m_dialogs.editAlertKinds(
            m_window, kinds, problem, musicDialog, m_station.edition().zones);
        // A cancelled dialog or a window that has gone ends the edit with nothing saved.
        if (!edited || !window) return;
        const QString why = alerts.saveKinds(*edited);
        if (why.isEmpty()) return;
        m_dialogs.reportError(
            m_window, u"紧急广播没有保存"_s,
            u"紧急广播的设置没有保存：%1\n\n修改都还在，可以改正后再保存。"_s.arg(why));
        if (!window) return;
        // Nothing typed is lost: the dialog opens again on the edits.
        kinds = *edited;
    }
}
