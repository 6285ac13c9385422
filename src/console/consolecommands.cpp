#include "consolecommands.h"

#include <QDate>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>

#include "campus/campusconfig.h"
#include "files/safefile.h"
#include "playback/playbackchannel.h"
#include "playback/schedulecheck.h"
#include "playback/todaysbells.h"
#include "records/escapedtext.h"
#include "schedule/celltexts.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString weekdayName(const QDate &date) {
    static const QString kWeekdays[] = {u"周一"_s, u"周二"_s, u"周三"_s, u"周四"_s,
                                        u"周五"_s, u"周六"_s, u"周日"_s};
    return kWeekdays[date.dayOfWeek() - 1];
}

// What the calendar makes of the day, as the status line says it; the compact player's
// template days, which the status line passes over, are said too, since they surprise.
QString dayText(const TodaysBells &bells, const SchoolCalendar &calendar, const Edition &edition) {
    if (!bells.day.described.isEmpty()) return bells.day.described;
    const SchoolCalendar::Day day = calendar.dayOf(bells.day.date);
    if (day.kind == SchoolCalendar::Day::Kind::Template && !edition.followsTemplates) {
        const QString note = day.note.isEmpty() ? QString() : day.note + u" — "_s;
        return note + u"%1只对 quillmere 有效，%2 按自己的日程"_s.arg(
                          TemplateStore::templateName(day.templateSlot), edition.programName);
    }
    return u"普通日，按%1的安排"_s.arg(weekdayName(bells.day.date));
}

// "HH:MM", with the seconds when they are not 0; the end of the day is 24:00.
QString shiftTime(int second) {
    QString text =
        u"%1:%2"_s.arg(second / 3600, 2, 10, QChar(u'0')).arg(second / 60 % 60, 2, 10, QChar(u'0'));
    if (second % 60 != 0) text += u":%1"_s.arg(second % 60, 2, 10, QChar(u'0'));
    return text;
}

// When the start is handled: its time, or, on a daylight-saving day, what the shift of the
// clock makes of it.
QString timeField(const TodaysBell &bell, const QList<ClockShift> &shifts) {
    if (bell.shift < 0) return bell.time;
    const ClockShift &shift = shifts[bell.shift];
    const QString stretch = shiftTime(shift.from) + u"–"_s + shiftTime(shift.until);
    if (shift.kind == ClockShift::Kind::Skipped) {
        return u"%1（夏令时跳过 %2，原定 %3）"_s.arg(bell.handledAt, stretch, bell.time);
    }
    return u"%1（夏令时重复 %2，只在第一次响）"_s.arg(bell.time, stretch);
}

QString bellLine(const TodaysBell &bell, const QList<ClockShift> &shifts, const Edition &edition) {
    QStringList fields{timeField(bell, shifts), u"第%1行"_s.arg(bell.row),
                       bell.plays < 0 ? u"循环"_s : u"%1次"_s.arg(bell.plays)};
    // Where it plays, in the words of the table's column and cells.
    if (edition.zones) fields.append(u"分区 "_s + PlaybackChannels::zonesPlayed(bell.zones));
    const QString untilEnd = bell.plays < 0 ? u"直到停止播放"_s
                             : bell.spoken  ? u"读完为止"_s
                                            : u"放完为止"_s;
    if (CellText::isTimeText(bell.endTime)) {
        fields.append(u"至 "_s + bell.endTime);
    } else if (bell.endTime.isEmpty()) {
        fields.append(untilEnd);
    } else {
        fields.append(untilEnd + u"（结束时间“%1”不是时间）"_s.arg(bell.endTime));
    }
    // Last, so that blanks in a path do not shift the fields before it; a text read aloud says
    // so before it.
    if (bell.spoken) fields.append(u"朗读"_s);
    fields.append(bell.file.isEmpty() ? u"（未选音乐）"_s : bell.file);
    QString line = fields.join(u"  "_s);
    if (bell.takenBy == bell.row) {
        line += u"  （不响：结束时间在同一秒停止了它）"_s;
    } else if (bell.takenBy > 0) {
        // A later row's start or end time in the same second (on a daylight-saving day, the
        // second the clock jumps to): the walk's last action wins.
        line += u"  （不响：同一秒第%1行排在后面，%2以它为准）"_s.arg(bell.takenBy)
                    .arg(!edition.zones ? u"播放"_s
                         : bell.spoken  ? u"同一分区的朗读"_s
                                        : u"同一分区"_s);
    }
    return line;
}

