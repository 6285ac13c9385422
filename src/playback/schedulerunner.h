#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "playback/dayrows.h"
#include "playback/mediaplayer.h"
#include "playback/outlet.h"
#include "playback/secondticker.h"
#include "records/playlog.h"

class Clock;
class QDate;
class QTime;
class ScheduleTable;
class SchoolCalendar;

/// How the clock's second is spelled and how a row's cells are read when it is matched.
namespace Matching {

/// The second as the time cells must spell it to match: "HH:MM:SS".
QString nowTextOf(const QTime &time);
/// The day as one digit: Monday "1" to Sunday "7".
QString weekdayDigitOf(const QDate &date);
/// The same for a local wall-clock second (seconds since 1970-01-01 00:00 local time).
QString nowTextOfWall(qint64 wallSecond);
QString weekdayDigitOfWall(qint64 wallSecond);
QDate wallDateOf(qint64 wallSecond);

}  // namespace Matching

/// How late a start was heard after its second, as the play log says it: "准时" within a
/// millisecond, "晚 12 毫秒" beyond.
QString lateness(qint64 lateMs);

/// Plays a schedule: hands every second of the clock to the row walk, starts and stops what
/// the rows say on the channels of its outlet, and polls the outlet's replays while it owes
/// any. It owns the timers; the windows only show what it handles.
///
/// The full player's outlet plays each row on the zone channel its Zones select (a text read
/// aloud on a voice channel of those zones, beside the music); the compact player's plays every
/// row on its one stream, which plays the row's count by itself.
///
/// On the second: the rows of each second are walked a second ahead (kLookAheadMs), and what
/// they start or stop is handed to the outlet with the time it is to be heard, the second's
/// boundary. The walk gives each channel its last action in row order: the later row wins, as
/// if each row acted in turn, and the rows it overrules are logged. Until the second's sound
/// begins, an edit of the table or a step of the clock walks the rows again, so the table as it
/// stands just before the second decides; once begun, what is heard stays. A second handled
/// late (a stall) starts its rows at once, logged with how late they really were; a second the
/// clock jumped over by more than SecondTicker::kMaxCatchUpSeconds is not played, and its rows
/// are logged as missed.
///
/// The play log hears of every start exactly once, and of how it ended exactly once: "end"
/// (played out), "halt" (an end time), "stop" (the stop button), "replaced" (a later row took its
/// channel), or, when it was never heard, "overruled", "missing" or "unplayable".
class ScheduleRunner : public QObject {
    Q_OBJECT

public:
    /// How far ahead of its second a second's rows are walked: the runner wakes just after
    /// each boundary, and walks the next second then.
    static constexpr int kLookAheadMs = 1000;

    /// Plays `table` on the channels of `outlet` (a ZoneOutlet or a StreamOutlet), which
    /// outlives the runner.
    ScheduleRunner(const ScheduleTable &table, const Clock &clock, Outlet &outlet,
                   QObject *parent = nullptr);
    ~ScheduleRunner() override;

    /// The school calendar to follow: no row starts on a rest day, a make-up day matches rows
    /// by its entry's weekday, and a template day (the full player only) plays the rows of the
    /// table `templateTable` gives for its template. Both outlive the runner. Without a
    /// calendar every day is as its weekday says.
    using TemplateTables = ::TemplateTables;
    void setCalendar(const SchoolCalendar *calendar, TemplateTables templateTable = {});
    /// Where the sound goes now, in the operator's words ("无声音输出：静音运行"), told with a
    /// start nobody heard; none in tests.
    void setOutputState(std::function<QString()> outputState) {
        m_outputState = std::move(outputState);
    }
    /// How long after its time a start may stay silent before it is logged as unheard.
    static constexpr qint64 kUnheardAfterMs = 2000;
    /// The rows of template days, as set with the calendar; none where templates do not apply
    /// (the compact player).
    TemplateTables templateTables() const {
        return m_outlet.templatesApply() ? m_templateTable : nullptr;
    }

    /// The calendar's entries changed: a second walked ahead is walked again by them.
    void calendarChanged();

    /// Starts handling seconds from the next boundary on (`时钟1`) and the once-a-second
    /// replay poll (`时钟2`) whenever a channel owes a replay (only zone channels do).
    void start();

