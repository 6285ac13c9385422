#include "schedulerunner.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

#include "playback/secondticker.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace Matching {

// Spelled out by hand: QTime::toString goes through the locale machinery, a fair share of what
// an idle second costs.
QString nowTextOf(const QTime &time) {
    QString text(8, u':');
    int at = 0;
    for (const int part : {time.hour(), time.minute(), time.second()}) {
        text[at] = QChar(u'0' + part / 10);
        text[at + 1] = QChar(u'0' + part % 10);
        at += 3;
    }
    return text;
}

QString weekdayDigitOf(const QDate &date) { return QString::number(date.dayOfWeek()); }

bool startsAt(const ScheduleTable &table, int row, const QString &nowText,
              const QString &weekdayDigit) {
    return table.CellText(row, Column::PlayTime) == nowText &&
           table.CellText(row, Column::Weekdays).contains(weekdayDigit);
}

bool endsAt(const ScheduleTable &table, int row, const QString &nowText) {
    return table.CellText(row, Column::EndTime) == nowText;
}

namespace {

double leadingNumber(const QString &text) {
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace()) ++at;
    const qsizetype start = at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
    const qsizetype digitsStart = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    }
    if (at == digitsStart || (at == digitsStart + 1 && text[digitsStart] == u'.')) return 0;
    bool ok = false;
    const double number = QStringView(text).sliced(start, at - start).toDouble(&ok);
    return ok ? number : 0;
}

int32_t truncatedTo32Bits(double number) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(std::trunc(number), kMin, kMax));
}

}  // namespace

int32_t playCountNumber(const QString &text) { return truncatedTo32Bits(leadingNumber(text)); }

int32_t repeatsFor(const QString &playCountText) {
    return truncatedTo32Bits(leadingNumber(playCountText) - 1);
}

}  // namespace Matching

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock, QObject *parent)
    : QObject(parent),
      m_table(table),
      // Aimed at each second boundary rather than ticking every 1000 ms, so that no second
      // is missed or handled twice.
      m_ticker(new SecondTicker(
          clock, [this](const QDateTime &second) { handleSecond(second); }, this)),
      m_replayTimer(this) {
    m_ticker->timer().setObjectName(u"时钟1"_s);
    m_replayTimer.setObjectName(u"时钟2"_s);
    m_replayTimer.setInterval(1000);
    connect(&m_replayTimer, &QTimer::timeout, this, &ScheduleRunner::ReplayTick);
}

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock,
                               const std::array<MediaPlayer *, 3> &zonePlayers, QObject *parent)
    : ScheduleRunner(table, clock, parent) {
    m_channels =
        std::make_unique<PlaybackChannels>(*zonePlayers[0], *zonePlayers[1], *zonePlayers[2]);
}

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock, Mp3Playback &stream,
                               QObject *parent)
    : ScheduleRunner(table, clock, parent) {
    m_stream = &stream;
}

ScheduleRunner::~ScheduleRunner() = default;

void ScheduleRunner::start() {
    m_ticker->start();
    m_started = true;
    followReplaysOwed();
}

// The poll runs only while a channel owes a replay: with nothing owed it has nothing to do, and
// an idle program would still wake every second for it. Started when a row starts, it comes
// within a second of each end as before. The compact stream plays its counts itself.
void ScheduleRunner::followReplaysOwed() {
    if (!m_channels || !m_started) return;
    if (!m_channels->replaysOwed()) {
        m_replayTimer.stop();
    } else if (!m_replayTimer.isActive()) {
        m_replayTimer.start();
    }
}

void ScheduleRunner::handleSecond(const QDateTime &second) {
    const QString nowText = Matching::nowTextOf(second.time());
    const QString weekdayDigit = Matching::weekdayDigitOf(second.date());
    ClockTick(nowText, weekdayDigit);
    Q_EMIT secondHandled(nowText, weekdayDigit);
}

void ScheduleRunner::ClockTick(const QString &nowText, const QString &weekdayDigit) {
    const int rows = m_table.RowCount();
    for (int row = 1; row < rows; ++row) {
        if (Matching::startsAt(m_table, row, nowText, weekdayDigit)) {
            const QString playCount = m_table.CellText(row, Column::PlayCount);
            const QString musicFile = m_table.CellText(row, Column::MusicFile);
            if (m_channels) {
                PlaybackChannel &channel =
                    m_channels->ChannelFor(m_table.CellText(row, Column::Zones));
                channel.SetRepeats(Matching::repeatsFor(playCount));
                channel.StartFile(musicFile);
            } else {
                m_stream->Play(Matching::playCountNumber(playCount), musicFile);
            }
        }
        if (Matching::endsAt(m_table, row, nowText)) {
            if (m_channels) {
                m_channels->ChannelFor(m_table.CellText(row, Column::Zones)).Halt();
            } else {
                m_stream->Stop();
            }
        }
    }
    followReplaysOwed();
}

void ScheduleRunner::ReplayTick() {
    if (m_channels) m_channels->ReplayTick();
    followReplaysOwed();
}

void ScheduleRunner::preview(int row) {
    if (row < 1 || row >= m_table.RowCount()) return;
    const QString musicFile = m_table.CellText(row, Column::MusicFile);
    if (m_channels) {
        m_channels->ChannelFor(m_table.CellText(row, Column::Zones)).StartFile(musicFile);
    } else {
        m_stream->Play(Matching::playCountNumber(m_table.CellText(row, Column::PlayCount)),
                       musicFile);
    }
}

void ScheduleRunner::StopAll() {
    if (m_channels) {
        m_channels->StopAll();
    } else {
        m_stream->Stop();
    }
    followReplaysOwed();
}
