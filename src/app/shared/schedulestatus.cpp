/*
 * Keeps the status line in step with the station. The constructor wires the runner, station, alert
 * control and status line to the private handlers. start paints everything once, and show then
 * runs on each runner timeShown tick. On each tick it refreshes the clock sync state, the alert
 * time, today's calendar kind when the date changes, the next bell and what plays. m_dayShown
 * caches the date last described, so handlers that change the calendar clear it to make show
 * describe today again. m_calendarDamaged is set by a rejected calendar and cleared by a good read
 * or a successful save; while it is set, rest-today is disabled and openCalendar asks before
 * overwriting.
 */
#include "schedulestatus.h"

#include <QFileInfo>
#include <QTimer>

#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "playback/clock.h"
#include "playback/nextbell.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
#include "station/alertcontrol.h"
#include "station/station.h"
#include "ui/calendarwindow.h"
#include "ui/keptfolders.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

// m_nextBell is parented to this object and goes with it, and this object is parented to the
// window. start must still hand m_nextBell the calendar before show is of use.
ScheduleStatus::ScheduleStatus(StatusLine &line, Station &station, OperatorDialogs &dialogs,
                               QWidget *window)
    : QObject(window),
      m_line(line),
      m_station(station),
      m_dialogs(dialogs),
      m_window(window),
      m_nextBell(new NextBellText(station.table(), this)) {
    ScheduleTable &table = station.table();
    ScheduleRunner &runner = station.runner();
    connect(&m_line, &StatusLine::restTodayClicked, this, &ScheduleStatus::setRestToday);
    connect(&m_line, &StatusLine::calendarRequested, this, &ScheduleStatus::openCalendar);
    connect(&runner, &ScheduleRunner::timeShown, this, &ScheduleStatus::show);
    // rowFailed has two receivers: the table marks the row, and the lambda below puts the row
    // number and reason on the line.
    connect(&runner, &ScheduleRunner::rowFailed, &table, &ScheduleTable::setRowFailure);
    connect(&runner, &ScheduleRunner::rowFailed, this, [this](int row, const QString &reason) {
        m_line.setStartProblem(u"第%1行没有响：%2"_s.arg(row).arg(reason));
    });
    // A start heard since says that the sound works again; the row stays marked.
    connect(&runner, &ScheduleRunner::rowHeard, this, [this, &table](int row) {
        table.setRowFailure(row, {});
        m_line.setStartProblem({});
    });
    // Nothing of the calendar is held unsaved here, since the calendar window saves at once:
    // what another program writes is followed as the station reads it.
    connect(&runner, &ScheduleRunner::playingChanged, this, &ScheduleStatus::showPlaying);
    connect(&station, &Station::scheduleDamageChanged, this, &ScheduleStatus::showScheduleDamage);
    // A fresh read and a removed file both count as good: the problem box closes and the display
    // follows the calendar now held.
    connect(&station, &Station::calendarRead, this, &ScheduleStatus::calendarGood);
    connect(&station, &Station::calendarRemoved, this, &ScheduleStatus::calendarGood);
    connect(&station, &Station::calendarRejected, this, &ScheduleStatus::calendarRejected);
    // Saved here, or by a command from the campus office.
    connect(&station, &Station::calendarEdited, this, &ScheduleStatus::followCalendar);
    // Started here, from the command line or from the campus.
    connect(&station.alerts(), &AlertControl::activeChanged, this, &ScheduleStatus::showAlert);
}

// The edition decides whether template days count; the result goes to the day description and to
// the calendar window.
bool ScheduleStatus::templatesApply() const { return m_station.edition().followsTemplates; }

void ScheduleStatus::start() {
    // The runner's template tables, so that both read each template file once.
    m_nextBell->setCalendar(&m_station.calendar(), m_station.runner().templateTables());
    // Each show method reads the current state from the station rather than from a signal
    // argument, so calling them here fills the line before any signal arrives.
    showScheduleDamage();
    showAlert();
    show();
}

namespace {

// "3:12", or "1:03:12" from an hour on.
QString runningTime(qint64 seconds) {
    // Negative times count as zero. For example, 3192 seconds gives 53:12, and 3732 gives 1:02:12,
    // since minutes are taken modulo 60 once hours appear.
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    if (seconds < 3600) return u"%1:%2"_s.arg(seconds / 60).arg(two(seconds % 60));
    return u"%1:%2:%3"_s.arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60));
}

}  // namespace

QString ScheduleStatus::alertText(const QString &name, qint64 seconds, const QString &by) {
    return u"紧急广播：%1 · 已进行 %2 · 由%3开始"_s.arg(name, runningTime(seconds), by);
}

