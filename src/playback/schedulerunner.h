#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "playback/dayrows.h"
#include "playback/playbackchannel.h"
#include "playback/secondticker.h"
#include "records/playlog.h"

class Clock;
class Mp3Playback;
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

/// The row starts now: its PlayTime is exactly nowText and its Weekdays list today's digit.
bool startsAt(const ScheduleTable &table, int row, const QString &nowText,
              const QString &weekdayDigit);
/// The row stops now: its EndTime is exactly nowText, whatever the day.
bool endsAt(const ScheduleTable &table, int row, const QString &nowText);

/// The number a PlayCount cell holds: the decimal number at its start (after blanks, with
/// an optional sign and fraction, such as "3", "-1", "2.5" or "3 plays"), truncated toward
/// zero and held within 32 bits. A cell without a number at its start reads as 0.
int32_t playCountNumber(const QString &text);
/// The replays a scheduled start gives its channel: the plays less one, so "3" gives 2
/// replays and "1", "0", an empty or unreadable cell give none.
int32_t repeatsFor(const QString &playCountText);
/// The plays a scheduled start gives: its number, at least one; where "-1" plays until an end
/// time or a stop (`untilStopped`, Edition::loopsUntilStopped), -1.
int32_t playsFor(const QString &playCountText, bool untilStopped);

}  // namespace Matching