    /// Walks the data rows in ascending order for the second `nowText` of the day
    /// `weekdayDigit` and acts at once; within a row the start comes before the stop, so later
    /// rows win on a channel they share (the compact player's stream is one).
    void ClockTick(const QString &nowText, const QString &weekdayDigit);
    /// Handles a second from the clock: what its rows start or stop is heard on its boundary,
    /// or at once when that has passed.
    void handleDue(const DueSecond &second);
    /// The system clock was set, by `stepMs` (negative: back; 0: not known): a second walked
    /// ahead is walked again on the new time, or, when the clock moved past it by more than
    /// the catch-up, logged as missed.
    void clockWasSet(qint64 stepMs = 0);
    /// The poll: plays finished files again while their channels owe replays.
    void ReplayTick();
    /// Plays a data row's music at once on its channel, as the outlet previews it (the full
    /// player's once, leaving the repeat counter alone; the compact player's with its count).
    /// Rows outside the data rows play nothing, and nothing plays while the schedule is held.
    /// Whether it played.
    bool preview(int row);
    /// Stops all playback at once; later rows still start at their times.
    void StopAll();

    /// An alert overrides the schedule: what plays stops, and from now on every scheduled start
    /// is held (not played, logged as "held" with its row and `why`) when its second comes, and
    /// previews are refused. A second walked ahead that has not begun is held too.
    void hold(const QString &why);
    /// The schedule plays again from the next second on: the second walked ahead starts on its
    /// boundary if that is still to come; rows held are not played late.
    void release();
    /// Why the schedule is held, while it is.
    const std::optional<QString> &held() const { return m_held; }
    /// What sounds now, or is about to (its first sample not heard yet): one for each channel
    /// that plays.
    struct Playing {
        int row = 0;
        QString zones;
        QString path;
        bool preview = false;
        /// The day's template (1 to 7) whose row it is; 0 for the schedule's own rows.
        int templateSlot = 0;
        /// Until it ends, by itself or at its row's end time (ms): kUntilStopped, or nothing
        /// while its length is not known yet.
        std::optional<qint64> msLeft;
        static constexpr qint64 kUntilStopped = -1;
    };
    QList<Playing> nowPlaying() const;

    /// Asks the players how their plays went and tells the play log what is new: the runner
    /// does so every 200 ms while something plays or is about to, and at each second.
    void checkWatches();

    SecondTicker &clockTicker() { return *m_ticker; }
    const Clock &clock() const { return m_clock; }

Q_SIGNALS:
    /// The clock's time to show, as the time cells spell it and as today's digit; every
    /// second, whatever is handled.
    void timeShown(const QString &nowText, const QString &weekdayDigit);
    /// Something for the play log: a start heard (how late) or failed (why), a repeat, an end,
    /// a halt at an end time, the stop button, a preview, a second the clock skipped.
    void played(const PlayEvent &event);
    /// A scheduled start of the row failed; the row is marked until it next plays.
    void rowFailed(int row, const QString &reason);
    /// The row's music was heard.
    void rowHeard(int row);
    /// What nowPlaying() says changed: a play began, was taken off or ended.
    void playingChanged();

public:
    /// What a second's rows do to one channel: the last action in row order.
    struct Action {
        enum class Kind { None, Start, Halt };
        Kind kind = Kind::None;
        QString path;
        int32_t plays = 0;  // the number the PlayCount cell holds
        // The row that decided it, for the log; a row that moves changes nothing played.
        int row = 0;
        QString zones;
        bool spoken = false;  // its file is a text read aloud
        bool operator==(const Action &other) const {
            return kind == other.kind && path == other.path && plays == other.plays;
        }
    };
    /// By channel; those beyond the outlet's channels stay none.
    using Plan = std::array<Action, Outlet::kMostChannels>;