void ScheduleStatus::showAlert() {
    const AlertControl &alerts = m_station.alerts();
    const std::optional<ActiveAlert> &alert = alerts.active();
    if (!alert) {
        m_line.setAlert({});
        return;
    }
    const QString time = runningTime(alerts.secondsSounding());
    // The shorter entries drop who started it, then the name, leaving only the running time.
    m_line.setAlert({.text = alertText(alert->kind.name, alerts.secondsSounding(), alert->by),
                     .shorter = {u"紧急广播：%1 · 已进行 %2"_s.arg(alert->kind.name, time),
                                 u"紧急广播 %1"_s.arg(time)},
                     .file = {}});
}

void ScheduleStatus::showScheduleDamage() {
    const std::optional<Station::ScheduleDamage> &damage = m_station.scheduleDamage();
    if (!damage) {
        m_line.setScheduleProblem({});
        return;
    }
    // Only the file name goes into the shorter forms; the full text carries the reason instead of
    // the file.
    const QString file = QFileInfo(damage->failure.path).fileName();
    // rowsKept picks the outcome: the earlier schedule keeps ringing, or no bell rings today.
    const QString outcome = damage->rowsKept ? u"仍按之前的日程响铃"_s : u"今天不会响铃"_s;
    m_line.setScheduleProblem(
        {.text = u"日程文件无法读取：%1。%2"_s.arg(damage->failure.reason, outcome),
         .shorter = {u"日程文件 %1 无法读取，%2"_s.arg(file, outcome),
                     u"日程文件无法读取，%1"_s.arg(outcome)},
         .file = {}});
}

namespace {

// What plays, for the status line: the first channel's play whole, how many others play,
// and its time left as the countdown.
StatusLine::Fitting playingFitting(const QList<ScheduleRunner::Playing> &playing, bool zones,
                                   QString *countdown) {
    // The list is never empty here, because showPlaying calls this only when something plays.
    const ScheduleRunner::Playing &first = playing.first();
    static const QString kSides[] = {u"左"_s, u"右"_s, u"左右"_s};
    const QString file =
        first.path.isEmpty() ? u"（未选音乐）"_s : QFileInfo(first.path).fileName();
    QString what =
        TemplateStore::templateName(first.templateSlot) + u"第%1行 "_s.arg(first.row) + file;
    // The zone label is looked up in kSides by PlaybackChannels::indexFor, so that index has to
    // stay within its three entries.
    if (zones) what += u' ' + kSides[PlaybackChannels::indexFor(first.zones)];
    // For example, three channels playing adds （另有 2 处在播放） after the first one's text.
    if (playing.size() > 1) what += u"（另有 %1 处在播放）"_s.arg(playing.size() - 1);
    // kUntilStopped is tested before the plain truth test, since it is itself a held value of the
    // optional; an empty optional adds no time left.
    if (first.msLeft == ScheduleRunner::Playing::kUntilStopped) {
        what += u"，直到停止播放"_s;
    } else if (first.msLeft) {
        // Milliseconds round up to whole seconds, so the countdown reaches zero only when play
        // ends: 1500 ms gives 2, and 1000 ms gives 1.
        what += u"，还剩"_s;
        *countdown = NextBellText::clockText((*first.msLeft + 999) / 1000);
    }
    const QString verb = first.preview ? u"正在试听 "_s : u"正在播放 "_s;
    // The shorter form drops the verb; the file name is also passed on its own.
    return {.text = verb + what, .shorter = {what}, .file = file};
}

}  // namespace

void ScheduleStatus::showPlaying() {
    const QList<ScheduleRunner::Playing> playing = m_station.runner().nowPlaying();
    QList<int> rows;
    for (const ScheduleRunner::Playing &one : playing) {
        // A template day's rows are not the rows the table shows.
        if (one.templateSlot == 0) rows.append(one.row);
    }
    // An empty list clears every play mark in the table.
    m_station.table().setPlayingRows(rows);
    if (playing.isEmpty()) {
        m_line.setPlaying({}, {});
    } else {
        QString countdown;
        m_line.setPlaying(playingFitting(playing, m_station.edition().zones, &countdown),
                          countdown);
    }
    // The signal fires only when the state flips between nothing playing and something playing,
    // not on each of the per-tick calls that show makes while m_playing is set.
    if (m_playing != !playing.isEmpty()) {
        m_playing = !playing.isEmpty();
        Q_EMIT playingChanged(m_playing);
    }
}

void ScheduleStatus::calendarGood() {
    // Cleared before followCalendar, so the show it triggers enables rest-today again.
    m_calendarDamaged = false;
    FileReports::clearFileProblem(m_dialogs, m_window, m_station.calendarPath());
    followCalendar();
}