/// Plays a schedule: hands every second of the clock to the row walk, starts and stops what
/// the rows say, and (in the full player) plays finished files again while their counts last.
/// It owns the timers; the windows only show what it handles.
///
/// The full player plays each row on the zone channel its Zones select; the compact player
/// plays every row on its one stream, which plays the row's count by itself.
///
/// On the second: the rows of each second are walked a second ahead (kLookAheadMs), and what
/// they start or stop is handed to the players with the time it is to be heard, the second's
/// boundary. The walk gives each channel (and the compact stream) its last action in row
/// order: the later row wins, as if each row acted in turn, and the rows it overrules are
/// logged. Until the second's sound begins, an edit of the table or a step of the clock walks
/// the rows again, so the table as it stands just before the second decides; once begun, what
/// is heard stays. A second handled late (a stall) starts its rows at once, logged with how
/// late they really were; a second the clock jumped over by more than
/// SecondTicker::kMaxCatchUpSeconds is not played, and its rows are logged as missed.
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

    /// The full player, with the media players of the left-zone, right-zone and both-zones
    /// channels.
    ScheduleRunner(const ScheduleTable &table, const Clock &clock,
                   const std::array<MediaPlayer *, 3> &zonePlayers, QObject *parent = nullptr);
    /// The compact player, with its one stream.
    ScheduleRunner(const ScheduleTable &table, const Clock &clock, Mp3Playback &stream,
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
    /// The rows of template days, as set with the calendar; none in the compact player.
    TemplateTables templateTables() const { return m_channels ? m_templateTable : nullptr; }

    /// The calendar's entries changed: a second walked ahead is walked again by them.
    void calendarChanged();

    /// Starts handling seconds from the next boundary on (`时钟1`) and, in the full player,
    /// the once-a-second replay poll (`时钟2`) whenever a channel owes a replay.
    void start();

    /// Walks the data rows in ascending order for the second `nowText` of the day
    /// `weekdayDigit` and acts at once; within a row the start comes before the stop, so later
    /// rows win on a channel they share (and on the compact player's stream).
    void ClockTick(const QString &nowText, const QString &weekdayDigit);
    /// Handles a second from the clock: what its rows start or stop is heard on its boundary,
    /// or at once when that has passed.
    void handleDue(const DueSecond &second);
    /// The system clock was set, by `stepMs` (negative: back; 0: not known): a second walked
    /// ahead is walked again on the new time, or, when the clock moved past it by more than
    /// the catch-up, logged as missed.
    void clockWasSet(qint64 stepMs = 0);
    /// The full player's poll: plays finished files again while their counters last.
    void ReplayTick();
    /// Plays a data row's music on its zones (the full player, leaving the repeat counter
    /// alone) or on the stream with its count (the compact player). Rows outside the data
    /// rows play nothing.
    void preview(int row);
    /// Stops all playback at once; later rows still start at their times.
    void StopAll();
    /// Asks the players how their plays went and tells the play log what is new: the runner
    /// does so every 200 ms while something plays or is about to, and at each second.
    void checkWatches();

    SecondTicker &clockTicker() { return *m_ticker; }
    const Clock &clock() const { return m_clock; }
    /// The full player's three channels; null in the compact player.
    PlaybackChannels *channels() { return m_channels.get(); }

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

public:
    /// What a second's rows do to one channel, or to the compact stream: the last action in
    /// row order.
    struct Action {
        enum class Kind { None, Start, Halt };
        Kind kind = Kind::None;
        QString path;
        int32_t count = 0;  // the repeats of a channel, the plays of the compact stream
        // The row that decided it, for the log; a row that moves changes nothing played.
        int row = 0;
        QString zones;
        bool operator==(const Action &other) const {
            return kind == other.kind && path == other.path && count == other.count;
        }
    };
    /// Left, right and both zones; the compact stream uses the first.
    using Plan = std::array<Action, 3>;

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
    /// ascending order, on the zone channels (`zoned`, the full player) or on one stream.
    /// The starts it overrules go to `overruled`, when given.
    static Plan walkRows(const LocalTimes &times, const DayRows &day, bool zoned,
                         QList<Overruled> *overruled = nullptr);

private:
    ScheduleRunner(const ScheduleTable &table, const Clock &clock, QObject *parent);
    /// The full player: rows play on their zones' channels, and template days apply.
    bool zoned() const { return m_channels != nullptr; }
    DayRows dayRowsOf(qint64 wallSecond) const;
    HeardAt heardAtOf(qint64 epochSecond) const;
    struct Pending;
    void issue(Pending &second, HeardAt at);
    void issueOn(Pending &second, std::size_t channel, HeardAt at);
    bool hasBegun(const Pending &second, std::size_t channel) const;
    void commitPending();
    void walkPendingAgain();
    void reissuePending(Plan plan, QList<Overruled> overruled);
    void reissueCancelledBy(std::size_t channel);
    void cancelTimedOn(std::size_t channel);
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
        std::size_t channel = 0;
        PlayTicket play = kNoPlay;
        qint64 dueMs = 0;         // when it was to be heard
        qint64 handedLateMs = 0;  // how late it was handed to its player (a second handled late)
        // On the output's monotonic clock: unheard if nothing of it sounds by then.
        std::int64_t unheardAfterNs = 0;
        bool heard = false;
        // How the runner took it off its channel, once it did.
        enum class Closing { None, Replaced, Halted };
        Closing closing = Closing::None;
        int closingRow = 0;
        QString closingEvent;  // of the start that replaced it
        qint64 closingAtMs = 0;
        bool repeatsOwed = false;  // its channel still owed replays of it then
    };
    void watch(Watch started);
    void takeOff(std::size_t channel, Watch::Closing closing, int byRow, const QString &byEvent,
                 qint64 atMs);
    bool closeWatch(Watch &watched);
    // A start nobody heard begin: logged, and its row marked as a failed start is.
    void logUnheard(const Watch &watched, const QString &why,
                    std::optional<qint64> atMs = std::nullopt);
    PlayReport reportOf(std::size_t channel, PlayTicket play) const;
    qint64 wallMsOf(std::int64_t steadyNs) const;
    void log(const QString &event, int row, const QString &zones, const QString &path,
             const QString &detail = {}, std::optional<qint64> atMs = std::nullopt);

    const ScheduleTable &m_table;
    const Clock &m_clock;
    std::unique_ptr<PlaybackChannels> m_channels;  // the full player
    Mp3Playback *m_stream = nullptr;               // the compact player
    SecondTicker *m_ticker;
    QTimer m_replayTimer;
    QTimer m_watchTimer;                            // runs only while a watch is open
    std::array<std::optional<Watch>, 3> m_watches;  // the play of each channel
    QList<Watch> m_closing;                         // taken off, their ending not told yet
    bool m_started = false;
    // The second walked ahead and what it does, until the second comes.
    struct Pending {
        qint64 epochSecond = 0;
        LocalTimes times;
        DayRows day;
        Plan plan;
        QList<Overruled> overruled;
        qint64 dueMs = 0;                      // when it is to be heard: the second's boundary
        std::optional<qint64> wallSecond;      // the first local time, for the calendar
        std::array<PlayTicket, 3> plays{};     // of its starts, as handed to the players
        std::array<qint64, 3> handedLateMs{};  // how late each was handed over
    };
    std::optional<Pending> m_pending;
    const SchoolCalendar *m_calendar = nullptr;
    QDate m_dayLogged;  // the last day whose kind went into the play log
    TemplateTables m_templateTable;
    std::function<QString()> m_outputState;
};
