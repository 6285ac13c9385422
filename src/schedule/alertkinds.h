#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// One kind of alert the operator can sound over the schedule: what sounds (a tone the program
/// makes itself, a text read aloud, or a music file), on which zones, and whether it repeats
/// until someone ends it or plays a set number of times.
struct AlertKind {
    enum class Sound { Tone, Text, File };
    /// The tones the program makes: "alarm" (an evacuation alarm) and "chime" (an all-clear).
    static QString alarmTone();
    static QString chimeTone();
    /// Repeats until ended: the `plays` of such a kind.
    static constexpr int kUntilEnded = -1;

    QString name;
    Sound sound = Sound::Tone;
    /// Tone: its name; Text: the words; File: the music file's path.
    QString what;
    /// As the Zones cell writes them: "左,右,", "左,", "右,".
    QString zones;
    int plays = kUntilEnded;

    bool untilEnded() const { return plays == kUntilEnded; }
    /// "警报音", "朗读：紧急封闭……", "文件：/srv/bells/fire.mp3", for a list.
    QString describe() const;
    bool operator==(const AlertKind &) const = default;
};

/// The alert kinds of a schedule folder: `alerts.json` beside the schedules:
/// {"format": "quillmere-alerts", "version": 1, "alerts": [{"name": "火警疏散", "tone": "alarm",
/// "zones": "左,右,"}, {"name": "紧急封闭", "text": "…", "zones": "左,右,"}, {"name": "解除警报",
/// "tone": "chime", "plays": 1}, {"name": "…", "file": "/srv/bells/drill.mp3", "plays": 3}]}.
/// Without "plays" a kind repeats until ended. Without the file the built-in kinds are offered;
/// a file that cannot be read is reported, and the built-in kinds stay available.
namespace AlertKinds {

QString fileName();  // "alerts.json"
/// "火警疏散" (the alarm tone on both zones until ended), "紧急封闭" (a spoken message in
/// Mandarin, repeated until ended) and "解除警报" (the chime, once).
QList<AlertKind> builtIn();

struct ReadResult {
    enum class Status { Loaded, Missing, Rejected };
    Status status = Status::Missing;
    /// What is wrong with a rejected file, for the operator.
    QString detail;
    /// The file's kinds; the built-in ones when it is missing or rejected.
    QList<AlertKind> kinds;
};

/// The most kinds a file may list, and the longest text a kind may read.
inline constexpr int kMostKinds = 100;
inline constexpr int kLongestText = 2000;
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

QByteArray encode(const QList<AlertKind> &kinds);
/// A file with anything wrong is rejected whole, and the built-in kinds are offered instead.
ReadResult decode(const QByteArray &bytes);
ReadResult read(const QString &path);
/// Why a list cannot be saved (an empty or repeated name, nothing to sound, a count below 1),
/// or the empty text.
QString problemOf(const QList<AlertKind> &kinds);
/// Replaces the file whole; the reason in Chinese when it cannot, or when the list has a
/// problem. A file there that could not be read is kept beside first.
QString write(const QString &path, const QList<AlertKind> &kinds);

}  // namespace AlertKinds

/// An alert that sounds, recorded in the folder while it does (`alert-active.json`), so that a
/// player started again after a crash or a power cut sounds it again until someone ends it:
/// {"format": "quillmere-active-alert", "version": 1, "since": "2026-12-15T10:02:03.125+08:00",
/// "by": "窗口", "alert": {…one kind, as in alerts.json…}}.
struct ActiveAlert {
    AlertKind kind;
    /// When it began, local time to the millisecond.
    QDateTime since;
    /// Who or what began it, in the operator's words ("窗口", "命令行", "校园：office-1").
    QString by;

    static QString fileName();  // "alert-active.json"
    QByteArray encode() const;
    /// Nothing, with why in `problem`, when the bytes are no such record.
    static std::optional<ActiveAlert> decode(const QByteArray &bytes, QString *problem);
    bool operator==(const ActiveAlert &) const = default;
};