void ScheduleStatus::calendarRejected(const TemplateStore::Failure &failure, bool atStart) {
    // The calendar read before goes on deciding the days (none: every day its weekday's).
    m_calendarDamaged = true;
    // Whether the station still holds calendar entries decides how the report describes what stays
    // in force.
    const bool keptBefore = !m_station.calendar().entries().isEmpty();
    if (atStart) {
        // Reported once the event loop runs, so the window comes up first.
        QTimer::singleShot(0, this, [this, failure, keptBefore] {
            FileReports::reportCalendarFailure(m_dialogs, m_window, failure, keptBefore);
        });
    } else {
        FileReports::reportCalendarFailure(m_dialogs, m_window, failure, keptBefore);
    }
    // Clearing the date makes show describe today again, now with rest-today disabled.
    m_dayShown = {};
    show();
}

void ScheduleStatus::showClockSync(qint64 nowMs) {
    // Integer division gives whole minutes since the epoch, so 120000 ms and 179999 ms both fall
    // in minute 2. The first call always asks, because the optional starts empty.
    const qint64 minute = nowMs / 60000;
    if (minute == m_clockAskedMinute) return;
    m_clockAskedMinute = minute;
    m_line.setClockProblem(m_station.runner().clock().syncState().problem());
}

void ScheduleStatus::show() {
    const qint64 nowMs = m_station.runner().clock().currentMSecsSinceEpoch();
    showClockSync(nowMs);
    // The alert's running time advances only here, once per runner tick.
    if (m_station.alerts().active()) showAlert();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const SchoolCalendar &calendar = m_station.calendar();
    // An invalid m_dayShown, left by followCalendar or calendarRejected, never equals a real date,
    // so today is described afresh.
    if (now.date() != m_dayShown) {
        m_dayShown = now.date();
        // Rest-today is enabled only while the calendar is undamaged; the string gives the reason
        // when it is not.
        m_line.setRestToday(calendar.restsToday(m_dayShown), !m_calendarDamaged,
                            u"校历文件有误，修正后才能使用“今日停铃”"_s);
        m_line.setToday(SchoolCalendar::describe(calendar.dayOf(m_dayShown), templatesApply()));
    }
    const NextBellText::Said said = m_nextBell->at(now);
    m_line.setNextBell({.text = said.lead, .shorter = said.shorter, .file = said.file},
                       said.countdown);
    // The time left of what plays goes down with the clock.
    if (m_playing) showPlaying();
}

void ScheduleStatus::setRestToday(bool rest) {
    // An empty string means success; the line then updates through the station's calendarEdited
    // signal.
    const QString error = m_station.setRestToday(rest);
    if (error.isEmpty()) return;  // followed as the station tells it
    m_dialogs.reportError(m_window, u"校历保存失败"_s,
                          u"“今日停铃”没有生效：校历文件无法保存。\n\n原因：%1"_s.arg(error));
    // The button shows the calendar as it is again.
    followCalendar();
}

void ScheduleStatus::followCalendar() {
    // The next-bell text drops what it worked out from the old calendar, and clearing m_dayShown
    // makes show describe today again.
    m_nextBell->calendarChanged();
    m_dayShown = {};
    show();
}

void ScheduleStatus::openCalendar() {
    // Opens where the last calendar file was chosen, also in an earlier run.
    KeptFolders folders(m_station.folder(), m_station.edition().settingsFile());
    CalendarWindow window(
        m_station.calendar().entries(), templatesApply(),
        [this, &folders] {
            const std::optional<QString> path = m_dialogs.chooseFile(
                m_window, {u"导入节假日（iCalendar 文件）"_s, u"iCalendar 文件 (*.ics *.ICS)"_s,
                           folders.folder(KeptFolders::Kind::Calendar)});
            if (path) folders.remember(KeptFolders::Kind::Calendar, *path);
            return path;
        },
        m_window);
    if (window.exec() != QDialog::Accepted) return;
    // Saving over a damaged file replaces it with the window's entries, so the operator confirms
    // first. Declining leaves the file and the state as they were.
    if (m_calendarDamaged &&
        !m_dialogs.confirm(m_window, u"替换校历文件"_s,
                           u"原来的校历文件有误，保存会用窗口里的内容替换它。要继续吗？"_s)) {
        return;
    }
    QString kept;
    // kept receives a path the station reports as kept damaged; it is reported even when the save
    // itself then fails.
    const QString error = m_station.saveCalendar(window.entries(), &kept);
    if (!kept.isEmpty()) FileReports::reportKeptDamaged(m_dialogs, m_window, {kept});
    if (!error.isEmpty()) {
        m_dialogs.reportError(m_window, u"校历保存失败"_s,
                              u"校历没有保存，仍按原来的校历响铃。\n\n原因：%1"_s.arg(error));
        return;
    }
    // The calendar counts as good again only after a successful save.
    m_calendarDamaged = false;
    followCalendar();
}