// Writes one line. What comes from a file or the system (a path, a cell, a note, a reason) may
// hold a line break, a tab or a character that reorders the line on a terminal: escaped as the
// play log escapes its fields (and the other controls as "\x00", "\u202E"), each problem stays
// on its line, reads as it is stored, and EscapedText::unescaped gives the text back.
void printLine(QTextStream &stream, const QString &line) {
    stream << EscapedText::escaped(line, EscapedText::Escapes::Controls) << Qt::endl;
}

}  // namespace

namespace {

// A campus file: what it says, and what a connection would be refused for.
int checkCampus(const QString &file, const QByteArray &bytes, QTextStream &out, QTextStream &err) {
    const CampusConfig::ReadResult read =
        CampusConfig::decode(bytes, QFileInfo(file).absolutePath());
    if (read.status != CampusConfig::ReadResult::Status::Loaded) {
        printLine(err, file + u": "_s + read.detail);
        return ConsoleStatus::Unreadable;
    }
    const CampusConfig &config = read.config;
    const QStringList problems = config.connectionProblems();
    for (const QString &problem : problems) printLine(out, file + u": "_s + problem);
    const QString said =
        u"%1: 校园配置：%2/%3，代理 %4://%5:%6%7"_s
            .arg(file, config.site, config.player, config.tls ? u"mqtts"_s : u"mqtt"_s, config.host)
            .arg(config.port)
            .arg(config.follow.isEmpty() ? QString()
                                         : u"，播放发布的日程“%1”"_s.arg(config.follow));
    if (problems.isEmpty()) {
        printLine(out, said + u"：没有问题"_s);
        return ConsoleStatus::Clean;
    }
    printLine(out, said + u"：%1 个问题"_s.arg(problems.size()));
    return ConsoleStatus::Problems;
}

}  // namespace

int runCheck(const QString &file, const Edition &edition, QTextStream &out, QTextStream &err) {
    // A campus file is told by its name or by what it says it is.
    const SafeFile::ReadResult raw = SafeFile::read(file, CampusConfig::kMaxFileBytes);
    if (raw.status == SafeFile::ReadResult::Status::Loaded &&
        (QFileInfo(file).fileName() == CampusConfig::fileName() ||
         CampusConfig::looksLikeCampus(raw.bytes))) {
        return checkCampus(file, raw.bytes, out, err);
    }
    const ScheduleFile::ReadResult read = ScheduleFile::read(file);
    if (read.status == ScheduleFile::ReadResult::Status::Missing) {
        printLine(err, file + u": 找不到文件"_s);
        return ConsoleStatus::Unreadable;
    }
    if (read.status == ScheduleFile::ReadResult::Status::Rejected) {
        printLine(err, file + u": "_s + read.detail);
        return ConsoleStatus::Unreadable;
    }
    const QList<ScheduleProblem> problems = ScheduleCheck::check(read.rows, edition);
    for (const ScheduleProblem &problem : problems) {
        if (problem.row == 0) {
            printLine(out, file + u": "_s + problem.text);
        } else {
            printLine(out, file + u':' + QString::number(problem.row) + u": "_s +
                               edition.columnName(problem.column) + u": "_s + problem.text);
        }
    }
    const QString rows = u"%1: 按 %2 的规则检查了 %3 行："_s.arg(file, edition.programName)
                             .arg(read.rows.size() - 1);
    if (problems.isEmpty()) {
        printLine(out, rows + u"没有问题"_s);
        return ConsoleStatus::Clean;
    }
    printLine(out, rows + u"%1 个问题"_s.arg(problems.size()));
    return ConsoleStatus::Problems;
}