    /// Local times as the time cells and the weekday digit spell them.
    using LocalTimes = QList<std::pair<QString, QString>>;
    /// A start that a later row's start or end time took over in the same walk: not heard.
    struct Overruled {
        int row = 0;
        QString zones;
        QString path;
        int byRow = 0;
        bool byEnd = false;  // by the end time of `byRow`
    };
    /// What the rows of `day` do in the second of `times`: the walk of the data rows in
    /// ascending order, each on the channel `channelRule` places it on. The starts it
    /// overrules go to `overruled`, when given.
    static Plan walkRows(const LocalTimes &times, const DayRows &day,
                         Outlet::ChannelRule channelRule, QList<Overruled> *overruled = nullptr);

private:
    // The walk on the channels of this runner's outlet.
    Plan planFor(const LocalTimes &times, const DayRows &day, QList<Overruled> *overruled) const;
    DayRows dayRowsOf(qint64 wallSecond) const;
    HeardAt heardAtOf(qint64 epochSecond) const;
    struct Pending;
    void issue(Pending &second, HeardAt at);
    void issueOn(Pending &second, int channel, HeardAt at);
    bool hasBegun(const Pending &second, int channel) const;
    void commitPending();
    void walkPendingAgain();
    void reissuePending(Plan plan, QList<Overruled> overruled);
    void reissueCancelledBy(int channel);
    void dropPendingAsMissed();
    void reportSkipped(qint64 first, qint64 last);
    void logMissed(const DayRows &day, int row);
    void followReplaysOwed();

    // The play log: each start is watched until its first sample is heard or it fails, then
    // until it ends; one replaced or halted is watched until the engine says how it ended.
    struct Watch {
        QString event;  // "start", "repeat" or "preview"
        int row = 0;
        QString zones;
        QString path;
        bool spoken = false;  // a text read aloud: its start is logged as "朗读"
        int channel = 0;
        PlayTicket play = kNoPlay;
        qint64 dueMs = 0;         // when it was to be heard
        qint64 handedLateMs = 0;  // how late it was handed to its player (a second handled late)
        // On the output's monotonic clock: unheard if nothing of it sounds by then.
        std::int64_t unheardAfterNs = 0;
        bool heard = false;
        int templateSlot = 0;  // of the day whose rows it is
        qint64 endMs = 0;      // its row's end time that day, 0 for none
        // How the runner took it off its channel, once it did.
        enum class Closing { None, Replaced, Halted };
        Closing closing = Closing::None;
        int closingRow = 0;
        QString closingEvent;  // of the start that replaced it
        qint64 closingAtMs = 0;
        bool repeatsOwed = false;  // its channel still owed replays of it then
    };
    void watch(Watch started);
    qint64 endOfRowMs(const DayRows &day, int row, qint64 startedMs) const;
    void takeOff(int channel, Watch::Closing closing, int byRow, const QString &byEvent,
                 qint64 atMs);
    bool closeWatch(Watch &watched);
    // A start nobody heard begin: logged, and its row marked as a failed start is.
    void logUnheard(const Watch &watched, const QString &why,
                    std::optional<qint64> atMs = std::nullopt);
    qint64 wallMsOf(std::int64_t steadyNs) const;
    void log(const QString &event, int row, const QString &zones, const QString &path,
             const QString &detail = {}, std::optional<qint64> atMs = std::nullopt);

    const ScheduleTable &m_table;
    const Clock &m_clock;
    Outlet &m_outlet;
    SecondTicker *m_ticker;
    QTimer m_replayTimer;
    QTimer m_watchTimer;  // runs only while a watch is open
    std::array<std::optional<Watch>, Outlet::kMostChannels> m_watches;  // by channel
    QList<Watch> m_closing;  // taken off, their ending not told yet
    bool m_started = false;
    // The second walked ahead and what it does, until the second comes.
    struct Pending {
        qint64 epochSecond = 0;
        LocalTimes times;
        DayRows day;
        Plan plan;
        QList<Overruled> overruled;
        qint64 dueMs = 0;                  // when it is to be heard: the second's boundary
        std::optional<qint64> wallSecond;  // the first local time, for the calendar
        Outlet::Plays plays{};             // of its starts, as handed to the outlet
        std::array<qint64, Outlet::kMostChannels> handedLateMs{};  // how late each was handed
        std::array<bool, Outlet::kMostChannels> heldStarts{};      // not handed: an alert held them
        QString heldWhy;
    };
    std::optional<Pending> m_pending;
    const SchoolCalendar *m_calendar = nullptr;
    QDate m_dayLogged;  // the last day whose kind went into the play log
    TemplateTables m_templateTable;
    std::function<QString()> m_outputState;
    std::optional<QString> m_held;
};
