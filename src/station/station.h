#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "files/safefile.h"
#include "records/playlog.h"
#include "schedule/edition.h"
#include "schedule/filefollower.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"

class AlertControl;
class AlertSound;
class AudioEngine;
class AudioOutput;
class Clock;
class KeptTemplates;
class MusicFileWatch;
class Outlet;
class ScheduleRunner;
class ScheduleTable;
class TextVoice;

/// What plays the schedule of one folder for one edition, with a window or without: the table,
/// the runner on its clock and outlet, the school calendar, the template files that template
/// days play (where the edition has templates), the music file watch and the play log. It
/// reads the schedule file and the calendar and follows them on disk, and says what became of
/// each version, for each view to tell its own way. The windows and the headless player are
/// views on a station; a test builds one on its own clock and players.
class Station : public QObject {
    Q_OBJECT

public:
    /// What sounds: a test's clock and outlet, where the sound goes (none in tests), and what
    /// sounds an alert (none: the schedule is held, nothing heard).
    struct Sound {
        const Clock *clock = nullptr;
        Outlet *outlet = nullptr;
        AudioOutput *output = nullptr;
        AlertSound *alert = nullptr;
    };
    /// How a test's station meets the disk.
    struct Disk {
        /// How the followers look at the files: stat(2) when none is given, or a stand-in for
        /// a share that stops answering.
        FileFollower::Look look;
        /// The play log's, beside the schedules.
        PlayLog::Options playLog;
    };
    /// The audio engine's player that speech is read into, beside the schedule's.
    static constexpr int kSpeechPlayer = 0;

    /// A program's station: the audio engine, its output and players, the system clock. The
    /// output starts looking for a device at once.
    Station(const Edition &edition, const QString &folder, QObject *parent = nullptr);
    /// A station on a test's clock and outlet, which outlive it.
    Station(const Edition &edition, const QString &folder, const Sound &sound,
            const Disk &disk = {}, QObject *parent = nullptr);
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
    /// The emergency broadcast: its kinds, and the alert that holds the schedule while it
    /// sounds.
    AlertControl &alerts();
    /// Where the sound goes; none in tests.
    AudioOutput *output();
    /// The program's audio engine, which speech may play into (kSpeechPlayer); none in tests.
    AudioEngine *engine();
    /// The synthesiser that a program's spoken rows (a text file in the music cell, where the
    /// edition reads texts) are read with; without one they fail "语音合成不可用". Kept by the
    /// engine's openers as long as they use it.
    void setTextVoice(std::shared_ptr<TextVoice> voice);
    /// The voice (its engine name; empty: the synthesiser's first) and the rate position (0
    /// normal to 10 fastest) that spoken rows are read with from the next opening on: the
    /// speech panel's choice. Until a window chooses (and headless), the synthesiser's first
    /// voice, Mandarin as the panel lists them, at the normal rate.
    void setSpokenVoice(const QString &voice, int rate);

    /// The schedule file the edition plays (its slot's) and the calendar beside it.
    QString schedulePath() const;
    QString calendarPath() const;

    /// Reads the schedule file into the table, the calendar and the template files, and follows
    /// them on disk from then on: their later versions are read on their followers' threads,
    /// looked at with the clock's second too. Each step is signalled as it happens, so the views
    /// are built first (a window lays the table out before the rows come). Once.
    void load();
    /// Loads the files unless load() did, then starts the clock and the music file watch.
    void start();

    /// The template the schedule file read last was saved from, as the full edition's active
    /// schedule records it (1 when it does not say), so that the next save goes back there.
    int scheduleTemplate() const { return m_scheduleTemplate; }
    /// Reads a version of the schedule file that was held back for unsaved edits
    /// (scheduleHeld) into the table, and says what became of it as for any later version.
    void applySchedule(const SafeFile::ReadResult &file);
    /// Why the schedule file cannot be read, for as long as it cannot: the version on disk was
    /// rejected, and none was read or saved since.
    struct ScheduleDamage {
        TemplateStore::Failure failure;
        /// The table has rows that start, read before or typed since, and plays on; otherwise
        /// nothing rings.
        bool rowsKept = false;
    };
    const std::optional<ScheduleDamage> &scheduleDamage() const { return m_scheduleDamage; }

