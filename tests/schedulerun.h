#pragma once

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <functional>

#include "audio/audiooutput.h"
#include "pulseserver.h"
#include "recording.h"

// How late a play started at once (a replay, a preview) may be heard: the device buffer and the
// sound server, and a loaded machine.
inline constexpr double kHeardLateMs = 150 + AudioOutput::kTargetLatencyMs;
// How far from its second's boundary a row's first sample may reach the sink: it is placed on
// the boundary, and the recording is placed on the wall clock to a few ms. The figures measured
// over ten minutes are in docs/PERFORMANCE.md.
inline constexpr double kHeardOffBoundaryMs = 15;
// How far a heard length may stray from the expected one: 10 ms windows at each end.
inline constexpr double kHeardLengthSlackMs = 40;

// Runs a built program in a folder of its own against a private sound server, as an operator
// would run it, and records what reaches the loudspeakers.
class ScheduleRun {
public:
    ScheduleRun(PulseServer &pulse, const QString &folder) : m_pulse(pulse), m_folder(folder) {}

    // The next second boundary at least `lead` seconds from now, in ms since the epoch: time
    // for the program to start before its first row.
    static qint64 boundaryAfter(int lead) {
        return (QDateTime::currentMSecsSinceEpoch() / 1000 + lead + 1) * 1000;
    }
    static QString timeText(qint64 epochMs) {
        return QDateTime::fromMSecsSinceEpoch(epochMs).time().toString(QStringLiteral("HH:mm:ss"));
    }

    // What reached the sink while the program ran: one raw recording for each time the sound
    // server (or its sink) came up, in order; see SinkRecording.
    using Recording = QList<QByteArray>;

    // Copies the program into the folder, runs it until `untilMs` and returns the recording,
    // empty when it could not be made.
    Recording run(const QString &program, qint64 untilMs) {
        const QString copy = m_folder + u'/' + QFileInfo(program).fileName();
        if (!QFile::copy(program, copy)) return {};
        QFile::setPermissions(copy, QFile::permissions(program));

        const QString recording = m_folder + QStringLiteral("/recording.raw");
        if (!m_pulse.startRecording(recording)) return {};
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (m_headless) {
            // Nothing to show on: a box without a screen.
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
            app.setProcessChannelMode(QProcess::MergedChannels);
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            app.setProcessChannelMode(QProcess::ForwardedChannels);
        }
        app.setProcessEnvironment(environment);
        app.start(copy, m_headless ? QStringList{QStringLiteral("--headless")} : QStringList{});
        if (!app.waitForStarted(5000)) return {};
        while (QDateTime::currentMSecsSinceEpoch() < untilMs) {
            m_pulse.noteRecordingGrowth();
            if (m_onPoll) m_onPoll(app.processId());
            QTest::qWait(5);
        }
        app.terminate();
        app.waitForFinished(3000);
        m_output = QString::fromUtf8(app.readAll());
        m_pulse.stopRecording();
        const Recording segments = m_pulse.recordedSegments();
        return segments.isEmpty() || segments.front().isEmpty() ? Recording() : segments;
    }

    // Runs the program with --headless and no display; its log is kept for output().
    void runHeadless() { m_headless = true; }
    QString output() const { return m_output; }

    // Called every few milliseconds while the program runs, with its process id.
    void onEveryPoll(std::function<void(qint64)> callback) { m_onPoll = std::move(callback); }

    // A recorded stretch on the wall clock: when it began (ms since the epoch) and how long it
    // lasted (ms).
    struct Heard {
        double startMs;
        double lengthMs;
    };
    // "+54 ms for 300 ms, ..." relative to `originMs`, for failure messages and logs.
    static QString describe(const std::vector<Heard> &heard, qint64 originMs) {
        QStringList parts;
        for (const Heard &h : heard) {
            parts.append(QStringLiteral("+%1 ms for %2 ms")
                             .arg(h.startMs - originMs, 0, 'f', 0)
                             .arg(h.lengthMs, 0, 'f', 0));
        }
        return parts.join(QStringLiteral(", "));
    }

    // What one side heard, in order: each segment's sounds, placed by its own looks.
    std::vector<Heard> heard(const Recording &recording, int side) const {
        std::vector<Heard> result;
        for (qsizetype segment = 0; segment < recording.size(); ++segment) {
            for (const auto &[first, frames] : loudStretches(recording[segment], side)) {
                result.push_back({m_pulse.recordedAt(first, segment), frames / 48.0});
            }
        }
        return result;
    }

private:
    PulseServer &m_pulse;
    QString m_folder;
    std::function<void(qint64)> m_onPoll;
    bool m_headless = false;
    QString m_output;
};
