#include "schedulestatus.h"

#include <QTimer>

#include "editing/calendaredits.h"
#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "playback/clock.h"
#include "playback/nextbell.h"
#include "playback/schedulerunner.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "ui/calendarwindow.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

ScheduleStatus::ScheduleStatus(StatusLine &line, ScheduleTable &table, ScheduleRunner &runner,
                               Services services, QWidget *window)
    : QObject(window),
      m_line(line),
      m_runner(runner),
      m_services(std::move(services)),
      m_window(window),
      m_nextBell(new NextBellText(table, this)) {
    connect(&m_line, &StatusLine::restTodayClicked, this, &ScheduleStatus::setRestToday);
    connect(&m_line, &StatusLine::calendarRequested, this, &ScheduleStatus::openCalendar);
    connect(&runner, &ScheduleRunner::timeShown, this, [this] {
        if (m_calendarFile) m_calendarFile->secondPassed();
        show();
    });
    connect(&runner, &ScheduleRunner::rowFailed, &table, &ScheduleTable::setRowFailure);
    connect(&runner, &ScheduleRunner::rowFailed, this, [this](int row, const QString &reason) {
        m_line.setStartProblem(u"第%1行没有响：%2"_s.arg(row).arg(reason));
    });
    // A start heard since says that the sound works again; the row stays marked.
    connect(&runner, &ScheduleRunner::rowHeard, this, [this, &table](int row) {
        table.setRowFailure(row, {});
        m_line.setStartProblem({});
    });
}

// The full player with its template files, as the runner was given them.
bool ScheduleStatus::templatesApply() const { return static_cast<bool>(m_runner.templateTables()); }

void ScheduleStatus::start() {
    if (SchoolCalendar *calendar = m_services.calendar) {
        if (auto failure = FileReports::loadCalendar(m_services.runDirectory(), *calendar)) {
            m_calendarDamaged = true;
            // Reported once the event loop runs, so the window comes up first.
            QTimer::singleShot(0, this, [this, failure = *failure] {
                FileReports::reportCalendarFailure(*m_services.dialogs, m_window, failure, false);
            });
        }
        // The runner's template tables, so that both read each template file once.
        m_nextBell->setCalendar(calendar, m_runner.templateTables());
        m_calendarFile =
            new FileFollower(calendarPath(), SchoolCalendar::kMaxFileBytes, m_services.look, this);
        connect(m_calendarFile, &FileFollower::changed, this, &ScheduleStatus::reloadCalendar);
    }
    show();
}

QString ScheduleStatus::calendarPath() const {
    return m_services.runDirectory() + u'/' + SchoolCalendar::fileName();
}

void ScheduleStatus::reloadCalendar(const SafeFile::ReadResult &file) {
    // Another program replaced the file: nothing of it is held unsaved here, since the calendar
    // window saves at once.
    const SchoolCalendar::ReadResult result = SchoolCalendar::interpret(file);
    if (result.status == SchoolCalendar::ReadResult::Status::Rejected) {
        // The calendar read before goes on deciding the days (none: every day its weekday's).
        m_calendarDamaged = true;
        FileReports::reportCalendarFailure(*m_services.dialogs, m_window,
                                           {calendarPath(), result.detail},
                                           !m_services.calendar->entries().isEmpty());
        m_dayShown = {};
        show();
        return;
    }
    m_calendarDamaged = false;
    FileReports::clearFileProblem(*m_services.dialogs, m_window, calendarPath());
    m_services.calendar->setEntries(result.entries);
    followCalendar();
}

void ScheduleStatus::show() {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_runner.clock().currentMSecsSinceEpoch());
    if (m_services.calendar && now.date() != m_dayShown) {
        m_dayShown = now.date();
        m_line.setRestToday(m_services.calendar->restsToday(m_dayShown), !m_calendarDamaged,
                            u"校历文件有误，修正后才能使用“今日停铃”"_s);
        m_line.setToday(
            SchoolCalendar::describe(m_services.calendar->dayOf(m_dayShown), templatesApply()));
    }
    const NextBellText::Said said = m_nextBell->at(now);
    m_line.setNextBell(said.lead, said.countdown);
}

void ScheduleStatus::setRestToday(bool rest) {
    const QDate today =
        QDateTime::fromMSecsSinceEpoch(m_runner.clock().currentMSecsSinceEpoch()).date();
    const QString error =
        CalendarEdits::setRestToday(*m_services.calendar, m_services.runDirectory(), today, rest);
    if (m_calendarFile) m_calendarFile->acknowledge();
    if (!error.isEmpty()) {
        m_services.dialogs->reportError(
            m_window, u"校历保存失败"_s,
            u"“今日停铃”没有生效：校历文件无法保存。\n\n原因：%1"_s.arg(error));
    }
    followCalendar();
}

void ScheduleStatus::followCalendar() {
    m_runner.calendarChanged();
    m_nextBell->calendarChanged();
    m_dayShown = {};
    show();
}

void ScheduleStatus::openCalendar() {
    CalendarWindow window(
        m_services.calendar->entries(), templatesApply(),
        [this] {
            return m_services.dialogs->chooseFile(
                m_window,
                {u"导入节假日（iCalendar 文件）"_s, u"iCalendar 文件 (*.ics *.ICS)"_s, QString()});
        },
        m_window);
    if (window.exec() != QDialog::Accepted) return;
    if (m_calendarDamaged && !m_services.dialogs->confirm(
                                 m_window, u"替换校历文件"_s,
                                 u"原来的校历文件有误，保存会用窗口里的内容替换它。要继续吗？"_s)) {
        return;
    }
    const QString error =
        CalendarEdits::save(*m_services.calendar, m_services.runDirectory(), window.entries());
    if (m_calendarFile) m_calendarFile->acknowledge();
    if (!error.isEmpty()) {
        m_services.dialogs->reportError(
            m_window, u"校历保存失败"_s,
            u"校历没有保存，仍按原来的校历响铃。\n\n原因：%1"_s.arg(error));
        return;
    }
    m_calendarDamaged = false;
    followCalendar();
}
