/*
 * Assembles one program's station. It either builds its own audio engine, output, clock and
 * players from the edition, or takes injected sound and disk parts. Around these it holds the
 * schedule table, runner, play log, music-file watch, calendar, template store, kept templates and
 * alert control. build connects the runner to the calendar and, for editions that follow
 * templates, to the kept templates' tables. load reads the schedule, calendar and alerts once,
 * then follows both files, checking them on each second the runner shows. takeSchedule and
 * takeCalendar apply each read or report damage, a missing file or held edits through signals.
 */
#include "station.h"

#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "audio/spokentext.h"
#include "audio/textvoice.h"
#include "playback/clock.h"
#include "playback/enginealertsound.h"
#include "playback/musicfilewatch.h"
#include "playback/playablefile.h"
#include "playback/playbackchannel.h"
#include "playback/playlogfeed.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "records/playlog.h"
#include "schedule/calendaredits.h"
#include "schedule/celltexts.h"
#include "schedule/kepttemplates.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
#include "station/alertcontrol.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The engine's players: speech first, then the zone channels, then the voices that read the
// spoken rows on the same zones; the compact player's one stream. After them an alert's sound
// and (the full player's) an alert read aloud.
constexpr int kLeftZonePlayer = 1;
constexpr int kRightZonePlayer = 2;
constexpr int kBothZonesPlayer = 3;
constexpr int kLeftVoicePlayer = 4;
constexpr int kRightVoicePlayer = 5;
constexpr int kBothVoicesPlayer = 6;
// The compact edition's numbers (0 and 1) overlap the full edition's; each edition builds only its
// own players, so they never share one engine.
constexpr int kStreamPlayer = 0;
constexpr int kFullAlertPlayer = 7;
constexpr int kFullAlertVoicePlayer = 8;
constexpr int kCompactAlertPlayer = 1;

// The engine's options: the edition's players, and, where rows read texts aloud, an opener that
// reads a text file into speech (on the opener's thread, so a synthesis holds up only its own
// play) and decodes every other file. Players 0, 4 to 6 and 8 speak (the speech panel, the three
// voices, an alert read aloud): music on a side they reach steps back 12 dB while they do.
AudioEngine::Options engineOptions(const Edition &edition,
                                   const std::shared_ptr<SpokenFiles> &spoken) {
    AudioEngine::Options options;
    // The player count is the highest index plus one: 9 players (0 to 8) with zones, 2 (0 and 1)
    // without.
    options.players = edition.zones ? kFullAlertVoicePlayer + 1 : kCompactAlertPlayer + 1;
    // Without text reading, voicePlayers and openFile keep the Options defaults.
    if (edition.readsText) {
        options.voicePlayers = {Station::kSpeechPlayer, kLeftVoicePlayer, kRightVoicePlayer,
                                kBothVoicesPlayer, kFullAlertVoicePlayer};
        // The lambda copies the shared pointer, so SpokenFiles lives as long as any opener that
        // holds it.
        options.openFile = [spoken](const QString &path, int plays,
                                    FileProblem *problem) -> std::unique_ptr<PlaySource> {
            if (CellText::isTextFile(path)) return spoken->open(path, plays, problem);
            return FileSource::open(path, plays, problem);
        };
    }
    return options;
}

}  // namespace

// A program's engine, output and players. A scheduled file is decoded ahead on its player's
// second deck while the one before plays on.
struct Station::Engine {
    // Members initialise in declaration order: spoken first, because engineOptions captures it;
    // then engine, which output, the players and alert all take.
    explicit Engine(const Edition &edition)
        : spoken(std::make_shared<SpokenFiles>()),
          engine(engineOptions(edition, spoken)),
          output(engine),
          alert(engine, edition.zones ? kFullAlertPlayer : kCompactAlertPlayer,
                edition.readsText ? kFullAlertVoicePlayer : -1) {
        if (edition.zones) {
            // Music players come before voice players in this list, so without text reading the
            // break stops after three. zones then holds music at 0 to 2 and voices at 3 to 5.
            for (const int player : {kLeftZonePlayer, kRightZonePlayer, kBothZonesPlayer,
                                     kLeftVoicePlayer, kRightVoicePlayer, kBothVoicesPlayer}) {
                if (player >= kLeftVoicePlayer && !edition.readsText) break;
                zones.push_back(std::make_unique<EnginePlayer>(engine, player));
            }
            if (edition.readsText) {
                // The arguments go left, right and both music, then left, right and both voices,
                // matching the indices in zones.
                outlet = std::make_unique<ZoneOutlet>(*zones[0], *zones[1], *zones[2], *zones[3],
                                                      *zones[4], *zones[5]);
            } else {
                outlet = std::make_unique<ZoneOutlet>(*zones[0], *zones[1], *zones[2]);
            }
        } else {
            // The compact edition has one stream player; zones stays empty.
            stream = std::make_unique<EngineMp3Playback>(engine, kStreamPlayer);
            outlet = std::make_unique<StreamOutlet>(*stream);
        }
    }

