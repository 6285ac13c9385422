#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "campus/campusconfig.h"
#include "campus/campusmessages.h"

class DiskQueue;
class MqttLink;
class NextBellText;
class Station;

/// A station's part in a campus of players: with a `campus.json` beside its schedules it keeps
/// a connection to the office's broker, publishes its status there (retained, the last will
/// saying it went offline), sends each play log line as an event, obeys the office's commands
/// and answers each, and writes the schedule the office publishes, when it follows one, into
/// the folder as its active schedule, for the station to read as any replaced file. None of it
/// ever stops the bells: without the broker, or with a campus file that is wrong, the station
/// rings on, and the view says why.
class CampusPlayer : public QObject {
    Q_OBJECT

public:
    /// What the program says of itself in its status.
    struct Program {
        QString name;  // "quillmere", "quillmere-solo"
        QString version;
    };
    /// A change of the status is published at most once in this time...
    static constexpr int kStatusGapMs = 300;
    /// ...and the status at least once in this time, changed or not.
    static constexpr int kStatusEveryMs = 60 * 1000;

    /// The campus of `station`'s folder, as its campus file says; none when the folder has no
    /// campus file. `station` outlives it.
    static std::unique_ptr<CampusPlayer> forStation(Station &station, const Program &program);

    /// `read` is the folder's campus file as read (Loaded or Rejected).
    CampusPlayer(Station &station, const CampusConfig::ReadResult &read, const Program &program,
                 QObject *parent = nullptr);
    /// Says it goes offline (the retained status) and leaves the broker.
    ~CampusPlayer() override;

    /// Connects to the broker and keeps connected, or says why it does not (told): a campus
    /// file that was rejected, or a connection that would be refused. Once; before or after
    /// the station starts.
    void start();

    /// What the view shows of the campus: a short text, its whole reason, and whether
    /// something is wrong (no connection, a refused schedule).
    struct State {
        QString text;
        QString shorter;
        QString detail;
        bool trouble = false;
    };
    State state() const;
    bool isConnected() const;
    /// The status as it would be published now.
    PlayerStatus status();

    /// What became of a published schedule.
    struct PushOutcome;

Q_SIGNALS:
    /// Something for the view to tell, a line on the headless player's log: the connection
    /// made or lost, a refused campus file, a schedule written or refused, a command obeyed or
    /// refused. `trouble` for what went wrong.
    void told(const QString &line, bool trouble);
    /// state() changed.
    void stateChanged();

private:
    void connectStation();
    void linkConnected();
    void linkLost(const QString &reason);
    void received(const QString &topic, const QByteArray &payload, bool retained);

    void obeyMessage(const QByteArray &payload, bool retained);
    /// Does what the command says; why not (nothing changed), or the empty text.
    QString obey(const CampusCommand &command);
    QString ringToday();
    QString ringRow(int row);
    QString reload();
    void reply(const QJsonValue &id, const QString &refused);

    void takePush(const QByteArray &payload);
    void pushDone(const PushOutcome &outcome);
    void refusePush(const QString &reason);

    void hashFiles();
    void failed(const QString &what);
    void refresh();
    void publish();
    QDateTime now() const;
    QString scheduleName() const;

    Station &m_station;
    CampusConfig m_config;
    Program m_program;
    QString m_configProblem;  // why nothing connects
    bool m_started = false;
    std::unique_ptr<MqttLink> m_link;
    std::unique_ptr<DiskQueue> m_disk;
    NextBellText *m_nextBell;
    QString m_scheduleHash;
    QString m_calendarHash;
    QString m_lastFailure;
    bool m_lost = false;          // told that the broker is away, until it is back
    bool m_wasConnected = false;  // once, since the start
    QString m_pushProblem;        // the last push refused, until one is taken
    qint64 m_seq = 0;
    QTimer m_gap;            // after a publish: the status is not published again until it ends
    QTimer m_heartbeat;      // the status again, changed or not
    bool m_changed = false;  // since the last publish
    std::optional<PlayerStatus> m_published;
};
