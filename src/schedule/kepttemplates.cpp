/*
 * Keeps one parsed schedule table per template slot. start() reads each slot's file at once, then
 * gives it a FileFollower whose changed signal runs the same take(). secondPassed() forwards the
 * clock's ticks to those followers. take() decides, from the read status, whether the slot's table
 * is replaced, cleared or kept. It signals a problem only when the text differs from the one held.
 * Before start(), every slot has a null table and an empty problem.
 */
#include "kepttemplates.h"

#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"

KeptTemplates::KeptTemplates(const TemplateStore &files, FileFollower::Look look, QObject *parent)
    : QObject(parent), m_files(files), m_look(std::move(look)) {}

void KeptTemplates::start() {
    // m_slots has kLastSlot + 1 entries so that a slot number is its index; entry 0 stays empty.
    for (int slot = 1; slot <= TemplateStore::kLastSlot; ++slot) {
        const QString path = m_files.TemplatePath(slot);
        // This first read emits no tablesChanged; only a later change seen by the follower does.
        take(slot, SafeFile::read(path, ScheduleFile::kMaxFileBytes));
        auto *follower = new FileFollower(path, ScheduleFile::kMaxFileBytes, m_look, this);
        connect(follower, &FileFollower::changed, this,
                [this, slot](const SafeFile::ReadResult &file) {
                    take(slot, file);
                    Q_EMIT tablesChanged();
                });
        m_slots[slot].follower = follower;
    }
}

std::shared_ptr<const ScheduleTable> KeptTemplates::table(int slot) const {
    if (slot < 1 || slot > TemplateStore::kLastSlot) return nullptr;
    return m_slots[slot].table;
}

QString KeptTemplates::problem(int slot) const {
    if (slot < 1 || slot > TemplateStore::kLastSlot) return {};
    return m_slots[slot].problem;
}

// Slot 0, and every slot before start(), has no follower and is passed over.
void KeptTemplates::secondPassed() {
    for (const Slot &slot : m_slots)
        if (slot.follower) slot.follower->secondPassed();
}

void KeptTemplates::take(int slot, const SafeFile::ReadResult &file) {
    const QString path = m_files.TemplatePath(slot);
    const ScheduleFile::ReadResult result = ScheduleFile::interpret(file, path);
    Slot &kept = m_slots[slot];
    QString problem;
    switch (result.status) {
        case ScheduleFile::ReadResult::Status::Loaded: {
            // The 1 × 7 size is only a start: applyRead replaces the cells with the file's rows,
            // since the status is Loaded.
            auto table = std::make_shared<ScheduleTable>(1, 7);
            table->applyRead(result);
            kept.table = std::move(table);
            break;
        }
        case ScheduleFile::ReadResult::Status::Missing:
            // A template never saved, or taken away: its days play the schedule's own rows.
            kept.table = nullptr;
            break;
        case ScheduleFile::ReadResult::Status::Rejected:
            // The rows read before go on playing.
            problem = result.detail;
            break;
    }
    // Loaded and Missing leave `problem` empty, so a file that is mended or removed clears a shown
    // problem, while the same rejection read twice emits nothing.
    if (problem == kept.problem) return;
    kept.problem = problem;
    Q_EMIT problemChanged(slot, path, problem);
}