    // Shared with the engine's openers, which may outlive the engine by a hung file.
    std::shared_ptr<SpokenFiles> spoken;
    // Must stay after spoken and before output, zones, stream and alert, since each of those is
    // built from it.
    AudioEngine engine;
    AudioOutput output;
    SystemClock clock;
    std::vector<std::unique_ptr<EnginePlayer>> zones;  // music first, then voices
    std::unique_ptr<EngineMp3Playback> stream;
    // outlet refers to players in zones or stream; declared after them, it is destroyed before
    // them.
    std::unique_ptr<Outlet> outlet;
    EngineAlertSound alert;
};

struct Station::Parts {
    // The initialiser order matches the declarations below: runner and fileWatch take table, and
    // alerts take runner and playLog. station.m_look must already be set, which build does before
    // creating Parts.
    Parts(Station &station, const Sound &sound, const Disk &disk)
        : output(sound.output),
          table(station.m_edition.freshRows(), station.m_edition.columns()),
          runner(table, *sound.clock, *sound.outlet),
          playLog(station.m_folder, disk.playLog),
          fileWatch(table, *sound.clock,
                    [edition = station.m_edition](const QString &path) {
                        return PlayableFile::check(path, edition);
                    }),
          files([&station] { return station.m_folder; }),
          alerts(station.m_folder, *sound.clock, runner, playLog, sound.alert) {
        // Only editions that follow templates get KeptTemplates; otherwise templates() returns
        // null.
        if (station.m_edition.followsTemplates) {
            templates = std::make_unique<KeptTemplates>(files, station.m_look);
        }
    }

    AudioOutput *output;
    ScheduleTable table;
    ScheduleRunner runner;
    PlayLog playLog;
    MusicFileWatch fileWatch;
    SchoolCalendar calendar;
    const TemplateStore files;
    std::unique_ptr<KeptTemplates> templates;
    AlertControl alerts;
};

Station::Station(const Edition &edition, const QString &folder, QObject *parent)
    : QObject(parent),
      m_edition(edition),
      m_folder(folder),
      m_engine(std::make_unique<Engine>(edition)) {
    // The output starts before build, which hands it to Parts and to feedPlayLog.
    m_engine->output.start();
    build({.clock = &m_engine->clock,
           .outlet = m_engine->outlet.get(),
           .output = &m_engine->output,
           .alert = &m_engine->alert},
          {});
}

// With injected sound no Engine is made: engine() returns null, and setTextVoice and
// setSpokenVoice do nothing.
Station::Station(const Edition &edition, const QString &folder, const Sound &sound,
                 const Disk &disk, QObject *parent)
    : QObject(parent), m_edition(edition), m_folder(folder) {
    build(sound, disk);
}

Station::~Station() = default;

void Station::build(const Sound &sound, const Disk &disk) {
    // Set before Parts is built, since KeptTemplates takes m_look; a Disk without a look gets
    // FileFollower::signatureOf.
    m_look = disk.look ? disk.look : &FileFollower::signatureOf;
    m_parts = std::make_unique<Parts>(*this, sound, disk);
    Parts &parts = *m_parts;
    // Injected sound may carry no output; then feedPlayLog is skipped.
    if (parts.output) feedPlayLog(parts.runner, *parts.output, parts.playLog);
    if (KeptTemplates *templates = parts.templates.get()) {
        // Template days play the rows of their template's file, read beside the clock.
        parts.runner.setCalendar(&parts.calendar,
                                 [templates](int slot) { return templates->table(slot); });
        // Each second the runner shows drives the kept templates, and a change to their tables
        // makes the runner consult its calendar again.
        connect(&parts.runner, &ScheduleRunner::timeShown, templates, &KeptTemplates::secondPassed);
        connect(templates, &KeptTemplates::tablesChanged, &parts.runner,
                &ScheduleRunner::calendarChanged);
    } else {
        parts.runner.setCalendar(&parts.calendar);
    }
}