    /// A view has just written the schedule file, or the calendar, itself: what is on disk now
    /// is no other program's version.
    void acknowledgeSchedule();
    /// A view has written the table to the schedule file whole: acknowledged, and the file can
    /// be read again.
    void scheduleSaved();
    void acknowledgeCalendar();

    /// Why the calendar file cannot be read, for as long as it cannot: the version on disk was
    /// rejected, and none was read or saved since. The calendar read before decides the days.
    const std::optional<TemplateStore::Failure> &calendarDamage() const { return m_calendarDamage; }
    /// "今日停铃" for the clock's today: rests it, or takes that rest back, saved in the calendar
    /// beside the schedules, and rung by from the second walked ahead (calendarEdited). Returns
    /// why not, or the empty text: a calendar file that cannot be read is not written over, and
    /// a failed save leaves the calendar as it was.
    QString setRestToday(bool rest);
    /// The entries edited in the calendar window, saved beside the schedules and rung by
    /// (calendarEdited). Returns why the save failed (the calendar is then as it was), or the
    /// empty text. A file that could not be read is kept beside first (`keptDamaged` says where).
    QString saveCalendar(const QList<SchoolCalendar::Entry> &entries,
                         QString *keptDamaged = nullptr);
    /// Reads the schedule file and the calendar again now, as their followers read a new
    /// version (one held back for unsaved edits included), and says what became of each.
    void reload();

Q_SIGNALS:
    /// The table holds the rows of a version of the schedule file: the one there at load
    /// (`atStart`), or one written since.
    void scheduleRead(bool atStart);
    /// There is no schedule file: none at load, or it was removed. The table plays on as it is.
    void scheduleMissing(bool atStart);
    /// A version of the schedule file cannot be read (`failure` says why); the table plays on
    /// as it is.
    void scheduleRejected(const TemplateStore::Failure &failure, bool atStart);
    /// What scheduleDamage() says changed.
    void scheduleDamageChanged();
    /// A version of the schedule file (Missing: it was removed) came while the table holds
    /// unsaved edits, and was not read: the view that holds them decides (applySchedule).
    void scheduleHeld(const SafeFile::ReadResult &file);
    /// The calendar holds the entries of a version of its file: the one there at load
    /// (`atStart`), or one written since.
    void calendarRead(bool atStart);
    /// The calendar file was removed: every day rings as its weekday says. `hadEntries` when
    /// that drops entries read before.
    void calendarRemoved(bool hadEntries);
    /// A version of the calendar file cannot be read (`failure` says why): the calendar read
    /// before goes on deciding the days (none at load: every day as its weekday says).
    void calendarRejected(const TemplateStore::Failure &failure, bool atStart);
    /// A template file cannot be read (`problem` says why), or can again (empty): the rows
    /// read before go on playing on its days.
    void templateProblem(const QString &path, const QString &problem);
    /// The calendar was changed here and saved (setRestToday, saveCalendar).
    void calendarEdited();
    /// The schedule file or the calendar at `path` was written by a view or by the station
    /// itself: what is on disk changed, and is not read back.
    void fileWritten(const QString &path);

private:
    struct Engine;
    struct Parts;
    void build(const Sound &sound, const Disk &disk);
    /// A version of the schedule file, held back while the table holds unsaved edits.
    void takeSchedule(const SafeFile::ReadResult &file, bool atStart);
    void readSchedule(const SafeFile::ReadResult &file, bool atStart);
    void takeCalendar(const SafeFile::ReadResult &file, bool atStart);
    /// The calendar was saved here: acknowledged, rung by, told.
    void calendarSaved();

    Edition m_edition;
    QString m_folder;
    std::unique_ptr<Engine> m_engine;  // a program's own; first built, last gone
    std::unique_ptr<Parts> m_parts;
    FileFollower::Look m_look;
    FileFollower *m_scheduleFile = nullptr;  // both made by load()
    FileFollower *m_calendarFile = nullptr;
    int m_scheduleTemplate = 1;
    std::optional<ScheduleDamage> m_scheduleDamage;
    std::optional<TemplateStore::Failure> m_calendarDamage;
    void setScheduleDamage(std::optional<ScheduleDamage> damage);
};