int runToday(const QString &folder, const Edition &edition, const QDate &day, QTextStream &out,
             QTextStream &err) {
    const TemplateStore files([folder] { return folder; });
    const QString schedulePath = files.TemplatePath(edition.scheduleSlot);
    const ScheduleFile::ReadResult read = ScheduleFile::read(schedulePath);
    if (read.status == ScheduleFile::ReadResult::Status::Rejected) {
        // A program that starts on it plays nothing; one that read a good version before
        // plays that one on.
        printLine(err,
                  schedulePath +
                      u": 日程文件无法读取，按它 %1 不会响铃。原因：%2（已在运行、之前读到过"
                      u"好日程的程序仍按那份响铃）"_s.arg(day.toString(Qt::ISODate), read.detail));
        return ConsoleStatus::Unreadable;
    }
    ScheduleTable schedule(1, edition.columns());
    if (read.status == ScheduleFile::ReadResult::Status::Loaded) schedule.replaceCells(read.rows);

    // As the window does: a damaged calendar is told and left out, and every day rings by its
    // weekday.
    SchoolCalendar calendar;
    const QString calendarPath = folder + u'/' + SchoolCalendar::fileName();
    const SchoolCalendar::ReadResult calendarRead = SchoolCalendar::read(calendarPath);
    if (calendarRead.status == SchoolCalendar::ReadResult::Status::Rejected) {
        printLine(err,
                  calendarPath + u": 校历有误，未采用，每天按星期响铃："_s + calendarRead.detail);
    }
    calendar.setEntries(calendarRead.entries);

    TemplateTables templateTables;
    if (edition.followsTemplates) {
        templateTables = [&files](int slot) { return files.templateTable(slot); };
    }
    const TodaysBells bells = todaysBells(schedule, day, &calendar, edition, templateTables);

    printLine(out, edition.programName + u"："_s + day.toString(Qt::ISODate) + u' ' +
                       weekdayName(day) + u"，"_s + dayText(bells, calendar, edition));
    if (bells.day.templateRows) {
        printLine(out, u"日程："_s + files.TemplatePath(bells.day.templateSlot) + u"（"_s +
                           TemplateStore::templateName(bells.day.templateSlot) + u"）"_s);
    } else {
        const bool missing = read.status == ScheduleFile::ReadResult::Status::Missing;
        printLine(out,
                  u"日程："_s + schedulePath + (missing ? u"（不存在，当作空日程）"_s : QString()));
        if (bells.day.templateSlot > 0) {
            // The runner plays the schedule's own rows when the template cannot be read.
            const QString templatePath = files.TemplatePath(bells.day.templateSlot);
            const ScheduleFile::ReadResult templateRead = ScheduleFile::read(templatePath);
            const QString why = templateRead.status == ScheduleFile::ReadResult::Status::Missing
                                    ? u"不存在"_s
                                    : u"无法读取（%1）"_s.arg(templateRead.detail);
            printLine(out,
                      u"%1 %2 %3，这一天按上面的日程"_s.arg(
                          TemplateStore::templateName(bells.day.templateSlot), templatePath, why));
        }
    }

    if (bells.day.rest) {
        printLine(out, u"这一天不响铃"_s);
        return ConsoleStatus::Clean;
    }
    for (const TodaysBell &bell : bells.bells)
        printLine(out, bellLine(bell, bells.shifts, edition));
    if (bells.bells.isEmpty()) {
        printLine(out, u"这一天没有铃声"_s);
    } else {
        const auto taken = std::count_if(bells.bells.begin(), bells.bells.end(),
                                         [](const TodaysBell &bell) { return bell.takenBy > 0; });
        QString sum = u"共 %1 次铃声"_s.arg(bells.bells.size());
        if (taken > 0) sum += u"，其中 %1 次被同一秒排在后面的行盖过，不响"_s.arg(taken);
        printLine(out, sum);
    }
    return ConsoleStatus::Clean;
}
