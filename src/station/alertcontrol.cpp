/*
 * Runs the emergency broadcast for one folder: the alert kinds (from the folder or built in), at
 * most one sounding alert, and a record file of that alert. start ends any current alert without
 * releasing the schedule, holds the runner, starts the sound and a 250 ms poll of its state, and
 * writes the record. stop removes the record and releases the runner. load runs once at start-up
 * so that a recorded alert sounds again. Every change goes through log, which appends to the play
 * log and emits played.
 */
#include "alertcontrol.h"

#include <QFile>
#include <QLoggingCategory>

#include "files/safefile.h"
#include "playback/alertsound.h"
#include "playback/clock.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcAlert, "quillmere.alert")

namespace {

// Poll period for watchSound; the timer runs only between sound and end.
constexpr int kWatchMs = 250;

// "45 秒", "3 分 12 秒", "1 小时 2 分".
QString lasting(qint64 seconds) {
    // Negative durations show as 0 seconds; hours drop the seconds: 3725 gives "1 小时 2 分".
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60) return u"%1 秒"_s.arg(seconds);
    if (seconds < 3600) return u"%1 分 %2 秒"_s.arg(seconds / 60).arg(seconds % 60);
    return u"%1 小时 %2 分"_s.arg(seconds / 3600).arg(seconds / 60 % 60);
}

}  // namespace

QString AlertControl::byWindow() { return u"窗口"_s; }
QString AlertControl::byCommandLine() { return u"命令行"_s; }
QString AlertControl::byCampus(const QString &from) {
    // An empty origin gives the bare label, with no colon.
    return from.isEmpty() ? u"校园"_s : u"校园：%1"_s.arg(from);
}

// m_kinds starts as the built-in kinds, so start works even before load.
AlertControl::AlertControl(const QString &folder, const Clock &clock, ScheduleRunner &runner,
                           PlayLog &log, AlertSound *sound, QObject *parent)
    : QObject(parent),
      m_folder(folder),
      m_clock(clock),
      m_runner(runner),
      m_log(log),
      m_sound(sound),
      m_kinds(AlertKinds::builtIn()) {
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &AlertControl::watchSound);
}

AlertControl::~AlertControl() = default;

QString AlertControl::kindsPath() const { return m_folder + u'/' + AlertKinds::fileName(); }

void AlertControl::load() {
    readKinds();
    resumeRecorded();
}

void AlertControl::readKinds() {
    const AlertKinds::ReadResult read = AlertKinds::read(kindsPath());
    // The read's kinds are taken whether or not detail is empty; a non-empty detail is only logged
    // and kept for kindsProblem.
    m_kinds = read.kinds;
    m_kindsProblem = read.detail;
    if (!m_kindsProblem.isEmpty()) {
        qCWarning(lcAlert).noquote() << "alerts.json cannot be read:" << m_kindsProblem;
        log(u"alert"_s, u"紧急广播文件无法读取（%1），可用内置的紧急广播"_s.arg(m_kindsProblem));
    }
    if (m_sound) m_sound->prepare(m_kinds);
    Q_EMIT kindsChanged();
}

void AlertControl::resumeRecorded() {
    const QString recordPath = m_folder + u'/' + ActiveAlert::fileName();
    const SafeFile::ReadResult file = SafeFile::read(recordPath, AlertKinds::kMaxFileBytes);
    // No record file means no alert was sounding, so nothing is logged.
    if (file.status == SafeFile::ReadResult::Status::Missing) return;
    QString problem = file.reason;
    std::optional<ActiveAlert> recorded;
    if (file.status == SafeFile::ReadResult::Status::Loaded) {
        recorded = ActiveAlert::decode(file.bytes, &problem);
    }
    if (!recorded) {
        // Nobody can tell which alert it was: nothing sounds, and the operator is told.
        qCWarning(lcAlert).noquote() << "The record of a sounding alert cannot be read:" << problem;
        log(u"alert"_s, u"紧急广播记录 %1 无法读取（%2），没有继续广播"_s.arg(recordPath, problem));
        return;
    }
    log(u"alert"_s,
        u"%1，%2于 %3 开始，程序重新启动后继续"_s.arg(
            recorded->kind.name, recorded->by, recorded->since.toString(u"yyyy-MM-dd HH:mm:ss"_s)));
    // The record file is not rewritten: it already holds this alert and stays until the alert ends
    // with resume.
    sound(*recorded);
}

QString AlertControl::saveKinds(const QList<AlertKind> &kinds) {
    // Writes first, so on failure the kinds in memory, the problem text and the sound are left
    // unchanged.
    if (QString why = AlertKinds::write(kindsPath(), kinds); !why.isEmpty()) return why;
    m_kinds = kinds;
    m_kindsProblem.clear();
    if (m_sound) m_sound->prepare(m_kinds);
    Q_EMIT kindsChanged();
    return {};
}