ScheduleTable &Station::table() { return m_parts->table; }
ScheduleRunner &Station::runner() { return m_parts->runner; }
SchoolCalendar &Station::calendar() { return m_parts->calendar; }
PlayLog &Station::playLog() { return m_parts->playLog; }
const TemplateStore &Station::files() const { return m_parts->files; }
KeptTemplates *Station::templates() { return m_parts->templates.get(); }
MusicFileWatch &Station::fileWatch() { return m_parts->fileWatch; }
AlertControl &Station::alerts() { return m_parts->alerts; }
AudioOutput *Station::output() { return m_parts->output; }
AudioEngine *Station::engine() { return m_engine ? &m_engine->engine : nullptr; }

void Station::setTextVoice(std::shared_ptr<TextVoice> voice) {
    if (!m_engine) return;
    // The same voice goes to the text-file opener and to the alert's sound.
    m_engine->spoken->setVoice(voice);
    m_engine->alert.setVoice(std::move(voice));
}

void Station::setSpokenVoice(const QString &voice, int rate) {
    if (m_engine) m_engine->spoken->setChoice(voice, rate);
}

QString Station::schedulePath() const {
    return m_parts->files.TemplatePath(m_edition.scheduleSlot);
}

QString Station::calendarPath() const { return m_folder + u'/' + SchoolCalendar::fileName(); }

void Station::load() {
    // m_scheduleFile is created only at the end of load, so it marks load as done, and a second
    // call returns here.
    if (m_scheduleFile) return;
    // With atStart true, no edits exist yet, so the file is applied directly, and the signals can
    // tell a start from a later change.
    takeSchedule(SafeFile::read(schedulePath(), ScheduleFile::kMaxFileBytes), true);
    takeCalendar(SafeFile::read(calendarPath(), SchoolCalendar::kMaxFileBytes), true);
    // Alerts are read after the schedule and calendar; a recorded alert resumes here and holds the
    // runner.
    m_parts->alerts.load();
    if (KeptTemplates *templates = m_parts->templates.get()) {
        connect(templates, &KeptTemplates::problemChanged, this,
                [this](int, const QString &path, const QString &problem) {
                    Q_EMIT templateProblem(path, problem);
                });
        templates->start();
    }
    // The followers are created after the first reads, so initial contents arrive with atStart
    // true and later changes with false.
    m_scheduleFile = new FileFollower(schedulePath(), ScheduleFile::kMaxFileBytes, m_look, this);
    m_calendarFile = new FileFollower(calendarPath(), SchoolCalendar::kMaxFileBytes, m_look, this);
    connect(m_scheduleFile, &FileFollower::changed, this,
            [this](const SafeFile::ReadResult &file) { takeSchedule(file, false); });
    connect(m_calendarFile, &FileFollower::changed, this,
            [this](const SafeFile::ReadResult &file) { takeCalendar(file, false); });
    // Looked at with the clock's second, for shares that report nothing; asking returns at once.
    connect(&m_parts->runner, &ScheduleRunner::timeShown, this, [this] {
        m_scheduleFile->secondPassed();
        m_calendarFile->secondPassed();
    });
}

void Station::start() {
    // After an earlier load this call returns at once; the runner and the file watch start only
    // after the first reads.
    load();
    m_parts->runner.start();
    m_parts->fileWatch.start();
}

// Goes straight to readSchedule, skipping takeSchedule's check for unsaved edits.
void Station::applySchedule(const SafeFile::ReadResult &file) { readSchedule(file, false); }

void Station::acknowledgeSchedule() {
    if (m_scheduleFile) m_scheduleFile->acknowledge();
    // Emitted even before load, when no follower exists yet.
    Q_EMIT fileWritten(schedulePath());
}

void Station::scheduleSaved() {
    acknowledgeSchedule();
    // A saved table replaces the damaged file, so the damage is cleared.
    setScheduleDamage(std::nullopt);
}

void Station::setScheduleDamage(std::optional<ScheduleDamage> damage) {
    // Signals only on a change: both damages absent, or both present with the same reason and
    // rowsKept. Two reads failing for one reason emit once.
    const bool same = damage.has_value() == m_scheduleDamage.has_value() &&
                      (!damage || (damage->failure.reason == m_scheduleDamage->failure.reason &&
                                   damage->rowsKept == m_scheduleDamage->rowsKept));
    m_scheduleDamage = std::move(damage);
    if (!same) Q_EMIT scheduleDamageChanged();
}

void Station::acknowledgeCalendar() {
    if (m_calendarFile) m_calendarFile->acknowledge();
    Q_EMIT fileWritten(calendarPath());
}

