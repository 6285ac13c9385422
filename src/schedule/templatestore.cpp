/*
 * Maps slots 0 to 7 to "<slot>.bfb" files in a folder that is asked for each time a path is
 * formed, and moves a ScheduleTable to and from those files. A load reads the file through
 * SafeFile, capped at ScheduleFile::kMaxFileBytes, and interprets it. It then hands the result to
 * the table in applyRead, which reports only a rejected file as a Failure. Every write goes
 * through save(), which records a template slot in the file (0 for a plain template) and gathers
 * the copies kept of damaged files.
 */
#include "templatestore.h"

#include <QLoggingCategory>

#include "scheduletable.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcTemplates, "quillmere.schedule.templates")

TemplateStore::TemplateStore(std::function<QString()> runDirectory)
    : m_runDirectory(std::move(runDirectory)) {}

QString TemplateStore::templateName(int slot) {
    static const QString kNames[] = {u"模板一"_s, u"模板二"_s, u"模板三"_s, u"模板四"_s,
                                     u"模板五"_s, u"模板六"_s, u"模板七"_s};
    // Slot 3 gives kNames[2]; 0, 8 or a negative slot gives an empty string.
    return slot >= 1 && slot <= kLastSlot ? kNames[slot - 1] : QString();
}

QString TemplateStore::TemplatePath(int slot) const {
    // With a folder of "/run" and slot 3 this is "/run/3.bfb"; the folder function is called on
    // every call, so a changed folder is followed.
    return m_runDirectory() + u'/' + QString::number(slot) + u".bfb"_s;
}

std::optional<TemplateStore::Failure> TemplateStore::LoadActiveSchedule(ScheduleTable &table,
                                                                        int *activatedFrom) const {
    const QString path = TemplatePath(kActiveSlot);
    return applyRead(table, kActiveSlot, SafeFile::read(path, ScheduleFile::kMaxFileBytes),
                     activatedFrom);
}

std::optional<TemplateStore::Failure> TemplateStore::LoadTemplate(ScheduleTable &table, int slot,
                                                                  bool *missing) const {
    const SafeFile::ReadResult file =
        SafeFile::read(TemplatePath(slot), ScheduleFile::kMaxFileBytes);
    // Set from the raw read before it is interpreted, whatever applyRead returns.
    if (missing) *missing = file.status == SafeFile::ReadResult::Status::Missing;
    return applyRead(table, slot, file);
}

std::optional<TemplateStore::Failure> TemplateStore::applyRead(ScheduleTable &table, int slot,
                                                               const SafeFile::ReadResult &file,
                                                               int *activatedFrom) const {
    const QString path = TemplatePath(slot);
    const ScheduleFile::ReadResult result = ScheduleFile::interpret(file, path);
    // The table is handed every outcome, Missing and Rejected included; what it keeps in those
    // cases is decided there.
    table.applyRead(result);
    // The active schedule says which template it was saved from; one that does not, one.
    if (activatedFrom) *activatedFrom = result.templateSlot > 0 ? result.templateSlot : 1;
    // Loaded and Missing both return no failure; only Rejected carries the interpreter's detail.
    if (result.status != ScheduleFile::ReadResult::Status::Rejected) return std::nullopt;
    return Failure{path, result.detail};
}

std::optional<TemplateStore::Failure> TemplateStore::saveTemplate(ScheduleTable &table, int slot,
                                                                  QStringList *keptDamaged) const {
    // Recording 0 means a later LoadActiveSchedule of such a file would report template 1.
    return save(table, slot, 0, keptDamaged);
}

std::optional<TemplateStore::Failure> TemplateStore::save(ScheduleTable &table, int slot,
                                                          int recordedSlot,
                                                          QStringList *keptDamaged) const {
    const QString path = TemplatePath(slot);
    const ScheduleFile::WriteResult result = table.SaveToFile(path, recordedSlot);
    // Copies of damaged files are reported even when the write itself then fails.
    if (keptDamaged && !result.keptDamaged.isEmpty()) keptDamaged->append(result.keptDamaged);
    if (result.ok) return std::nullopt;
    qCWarning(lcTemplates) << "could not save" << path << result.error;
    return Failure{path, result.error};
}

std::shared_ptr<const ScheduleTable> TemplateStore::templateTable(int slot) const {
    if (slot < 1 || slot > kLastSlot) return nullptr;
    // A fresh table is loaded, so the caller's table is never touched by a template lookup.
    auto table = std::make_shared<ScheduleTable>(1, 7);
    // Any status but Loaded, Missing included, gives null.
    if (table->LoadFromFile(TemplatePath(slot)).status != ScheduleFile::ReadResult::Status::Loaded)
        return nullptr;
    return table;
}

QList<TemplateStore::Failure> TemplateStore::SaveAndActivate(ScheduleTable &table, int checkedSlot,
                                                             QStringList *keptDamaged) const {
    QList<Failure> failures;
    if (checkedSlot < 1 || checkedSlot > kLastSlot) return failures;
    // The active schedule says which template it came from, so that the next start checks
    // that template's button and the next save does not write over another one.
    if (auto failure = save(table, kActiveSlot, checkedSlot, keptDamaged)) {
        failures.append(*failure);
    }
    // Runs whether or not the active write failed, so the list holds zero, one or two failures.
    if (auto failure = save(table, checkedSlot, 0, keptDamaged)) failures.append(*failure);
    return failures;
}
