#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "schedule/edition.h"

class AudioEngine;
class AudioOutput;
class Clock;
class KeptTemplates;
class MusicFileWatch;
class Outlet;
class PlayLog;
class ScheduleRunner;
class ScheduleTable;
class SchoolCalendar;
class TemplateStore;

/// What plays the schedule of one folder for one edition, with a window or without: the table,
/// the runner on its clock and outlet, the school calendar, the template files that template
/// days play (where the edition has templates), the music file watch and the play log. The
/// windows and the headless player are views on a station; a test builds one on its own clock
/// and players.
class Station : public QObject {
    Q_OBJECT

public:
    /// What sounds: a test's clock and outlet, and where the sound goes (none in tests).
    struct Sound {
        const Clock *clock = nullptr;
        Outlet *outlet = nullptr;
        AudioOutput *output = nullptr;
    };
    /// The audio engine's player that speech is read into, beside the schedule's.
    static constexpr int kSpeechPlayer = 0;

    /// A program's station: the audio engine, its output and players, the system clock. The
    /// output starts looking for a device at once.
    Station(const Edition &edition, const QString &folder, QObject *parent = nullptr);
    /// A station on a test's clock and outlet, which outlive it.
    Station(const Edition &edition, const QString &folder, const Sound &sound,
            QObject *parent = nullptr);
    ~Station() override;

    const Edition &edition() const { return m_edition; }
    /// The schedule folder, absolute.
    const QString &folder() const { return m_folder; }

    ScheduleTable &table();
    ScheduleRunner &runner();
    SchoolCalendar &calendar();
    PlayLog &playLog();
    /// The folder's schedule files.
    const TemplateStore &files() const;
    /// The template files' rows that template days play; none where templates do not apply.
    KeptTemplates *templates();
    MusicFileWatch &fileWatch();
    /// Where the sound goes; none in tests.
    AudioOutput *output();
    /// The program's audio engine, which speech may play into (kSpeechPlayer); none in tests.
    AudioEngine *engine();

    /// Starts the clock and the music file watch.
    void start();

private:
    struct Engine;
    struct Parts;
    void build(const Sound &sound);

    Edition m_edition;
    QString m_folder;
    std::unique_ptr<Engine> m_engine;  // a program's own; first built, last gone
    std::unique_ptr<Parts> m_parts;
};
