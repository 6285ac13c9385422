#include "schedulecheck.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>

#include "playback/playablefile.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/celltexts.h"
#include "schedule/schedulerow.h"

using namespace Qt::Literals::StringLiterals;

namespace ScheduleCheck {

namespace {

QString quoted(const QString &text) { return u"“"_s + text + u"”"_s; }

// The zones a row's Zones text selects by the channel rule the runner plays by, as the cell
// writes them: "分区“左,”".
QString zonesOf(const QString &zones) {
    return u"分区"_s + quoted(PlaybackChannels::zonesPlayed(zones));
}

// A time cell the clock can never match, and what that does to the row.
QString timeProblem(const QString &text, const QString &consequence) {
    if (const std::optional<QString> meant = CellText::canonicalTime(text)) {
        return u"%1不是 HH:MM:SS 的写法，时钟对不上，%2；应写作 %3"_s.arg(quoted(text), consequence,
                                                                          *meant);
    }
    return u"%1不是有效的时间（HH:MM:SS），%2"_s.arg(quoted(text), consequence);
}

QString countProblem(const QString &text, const ScheduleRow &row, const Edition &edition) {
    const int32_t plays = row.plays(edition.loopsUntilStopped);
    const QString played =
        plays < 0 ? u"循环播放，直到结束时间或停止"_s : u"播放 %1 次"_s.arg(plays);
    const QString wanted = !edition.loopsUntilStopped ? u"应为 1 或更大的整数"_s
                                                      : u"应为 1 或更大的整数，或 -1（循环播放）"_s;
    return u"%1%2：实际会%3"_s.arg(quoted(text), wanted, played);
}

std::optional<QString> weekdaysProblem(const QString &text) {
    const CellText::WeekdaySet days = CellText::weekdaysFromText(text);
    if (std::find(days.begin(), days.end(), true) == days.end()) {
        return text.trimmed().isEmpty()
                   ? u"没有选择星期：这一行从不播放"_s
                   : u"%1没有写出任何星期（1 至 7）：这一行从不播放"_s.arg(quoted(text));
    }
    if (CellText::isPlainWeekdays(text)) return std::nullopt;
    // The runner looks only for the digits: "1-5" is Monday and Friday, not a range.
    const QString played = CellText::weekdaysText(days);
    QString problem = u"%1含有 1 至 7、逗号和空格以外的字符：只认其中的数字，按%2播放"_s.arg(
        quoted(text), CellText::weekdaysInWords(played));
    // Typed again in the table, a range is read as one.
    const std::optional<QString> meant = CellText::canonicalWeekdays(text);
    if (meant && *meant != played) {
        problem += u"；要按%1播放，应写作 %2"_s.arg(CellText::weekdaysInWords(*meant), *meant);
    }
    return problem;
}

std::optional<QString> zonesProblem(const QString &text, bool stopsOnly) {
    const QString action =
        stopsOnly ? u"停止%1的播放"_s.arg(zonesOf(text)) : u"在%1播放"_s.arg(zonesOf(text));
    if (text.trimmed().isEmpty()) return u"没有选择分区：%1"_s.arg(action);
    if (CellText::isPlainZones(text)) return std::nullopt;
    return u"%1不是“左,”“右,”或“左,右,”：%2"_s.arg(quoted(text), action);
}

QString endProblem(const QString &start, const QString &end, const Edition &edition) {
    if (end == start) {
        // The walk stops a row after starting it: the stop wins.
        return u"%1与播放时间相同：这一行在开始的同一秒被停止，从不响"_s.arg(quoted(end));
    }
    // End times stop what plays whatever the day, so the play runs past midnight.
    const QString cut =
        edition.zones ? u"届时同一分区正在播放的都会停止"_s : u"届时正在播放的会停止"_s;
    return u"%1早于播放时间 %2：当天不会停止，要到第二天 %3 才停止（%4）"_s.arg(quoted(end), start,
                                                                                end, cut);
}

}  // namespace

QList<ScheduleProblem> check(const CellGrid &rows, const Edition &edition,
                             const FileCheck &fileCheck) {
    QList<ScheduleProblem> problems;
    if (rows.isEmpty()) return problems;

    const int columns = int(rows.first().size());
    const int wanted = edition.columns();
    if (columns != wanted) {
        QString text = u"表格有 %1 列（含行号列），应有 %2 列"_s.arg(columns).arg(wanted);
        if (columns < wanted) {
            QStringList missing;
            for (int column = std::max(columns, 1); column < wanted; ++column) {
                missing.append(edition.columnName(column));
            }
            text += u"：缺少%1"_s.arg(missing.join(u'、'));
            if (edition.zones && columns == wanted - 1)
                text += u"，每一行都在%1播放"_s.arg(zonesOf(QString()));
        } else {
            text += u"：多出的列不起作用"_s;
        }
        problems.append({0, 0, text});
    }
    // A row of the other player keeps its cells where they are: a compact player ignores zones.
    const bool zoned = edition.zones && columns > Column::Zones;

    // The rows as the runner reads them: when they start and end, how often they play.
    const ScheduleRows typedRows(rows);
    QHash<QString, std::optional<FileProblem>> checkedFiles;
    for (int row = 1; row < rows.size(); ++row) {
        const QStringList &cells = rows[row];
        const ScheduleRow &typed = typedRows[row];
        const auto cell = [&cells](int column) { return cells.value(column); };
        const bool blank =
            std::all_of(cells.begin() + std::min<qsizetype>(1, cells.size()), cells.end(),
                        [](const QString &text) { return text.trimmed().isEmpty(); });
        if (blank) continue;
        const auto report = [&problems, row](int column, const QString &text) {
            problems.append({row, column, text});
        };

        const QString start = cell(Column::PlayTime);
        const QString end = cell(Column::EndTime);
        if (start.isEmpty()) {
            if (typed.end >= 0) {
                // A row that only stops: its end time halts its zones every day.
                if (zoned) {
                    if (auto problem = zonesProblem(cell(Column::Zones), true)) {
                        report(Column::Zones, *problem);
                    }
                }
            } else {
                report(Column::PlayTime, u"没有播放时间：这一行从不播放"_s);
            }
            continue;
        }

        if (typed.start < 0) report(Column::PlayTime, timeProblem(start, u"这一行从不播放"_s));
        if (!end.isEmpty()) {
            if (typed.end < 0) {
                report(Column::EndTime, timeProblem(end, u"不会按它停止"_s));
            } else if (typed.start >= 0 && typed.end <= typed.start) {
                report(Column::EndTime, endProblem(start, end, edition));
            }
        }

        const QString count = cell(Column::PlayCount);
        if (!count.trimmed().isEmpty() &&
            !CellText::isPlainCount(count, edition.loopsUntilStopped)) {
            report(Column::PlayCount, countProblem(count, typed, edition));
        } else if (typed.plays(edition.loopsUntilStopped) < 0 && end.trimmed().isEmpty()) {
            // Nothing of its own ends it: it may play through the night.
            report(Column::PlayCount,
                   u"%1循环播放，但这一行没有结束时间：会一直播放，直到按“停止播放”，或%2"_s.arg(
                       quoted(count),
                       edition.zones ? u"同一分区另一行开始或结束"_s : u"另一行开始或结束"_s));
        }

        if (auto problem = weekdaysProblem(cell(Column::Weekdays))) {
            report(Column::Weekdays, *problem);
        }

        const QString file = cell(Column::MusicFile);
        if (file.isEmpty()) {
            report(Column::MusicFile, u"没有选择音乐文件"_s);
        } else {
            auto found = checkedFiles.constFind(file);
            if (found == checkedFiles.constEnd()) {
                found = checkedFiles.insert(
                    file, fileCheck ? fileCheck(file) : PlayableFile::check(file, edition));
            }
            if (*found) {
                // A relative path is looked for in the schedule folder: say where that was.
                const QFileInfo info(file);
                const QString where =
                    info.isRelative() ? u"（即 %1）"_s.arg(info.absoluteFilePath()) : QString();
                report(Column::MusicFile, u"%1%2：%3"_s.arg(quoted(file), where, (*found)->text));
            }
        }

        if (zoned) {
            if (auto problem = zonesProblem(cell(Column::Zones), false)) {
                report(Column::Zones, *problem);
            }
        }
    }
    return problems;
}

}  // namespace ScheduleCheck