QString AlertControl::start(const QString &name, const QString &by) {
    // Names must match exactly, case included; with no kinds at all, the list of names in the
    // reply is empty.
    const auto kind = std::find_if(m_kinds.cbegin(), m_kinds.cend(),
                                   [&name](const AlertKind &each) { return each.name == name; });
    if (kind == m_kinds.cend()) {
        QStringList names;
        for (const AlertKind &each : m_kinds) names.append(each.name);
        return u"没有名为“%1”的紧急广播；可用的有：%2"_s.arg(name, names.join(u"、"_s));
    }
    // The old alert ends without resume: the runner stays held, and its record is overwritten by
    // record() below.
    if (m_active) end(u"被“%1”取代（%2）"_s.arg(kind->name, by), false);
    ActiveAlert alert{*kind, QDateTime::fromMSecsSinceEpoch(m_clock.currentMSecsSinceEpoch()), by};
    // The kind is passed in because the new alert is not in m_active yet, so log could not find
    // its zones or file.
    log(u"alert"_s, u"%1，由%2开始"_s.arg(alert.kind.name, by), &alert.kind);
    sound(alert);
    // Must follow sound, because record encodes m_active.
    record();
    return {};
}

QString AlertControl::stop(const QString &by) {
    if (!m_active) return u"没有正在进行的紧急广播"_s;
    end(u"由%1结束"_s.arg(by), true);
    return {};
}

qint64 AlertControl::secondsSounding() const {
    if (!m_active) return 0;
    // Integer division truncates: 1999 ms counts as 1 second.
    return (m_clock.currentMSecsSinceEpoch() - m_active->since.toMSecsSinceEpoch()) / 1000;
}

void AlertControl::sound(const ActiveAlert &alert) {
    m_active = alert;
    m_fellBack = false;
    qCWarning(lcAlert).noquote() << "Alert" << alert.kind.name << "begins, asked by" << alert.by;
    // Held first: what the schedule plays stops before the alert is heard.
    m_runner.hold(u"紧急广播：%1"_s.arg(alert.kind.name));
    if (m_sound) m_sound->start(alert.kind);
    m_watch.start();
    Q_EMIT activeChanged();
}

void AlertControl::end(const QString &how, bool resume) {
    if (!m_active) return;
    // Because m_active is cleared first, log below is given &ended.kind, and a second call to end
    // returns at the check above.
    const ActiveAlert ended = *std::exchange(m_active, std::nullopt);
    m_watch.stop();
    if (m_sound) m_sound->stop();
    log(u"alert-end"_s,
        u"%1，%2，持续 %3"_s.arg(
            ended.kind.name, how,
            lasting((m_clock.currentMSecsSinceEpoch() - ended.since.toMSecsSinceEpoch()) / 1000)),
        &ended.kind);
    qCWarning(lcAlert).noquote() << "Alert" << ended.kind.name << "ends";
    // Replaced: the next alert holds on, and its record takes this one's place.
    if (!resume) return;
    QFile recordFile(m_folder + u'/' + ActiveAlert::fileName());
    // A record left on disk is logged, because load would sound the alert again.
    if (recordFile.exists() && !recordFile.remove()) {
        log(u"alert"_s, u"紧急广播记录 %1 无法删除（%2）：程序重新启动时会再次广播"_s.arg(
                            recordFile.fileName(), recordFile.errorString()));
    }
    m_runner.release();
    Q_EMIT activeChanged();
}

// A kind with a set number of plays ends by itself once they are played; one that cannot sound
// (its file went away) sounds the alarm tone instead, as an alert must be heard.
void AlertControl::watchSound() {
    if (!m_active || !m_sound) return;
    switch (m_sound->state()) {
        case AlertSound::State::Finished:
            end(u"播放完毕"_s, true);
            break;
        case AlertSound::State::Failed:
            // One fallback per alert (m_fellBack is reset in sound). If the alarm tone fails too,
            // each later tick does nothing.
            if (!m_fellBack) {
                m_fellBack = true;
                log(u"alert"_s, u"%1 无法播放（%2），改响警报音"_s.arg(m_active->kind.name,
                                                                       m_sound->failure()));
                // The alarm tone takes the failed kind's name and zones, so log lines and zones
                // still match the alert that was asked for.
                AlertKind alarm = AlertKinds::builtIn().first();
                alarm.name = m_active->kind.name;
                alarm.zones = m_active->kind.zones;
                m_sound->start(alarm);
            }
            break;
        case AlertSound::State::Silent:
        case AlertSound::State::Sounding:
            break;
    }
}

void AlertControl::record() {
    const QString path = m_folder + u'/' + ActiveAlert::fileName();
    if (const QString why = SafeFile::replace(path, m_active->encode()).reason; !why.isEmpty()) {
        qCWarning(lcAlert).noquote() << "The alert cannot be recorded:" << why;
        log(u"alert"_s, u"紧急广播记录无法写入（%1）：程序重新启动后不会继续广播"_s.arg(why));
    }
}

void AlertControl::log(const QString &event, const QString &detail, const AlertKind *kind) {
    PlayEvent line;
    line.time = QDateTime::fromMSecsSinceEpoch(m_clock.currentMSecsSinceEpoch());
    line.event = event;
    // With no kind given, an active alert supplies the zones and file; with neither, the line
    // carries none.
    if (!kind && m_active) kind = &m_active->kind;
    if (kind) {
        line.zones = kind->zones;
        if (kind->sound == AlertKind::Sound::File) line.path = kind->what;
    }
    line.detail = detail;
    m_log.append(line);
    Q_EMIT played(line);
}