QString Station::setRestToday(bool rest) {
    // While the calendar file is damaged, the rest day is refused, with the reason.
    if (m_calendarDamage) {
        return u"校历文件有误（%1），修正后才能使用“今日停铃”"_s.arg(m_calendarDamage->reason);
    }
    // The date comes from the runner's clock, so an injected clock decides what "today" is.
    const QDate today =
        QDateTime::fromMSecsSinceEpoch(m_parts->runner.clock().currentMSecsSinceEpoch()).date();
    const QString error = CalendarEdits::setRestToday(m_parts->calendar, m_folder, today, rest);
    if (!error.isEmpty()) return error;
    calendarSaved();
    return {};
}

QString Station::saveCalendar(const QList<SchoolCalendar::Entry> &entries, QString *keptDamaged) {
    const QString error = CalendarEdits::save(m_parts->calendar, m_folder, entries, keptDamaged);
    if (!error.isEmpty()) return error;
    // A successful save replaces the damaged file, so the damage is cleared.
    m_calendarDamage.reset();
    calendarSaved();
    return {};
}

void Station::calendarSaved() {
    acknowledgeCalendar();
    // The runner reconsiders the calendar before calendarEdited is emitted.
    m_parts->runner.calendarChanged();
    Q_EMIT calendarEdited();
}

void Station::reload() {
    // Before load, reload does the first load instead.
    if (!m_scheduleFile) {
        load();
        return;
    }
    // With atStart false, a table with unsaved edits holds the new file back instead of taking it.
    takeSchedule(SafeFile::read(schedulePath(), ScheduleFile::kMaxFileBytes), false);
    takeCalendar(SafeFile::read(calendarPath(), SchoolCalendar::kMaxFileBytes), false);
    // Alert kinds are read again, but a recorded alert is not resumed a second time.
    m_parts->alerts.readKinds();
}

void Station::takeSchedule(const SafeFile::ReadResult &file, bool atStart) {
    // Edits are dropped only by the view that holds them; at load none are made yet.
    if (!atStart && m_parts->table.isModified()) {
        Q_EMIT scheduleHeld(file);
        return;
    }
    readSchedule(file, atStart);
}

void Station::readSchedule(const SafeFile::ReadResult &file, bool atStart) {
    if (file.status == SafeFile::ReadResult::Status::Missing) {
        setScheduleDamage(std::nullopt);
        Q_EMIT scheduleMissing(atStart);
        return;
    }
    // Starts at 1 and may be set by applyRead; it is stored only when the read succeeds.
    int savedFrom = 1;
    if (const auto failure =
            m_parts->files.applyRead(m_parts->table, m_edition.scheduleSlot, file, &savedFrom)) {
        // The table plays on as it is: rows read before, or typed since.
        const bool rowsKept = !m_parts->table.rows().starts().empty();
        setScheduleDamage(ScheduleDamage{.failure = *failure, .rowsKept = rowsKept});
        Q_EMIT scheduleRejected(*failure, atStart);
        return;
    }
    m_scheduleTemplate = savedFrom;
    setScheduleDamage(std::nullopt);
    Q_EMIT scheduleRead(atStart);
}

void Station::takeCalendar(const SafeFile::ReadResult &file, bool atStart) {
    const SchoolCalendar::ReadResult result = SchoolCalendar::interpret(file);
    SchoolCalendar &calendar = m_parts->calendar;
    switch (result.status) {
        case SchoolCalendar::ReadResult::Status::Rejected:
            // A rejected calendar leaves the entries as they were; only the damage and the signal
            // change.
            m_calendarDamage = TemplateStore::Failure{calendarPath(), result.detail};
            Q_EMIT calendarRejected({calendarPath(), result.detail}, atStart);
            return;
        case SchoolCalendar::ReadResult::Status::Missing: {
            m_calendarDamage.reset();
            // At start a missing calendar is not an event: nothing is cleared or signalled.
            if (atStart) return;
            const bool hadEntries = !calendar.entries().isEmpty();
            calendar.setEntries({});
            // The runner is told only when entries actually went away; calendarRemoved says
            // whether they did.
            if (hadEntries) m_parts->runner.calendarChanged();
            Q_EMIT calendarRemoved(hadEntries);
            return;
        }
        case SchoolCalendar::ReadResult::Status::Loaded:
            m_calendarDamage.reset();
            calendar.setEntries(result.entries);
            // At start the runner is not told; later reads make it reconsider the calendar.
            if (!atStart) m_parts->runner.calendarChanged();
            Q_EMIT calendarRead(atStart);
            return;
    }
}
