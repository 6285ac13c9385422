#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <memory>

#include "schedule/filefollower.h"
#include "schedule/templatestore.h"

class ScheduleTable;

/// The rows of the seven templates as the clock plays them on template days: each file is read
/// when the templates are started and again, on its follower's thread, whenever it changes, so
/// that walking a second never touches the disk. A file that cannot be read keeps the rows
/// read before it, and says why until it can be read again.
class KeptTemplates : public QObject {
    Q_OBJECT

public:
    explicit KeptTemplates(const TemplateStore &files,
                           FileFollower::Look look = &FileFollower::signatureOf,
                           QObject *parent = nullptr);

    /// Reads every template file, before the clock starts, and follows them from then on.
    void start();
    /// The rows of template `slot` (1 to 7); null when its file has never been read.
    std::shared_ptr<const ScheduleTable> table(int slot) const;
    /// Why template `slot`'s file cannot be read now; empty when it can, or does not exist.
    QString problem(int slot) const;
    /// Passed on to the followers, which look at their files every few seconds.
    void secondPassed();

Q_SIGNALS:
    /// A template's rows were read anew.
    void tablesChanged();
    /// A template file became unreadable (`problem` says why) or readable again (empty).
    void problemChanged(int slot, const QString &path, const QString &problem);

private:
    void take(int slot, const SafeFile::ReadResult &file);

    struct Slot {
        std::shared_ptr<const ScheduleTable> table;
        QString problem;
        FileFollower *follower = nullptr;
    };
    const TemplateStore &m_files;
    FileFollower::Look m_look;
    std::array<Slot, TemplateStore::kLastSlot + 1> m_slots;
};
